/*
 * Tests the terminal logger's output on standard error and its colour handling, plus the
 * system-log logger's level mapping. Each test pins TERM and ConsoleColors through ConsoleMode,
 * which resets the logger's cached console mode on entry and on exit. The test then either calls
 * TTYLogger::initialize to fill the colour table or writes one message through the shared
 * instance. Output is read by redirecting descriptor 2 into a file for a single logMessage call.
 * The logger is a shared instance, so tests that set formatters, profiles or colours undo them,
 * and TearDown's resetLog removes loggers.
 */
#include "foundation/logging/tty_logger.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/logging/asl_logger.h"
#include "logging_test_support.h"
#include "platform/base/device_settings.h"
#include "tests/kit/manual_clock.h"

namespace {

// Pins the console mode through the environment for one test.
class ConsoleMode {
 public:
  // Both variables are set before resetForTesting, so the next initialize or sharedInstance call
  // reads the pinned values rather than a cached mode.
  ConsoleMode(const char* term, const char* consoleColors) {
    save("TERM", term);
    save("ConsoleColors", consoleColors);
    TTYLogger::resetForTesting();
  }
  ~ConsoleMode() {
    // Puts each variable back to what save recorded, unsetting those that were absent, then resets
    // again so later tests do not inherit this test's console mode.
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    TTYLogger::resetForTesting();
  }

 private:
  void save(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is kept as an optional so a variable that was unset is unset again on exit,
    // not set to an empty string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TTYLoggerTest : public ::testing::Test {
 protected:
  // Removes every logger and flushes after each test, so a logger added by one test cannot write
  // into the next test's captured output.
  void TearDown() override { logtest::resetLog(); }

  // A message on a pinned thread number, made at the clock's time.
  static std::unique_ptr<LogMessage> message(LogText text, int flag = 4, int context = 0,
                                             base::Value tag = {}) {
    auto m = std::make_unique<LogMessage>(std::move(text), 0, flag, context, nullptr, nullptr, 0,
                                          std::move(tag), 0);
    // A fixed thread number makes the thread column predictable: 6659 is 0x1a03, which is the
    // ":1a03" the unformatted prefix expects.
    m->machThreadID = 6659;
    return m;
  }

  // What the logger writes for one message.
  static std::string write(TTYLogger& logger, const LogMessage& m) {
    // restore runs before text so that descriptor 2 is put back and standard error flushed before
    // the file is read; otherwise output still buffered could be missing.
    logtest::StderrCapture capture;
    logger.logMessage(m);
    capture.restore();
    return capture.text();
  }

  logtest::LogSandbox sandbox_;  // English in the US on UTC
};

TEST_F(TTYLoggerTest, UnformattedLineCarriesTimestampProcessAndThread) {
  ConsoleMode mode("dumb", nullptr);
  kit::ManualClockScope clock(base::Date::fromTimeIntervalSince1970(1368911049.127));
  auto logger = TTYLogger::sharedInstance();
  // 1368911049.127 seconds after 1970 is 21:04:09 on 18 May 2013 in UTC, and the fraction .127 is
  // printed as a millisecond field after a colon.
  std::string prefix = "2013-05-18 21:04:09:127 " + std::string(program_invocation_short_name) +
                       "[" + std::to_string(getpid()) + ":1a03] ";
  EXPECT_EQ(write(*logger, *message(MakeLogText("hello"))), prefix + "hello\n");
  // A text that already ends with a newline gets no second one.
  EXPECT_EQ(write(*logger, *message(MakeLogText("line\n"))), prefix + "line\n");
  // Long texts are written whole.
  std::string big(5000, 'x');
  EXPECT_EQ(write(*logger, *message(MakeLogText(big))), prefix + big + "\n");
}

// Returns the message's own text, or a new text equal to it.
class EchoFormatter : public LogFormatter {
 public:
  explicit EchoFormatter(bool copy) : copy_(copy) {}
  // With copy set, the formatter answers a new text of equal content; without it, the message's
  // own text pointer, which the next test uses to tell the two cases apart.
  LogText formatLogMessage(const LogMessage& m) override {
    return copy_ ? MakeLogText(*m.logMsg) : m.logMsg;
  }

 private:
  bool copy_;
};

TEST_F(TTYLoggerTest, FormattedTextIsWrittenBare) {
  ConsoleMode mode("dumb", nullptr);
  kit::ManualClockScope clock(base::Date::fromTimeIntervalSince1970(1368911049.5));
  auto logger = TTYLogger::sharedInstance();
  logger->setLogFormatter(std::make_shared<EchoFormatter>(true));
  logger->logFormatter();  // waits until the formatter is in place
  // A formatter that returns a new text replaces the whole line, so no timestamp, process or
  // thread prefix is written.
  EXPECT_EQ(write(*logger, *message(MakeLogText("bare"))), "bare\n");

  logger->setLogFormatter(std::make_shared<EchoFormatter>(false));
  logger->logFormatter();
  // When the formatter hands back the message's own text, the logger still writes its default
  // prefix, so the process id appears.
  EXPECT_NE(write(*logger, *message(MakeLogText("same"))).find("[" + std::to_string(getpid())),
            std::string::npos);
}

TEST_F(TTYLoggerTest, ConsoleModeFromEnvironment) {
  struct Case {
    const char* term;
    const char* consoleColors;
    bool colorTerminal;
    bool consoleColorsMode;
    // 240 is the 256-colour palette without its first 16 entries, 16 is the basic colour table,
    // and 0 means no table was filled.
    std::size_t tableSize;
  } cases[] = {
      {"xterm-256color", nullptr, true, false, 240},
      {"XTERM-256COLOR", nullptr, true, false, 240},
      {"xterm-color", nullptr, true, false, 16},
      {"xterm", "YES", false, false, 0},  // TERM without colour: ConsoleColors not looked at
      {nullptr, "YES", false, true, 0},
      {nullptr, "yes", false, false, 0},
  };
  // The uppercase TERM row shows TERM is matched regardless of case, while the "yes" row shows
  // ConsoleColors must be exactly "YES".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + " / " +
                 (c.consoleColors ? c.consoleColors : "(unset)"));
    ConsoleMode mode(c.term, c.consoleColors);
    // initialize rereads the environment after ConsoleMode's reset, so each case gets its own mode
    // and table.
    TTYLogger::initialize();
    EXPECT_EQ(TTYLogger::isColorTerminal(), c.colorTerminal);
    EXPECT_EQ(TTYLogger::isConsoleColorsConsole(), c.consoleColorsMode);
    EXPECT_EQ(TTYLogger::colorTableSize(), c.tableSize);
  }
}

TEST_F(TTYLoggerTest, ColourTablesHoldTheTerminalColours) {
  {
    ConsoleMode mode("xterm-256color", nullptr);
    TTYLogger::initialize();
    struct Row {
      int palette, r, g, b;
    } rows[] = {{16, 47, 49, 49},     {17, 60, 42, 144},    {21, 88, 51, 255},   {22, 42, 128, 37},
                {59, 124, 125, 125},  {231, 254, 255, 255}, {232, 52, 53, 53},   {233, 57, 58, 59},
                {243, 143, 144, 145}, {254, 232, 234, 234}, {255, 240, 242, 242}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.palette);
      // The 256-colour table starts at palette entry 16, so palette 21 is table index 5, and both
      // escape codes rebuild the palette number as index plus 16.
      LogColor c = TTYLogger::colorAt(row.palette - 16);
      EXPECT_NEAR(c.red * 255, row.r, 1e-9);
      EXPECT_NEAR(c.green * 255, row.g, 1e-9);
      EXPECT_NEAR(c.blue * 255, row.b, 1e-9);
      EXPECT_EQ(TTYLogger::foregroundCodeAt(row.palette - 16),
                "38;5;" + std::to_string(row.palette) + "m");
      EXPECT_EQ(TTYLogger::backgroundCodeAt(row.palette - 16),
                "48;5;" + std::to_string(row.palette) + "m");
      // A listed colour is its own nearest entry.
      EXPECT_EQ(TTYLogger::codeIndexForColor(LogColor::fromRGB255(row.r, row.g, row.b)),
                static_cast<std::uint32_t>(row.palette - 16));
    }
    // The grey ramp gets lighter all the way.
    for (int i = 233; i < 256; ++i)
      EXPECT_GT(TTYLogger::colorAt(i - 16).red, TTYLogger::colorAt(i - 17).red);
    // Filling again changes nothing.
    TTYLogger::initialize_colors_16();
    EXPECT_EQ(TTYLogger::colorTableSize(), 240u);
  }
  {
    ConsoleMode mode("xterm-color", nullptr);
    TTYLogger::initialize();
    // In the 16-colour table, indices 8 to 15 are the bright variants written with a "1;" prefix:
    // index 9 gives "1;31m" and background index 15 gives "1;47m".
    EXPECT_EQ(TTYLogger::foregroundCodeAt(1), "31m");
    EXPECT_EQ(TTYLogger::foregroundCodeAt(9), "1;31m");
    EXPECT_EQ(TTYLogger::backgroundCodeAt(15), "1;47m");
  }
}

TEST_F(TTYLoggerTest, NearestColourIn16ColourTable) {
  ConsoleMode mode("xterm-color", nullptr);
  TTYLogger::initialize();
  struct Case {
    int r, g, b;
    std::uint32_t index;
  } cases[] = {
      {214, 57, 30, 1},   // default error colour
      {204, 121, 32, 3},  // default warning colour
      {0, 0, 0, 0},      {255, 255, 255, 15},
      {250, 60, 30, 9},  {100, 100, 100, 8},  // nearer the bright black than black
  };
  for (const Case& c : cases) {
    // Matching is by nearest colour: black and white land on the table's ends, 0 and 15, and a mid
    // grey of 100,100,100 picks index 8.
    EXPECT_EQ(TTYLogger::codeIndexForColor(LogColor::fromRGB255(c.r, c.g, c.b)), c.index)
        << c.r << "," << c.g << "," << c.b;
  }
}

TEST_F(TTYLoggerTest, ColourCodesPerConsoleMode) {
  struct Case {
    const char* term;
    const char* consoleColors;
    std::string errorLine;  // colour pieces around "<text>\n"
  } cases[] = {
      {"xterm-color", nullptr,
       "\033[31m"
       "boom\n"
       "\033[0m"},
      {"xterm-256color", nullptr, "" /* checked below */},
      {nullptr, "YES",
       "\033[fg214,57,30;"
       "boom\n"
       "\033[;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "ConsoleColors");
    ConsoleMode mode(c.term, c.consoleColors);
    auto logger = TTYLogger::sharedInstance();
    logger->setLogFormatter(std::make_shared<EchoFormatter>(true));
    logger->setColorsEnabled(true);  // loads the default profiles
    ASSERT_TRUE(logger->colorsEnabled());
    // Flag 1 is the error level, whose default profile carries the colour 214,57,30 seen in the
    // ConsoleColors row.
    std::string line = write(*logger, *message(MakeLogText("boom"), 1));
    if (c.errorLine.empty()) {
      std::uint32_t index = TTYLogger::codeIndexForColor(LogColor::fromRGB255(214, 57, 30));
      // The 256-colour code is computed here rather than listed: the table index nearest the
      // default error colour, plus 16 for the palette offset.
      EXPECT_EQ(line, "\033[38;5;" + std::to_string(index + 16) + "m" + "boom\n\033[0m");
    } else {
      // In ConsoleColors mode the colour is sent as its components, "fg214,57,30;", and reset with
      // "\033[;" instead of a numeric code.
      EXPECT_EQ(line, c.errorLine);
    }
    // Info has no default colour; the reset code comes only with a profile.
    EXPECT_EQ(write(*logger, *message(MakeLogText("calm"), 4)), "calm\n");
  }
}

TEST_F(TTYLoggerTest, ProfilesByTagFlagAndContext) {
  ConsoleMode mode("xterm-color", nullptr);
  auto logger = TTYLogger::sharedInstance();
  logger->setLogFormatter(std::make_shared<EchoFormatter>(true));
  const LogColor green = LogColor::fromRGB255(37, 188, 36);
  const LogColor blue = LogColor::fromRGB255(73, 46, 225);
  // This flag profile applies to messages whose flag shares a bit with 4|8 and whose context is
  // exactly 5; the tag profile below sets a blue foreground and a green background.
  logger->setForegroundColor(green, std::nullopt, 4 | 8, 5);
  logger->setForegroundColor(blue, green, base::Value("net"));

  // Profiles exist but colours are off: nothing but the text.
  EXPECT_FALSE(logger->colorsEnabled());
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 4, 5, "net")), "t\n");

  logger->setColorsEnabled(true);
  ASSERT_TRUE(logger->colorsEnabled());
  // The tag's profile wins over a matching flag profile.
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 4, 5, "net")), "\033[34m\033[42mt\n\033[0m");
  // Flag profiles match on a shared bit and the exact context.
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 8, 5)), "\033[32mt\n\033[0m");
  // Flag 8 shares a bit with the mask, but context 0 is not 5, so no profile applies and no reset
  // code is added.
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 8, 0)), "t\n");
  // Replacing in place, then clearing.
  logger->setForegroundColor(blue, std::nullopt, 4 | 8, 5);
  logger->clearColorsForTag(base::Value("net"));
  logger->colorsEnabled();
  // With the tag profile gone, the tagged message falls back to the replaced flag profile, now
  // blue foreground and no background.
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 4, 5, "net")), "\033[34mt\n\033[0m");
  logger->clearColorsForFlag(4 | 8, 5);
  logger->colorsEnabled();
  // After the flag profile is cleared no profile matches, so the line is bare.
  EXPECT_EQ(write(*logger, *message(MakeLogText("t"), 4, 5)), "t\n");
  // The shared instance outlives this test, so every profile is removed and colours are switched
  // off for the tests after it.
  logger->clearAllColors();
  logger->setColorsEnabled(false);
}

TEST(TTYLoggerColorProfile, DescriptionShowsComponentsAndCodes) {
  ConsoleMode mode("xterm-color", nullptr);
  TTYLogger::initialize();
  // Foreground only, for flag mask 1 and context 2; the missing background shows as 0,0,0
  // components and a null code.
  TTYLoggerColorProfile profile(LogColor::fromRGB255(214, 57, 30), std::nullopt, 1, 2);
  std::string d = profile.description();
  EXPECT_NE(d.find("mask:1 ctxt:2 fg:214,57,30 bg:0,0,0 fgCode:31m bgCode:(null)>"),
            std::string::npos)
      << d;
  EXPECT_EQ(std::string(profile.fgCode), "\033[31m");
  // With no background colour no code is built, so its length is zero, while the foreground code
  // carries the "\033[" escape prefix.
  EXPECT_EQ(profile.bgCodeLen, 0u);
}

TEST(ASLLogger, MapsFlagsToSystemLogLevels) {
  struct Case {
    int flag, level;
  } cases[] = {{1, LOG_CRIT}, {2, LOG_ERR}, {4, LOG_WARNING}, {8, LOG_NOTICE}, {3, LOG_NOTICE}};
  // Flag 3 sets two bits and maps to LOG_NOTICE, the same level as flag 8.
  for (const auto& c : cases) EXPECT_EQ(ASLLogger::levelForFlag(c.flag), c.level) << c.flag;
  // Pins syslog's numeric values for the two levels used above.
  EXPECT_EQ(LOG_CRIT, 2);
  EXPECT_EQ(LOG_NOTICE, 5);
  // sharedInstance answers the same object on every call, and that object's queue carries a fixed
  // label.
  EXPECT_EQ(ASLLogger::sharedInstance(), ASLLogger::sharedInstance());
  EXPECT_EQ(ASLLogger::sharedInstance()->loggerQueue()->label(), "app.logging.aslLogger");
}

}  // namespace
