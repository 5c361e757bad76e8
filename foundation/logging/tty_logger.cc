/*
 * Writes log messages to standard error, optionally coloured with terminal escape codes. One
 * process-wide console state, guarded by a single mutex, records the colour mode. Either TERM
 * names a colour terminal, with a 16- or 256-entry table of escape codes and the colours they
 * show, or the ConsoleColors variable asks for RGB codes. The same state holds the shared logger.
 * A colour profile turns a requested colour into ready-made escape bytes once. The logger keeps
 * profiles by flag and context or by tag, and changes them only on its own queue. At write time it
 * picks one profile per message and sends the escapes, an optional timestamp prefix, the text and
 * a newline in one gathered write.
 */
#include "foundation/logging/tty_logger.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/logging/log_platform.h"

namespace {

// The three tables run in parallel: entry i of the foreground codes, the background codes and the
// colours all describe the same palette entry.
struct ConsoleState {
  bool colorTerminal = false;
  bool consoleColors = false;
  std::vector<std::string> foregroundCodes;
  std::vector<std::string> backgroundCodes;
  std::vector<LogColor> colors;
  std::shared_ptr<TTYLogger> shared;
  bool initialized = false;
};

std::mutex gConsoleMutex;
ConsoleState& console() {
  // Allocated once and never destroyed, so it stays usable by loggers that run while the process
  // exits.
  static ConsoleState* state = new ConsoleState();
  return *state;
}

// Only the text is lower-cased, so part must already be in lower case, as the callers' literals
// are.
bool containsNoCase(const char* text, const char* part) {
  std::string t(text), p(part);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t.find(p) != std::string::npos;
}

// The colours the 16 basic palette entries show, in palette order. Entries 8 to 15 are the ones
// fillColors16 reaches through the bold prefix.
const LogColor kColors16[16] = {
    LogColor::fromRGB255(0, 0, 0),       LogColor::fromRGB255(194, 54, 33),
    LogColor::fromRGB255(37, 188, 36),   LogColor::fromRGB255(173, 173, 39),
    LogColor::fromRGB255(73, 46, 225),   LogColor::fromRGB255(211, 56, 211),
    LogColor::fromRGB255(51, 187, 200),  LogColor::fromRGB255(203, 204, 205),
    LogColor::fromRGB255(129, 131, 131), LogColor::fromRGB255(252, 57, 31),
    LogColor::fromRGB255(49, 231, 34),   LogColor::fromRGB255(234, 236, 35),
    LogColor::fromRGB255(88, 51, 255),   LogColor::fromRGB255(249, 53, 248),
    LogColor::fromRGB255(20, 240, 240),  LogColor::fromRGB255(233, 235, 235),
};

// The colour a terminal shows for palette numbers 16..231: a 6x6x6 cube over
// a dark base, each channel level adding its own (slightly bleeding)
// contribution, as measured on a common terminal.
LogColor cubeColor(int r, int g, int b) {
  struct Rgb {
    double r, g, b;
  };
  const Rgb base{47, 49, 49};
  // Contributions of level 1 and level 5 per channel; levels between follow
  // linearly.
  const Rgb red1{69, 4, -7}, red5{180, 10, -20};
  const Rgb green1{-5, 79, -12}, green5{-14, 194, 20};
  const Rgb blue1{13, -7, 95}, blue5{41, 2, 206};
  // Example: a level of 3 gives t = 0.5, halfway between the level-1 and level-5 contributions;
  // level 0 adds nothing.
  auto level = [](int v, Rgb one, Rgb five) -> Rgb {
    if (v == 0) return {0, 0, 0};
    double t = (v - 1) / 4.0;
    return {one.r + (five.r - one.r) * t, one.g + (five.g - one.g) * t,
            one.b + (five.b - one.b) * t};
  };
  Rgb cr = level(r, red1, red5), cg = level(g, green1, green5), cb = level(b, blue1, blue5);
  auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  // Example: cubeColor(5, 0, 0) is the base plus the full red contribution: (47 + 180, 49 + 10, 49
  // - 20) = (227, 59, 29).
  return LogColor::fromRGB255(clamp(base.r + cr.r + cg.r + cb.r),
                              clamp(base.g + cr.g + cg.g + cb.g),
                              clamp(base.b + cr.b + cg.b + cb.b));
}

// Palette numbers 232..255: a grey ramp through measured points.
LogColor greyColor(int palette) {
  struct Point {
    int palette, r, g, b;
  };
  static const Point points[] = {{232, 52, 53, 53},
                                 {233, 57, 58, 59},
                                 {243, 143, 144, 145},
                                 {254, 232, 234, 234},
                                 {255, 240, 242, 242}};
  for (std::size_t i = 0; i + 1 < std::size(points); ++i) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    // A palette number between two measured points mixes them linearly. Example: 238 lies halfway
    // from 233 to 243 and gives (100, 101, 102). Numbers outside 232..255 fall through to black.
    if (palette < a.palette || palette > b.palette) continue;
    double t = double(palette - a.palette) / (b.palette - a.palette);
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return LogColor::fromRGB255(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
  }
  return LogColor::fromRGB255(0, 0, 0);
}

bool tablesExist(const ConsoleState& c) {
  return !c.foregroundCodes.empty() || !c.backgroundCodes.empty() || !c.colors.empty();
}

void fillColors16(ConsoleState& c) {
  // Tables are filled at most once: as soon as any table has entries, neither filler adds more, so
  // 16- and 256-entry tables are never mixed.
  if (tablesExist(c)) return;
  for (int i = 0; i < 16; ++i) {
    // Entries 8..15 reuse the codes of entries 0..7 with the bold prefix. Example: entry 9 gives
    // "1;31m" and "1;41m".
    const char* bold = i >= 8 ? "1;" : "";
    c.foregroundCodes.push_back(std::string(bold) + std::to_string(30 + i % 8) + "m");
    c.backgroundCodes.push_back(std::string(bold) + std::to_string(40 + i % 8) + "m");
    c.colors.push_back(kColors16[i]);
  }
}

void fillColors256(ConsoleState& c) {
  if (tablesExist(c)) return;
  // Table index i holds palette number i + 16, so an index from codeIndexForColor is 16 below the
  // palette number its code names.
  for (int palette = 16; palette < 256; ++palette) {
    c.foregroundCodes.push_back("38;5;" + std::to_string(palette) + "m");
    c.backgroundCodes.push_back("48;5;" + std::to_string(palette) + "m");
    if (palette < 232) {
      // The cube index splits into base-6 digits. Example: palette 196 gives n = 180, so red 5,
      // green 0 and blue 0.
      int n = palette - 16;
      c.colors.push_back(cubeColor(n / 36, n / 6 % 6, n % 6));
    } else {
      c.colors.push_back(greyColor(palette));
    }
  }
}

std::uint8_t component255(double c) {
  return static_cast<std::uint8_t>(std::clamp(c, 0.0, 1.0) * 255.0);
}

// Writes all pieces, continuing after a partial write; other failures are
// ignored as the console has nowhere to report them.
void writeAll(struct iovec* pieces, int count) {
  while (count > 0) {
    ssize_t written = writev(STDERR_FILENO, pieces, count);
    if (written < 0) {
      // A write interrupted by a signal is retried; any other error drops the rest of the line.
      if (errno == EINTR) continue;
      return;
    }
    // Skips the pieces written whole, empty ones included, then moves into the partly written
    // piece, changing the caller's array. Example: lengths 3 and 5 with 4 bytes written leave the
    // second piece starting 1 byte in, with 4 bytes left.
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

}  // namespace

// ---- Colour profiles ----

TTYLoggerColorProfile::TTYLoggerColorProfile(std::optional<LogColor> fg, std::optional<LogColor> bg,
                                             int flag, int ctxt)
    : mask(flag), context(ctxt) {
  // The console mode is read once, so a profile keeps the escape bytes of the mode it saw when it
  // was built, even if initialize runs or resets later.
  const bool colorTerminal = TTYLogger::isColorTerminal();
  const bool consoleColors = TTYLogger::isConsoleColorsConsole();
  const char escape[] = "\033[";
  if (fg) {
    float r = 0, g = 0, b = 0;
    TTYLogger::getRedGreenBlue(&r, &g, &b, *fg);
    fg_r = component255(r), fg_g = component255(g), fg_b = component255(b);
  }
  if (bg) {
    float r = 0, g = 0, b = 0;
    TTYLogger::getRedGreenBlue(&r, &g, &b, *bg);
    bg_r = component255(r), bg_g = component255(g), bg_b = component255(b);
  }
  auto fill = [](char* out, std::uint32_t& len, int n) {
    // snprintf returns the length it would have written, or a negative value on error, so the
    // length is clamped to 0..23 and a terminator is placed at it.
    len = static_cast<std::uint32_t>(std::clamp(n, 0, 23));
    out[len] = 0;
  };
  if (fg && colorTerminal) {
    // On a colour terminal the colour is replaced by its nearest table entry, and the sequence is
    // built from that entry's code. Example: the code "38;5;196m" gives ESC [ 38;5;196m.
    fgCodeIndex = TTYLogger::codeIndexForColor(*fg);
    fgCodeRaw = TTYLogger::foregroundCodeAt(fgCodeIndex);
    fill(fgCode, fgCodeLen,
         std::snprintf(fgCode, sizeof fgCode, "%s%s", escape, fgCodeRaw->c_str()));
  } else if (fg && consoleColors) {
    // Without a palette, the RGB form carries the 0..255 components directly, as ESC [ fg r,g,b;.
    fill(fgCode, fgCodeLen,
         std::snprintf(fgCode, sizeof fgCode, "%sfg%u,%u,%u;", escape, fg_r, fg_g, fg_b));
  }
  if (bg && colorTerminal) {
    bgCodeIndex = TTYLogger::codeIndexForColor(*bg);
    bgCodeRaw = TTYLogger::backgroundCodeAt(bgCodeIndex);
    fill(bgCode, bgCodeLen,
         std::snprintf(bgCode, sizeof bgCode, "%s%s", escape, bgCodeRaw->c_str()));
  } else if (bg && consoleColors) {
    fill(bgCode, bgCodeLen,
         std::snprintf(bgCode, sizeof bgCode, "%sbg%u,%u,%u;", escape, bg_r, bg_g, bg_b));
  }
  if (colorTerminal) {
    fill(resetCode, resetCodeLen, std::snprintf(resetCode, sizeof resetCode, "\033[0m"));
  } else if (consoleColors) {
    fill(resetCode, resetCodeLen, std::snprintf(resetCode, sizeof resetCode, "\033[;"));
  }
}

std::string TTYLoggerColorProfile::description() const {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "<TTYLoggerColorProfile: %p mask:%i ctxt:%i fg:%u,%u,%u bg:%u,%u,%u fgCode:%s "
                "bgCode:%s>",
                static_cast<const void*>(this), mask, context, fg_r, fg_g, fg_b, bg_r, bg_g, bg_b,
                fgCodeRaw ? fgCodeRaw->c_str() : "(null)",
                bgCodeRaw ? bgCodeRaw->c_str() : "(null)");
  return buf;
}

// ---- Console mode and tables ----

void TTYLogger::initialize() {
  std::lock_guard lock(gConsoleMutex);
  ConsoleState& c = console();
  if (c.initialized) return;
  c.initialized = true;
  // TERM decides first. When TERM is set, ConsoleColors is never consulted, and a TERM without
  // "color" leaves both modes off.
  if (const char* term = std::getenv("TERM")) {
    if (containsNoCase(term, "color")) {
      c.colorTerminal = true;
      // A TERM containing "256" selects the 256-colour table; any other colour TERM selects the
      // 16-colour one.
      containsNoCase(term, "256") ? fillColors256(c) : fillColors16(c);
    }
  } else {
    const char* consoleColors = std::getenv("ConsoleColors");
    c.consoleColors = consoleColors && std::strcmp(consoleColors, "YES") == 0;
  }
  c.shared.reset(new TTYLogger());
}

std::shared_ptr<TTYLogger> TTYLogger::sharedInstance() {
  // initialize takes the same mutex itself, so it is called before the lock here rather than under
  // it.
  initialize();
  std::lock_guard lock(gConsoleMutex);
  return console().shared;
}

void TTYLogger::resetForTesting() {
  std::lock_guard lock(gConsoleMutex);
  // Replaces the whole state, dropping the shared logger and the tables, so the next initialize
  // reads the environment again.
  console() = ConsoleState();
}

bool TTYLogger::isColorTerminal() {
  std::lock_guard lock(gConsoleMutex);
  return console().colorTerminal;
}

bool TTYLogger::isConsoleColorsConsole() {
  std::lock_guard lock(gConsoleMutex);
  return console().consoleColors;
}

void TTYLogger::initialize_colors_16() {
  std::lock_guard lock(gConsoleMutex);
  fillColors16(console());
}

void TTYLogger::initialize_colors_256() {
  std::lock_guard lock(gConsoleMutex);
  fillColors256(console());
}

void TTYLogger::getRedGreenBlue(float* red, float* green, float* blue, const LogColor& color) {
  if (red) *red = static_cast<float>(color.red);
  if (green) *green = static_cast<float>(color.green);
  if (blue) *blue = static_cast<float>(color.blue);
}

std::uint32_t TTYLogger::codeIndexForColor(const LogColor& color) {
  float r = 0, g = 0, b = 0;
  getRedGreenBlue(&r, &g, &b, color);
  std::lock_guard lock(gConsoleMutex);
  const auto& colors = console().colors;
  // Picks the table entry nearest in RGB by Euclidean distance. The first of several equally near
  // entries wins, and an empty table gives 0.
  std::uint32_t bestIndex = 0;
  double bestDistance = 100.0;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    float cr = 0, cg = 0, cb = 0;
    getRedGreenBlue(&cr, &cg, &cb, colors[i]);
    double distance = std::sqrt(std::pow(double(r) - cr, 2) + std::pow(double(g) - cg, 2) +
                                std::pow(double(b) - cb, 2));
    if (distance < bestDistance) {
      bestDistance = distance;
      bestIndex = static_cast<std::uint32_t>(i);
    }
  }
  return bestIndex;
}

std::size_t TTYLogger::colorTableSize() {
  std::lock_guard lock(gConsoleMutex);
  return console().colors.size();
}

std::string TTYLogger::foregroundCodeAt(std::size_t index) {
  std::lock_guard lock(gConsoleMutex);
  const auto& codes = console().foregroundCodes;
  return index < codes.size() ? codes[index] : std::string();
}

std::string TTYLogger::backgroundCodeAt(std::size_t index) {
  std::lock_guard lock(gConsoleMutex);
  const auto& codes = console().backgroundCodes;
  return index < codes.size() ? codes[index] : std::string();
}

LogColor TTYLogger::colorAt(std::size_t index) {
  std::lock_guard lock(gConsoleMutex);
  const auto& colors = console().colors;
  return index < colors.size() ? colors[index] : LogColor{};
}

// ---- The logger ----

struct TTYLogger::CalendarCache {
  logging_internal::CalendarSplit split;
};

// The application name and the process number do not change during the process, so they are turned
// into text once here rather than on every write.
TTYLogger::TTYLogger() : calendar_(std::make_shared<CalendarCache>()) {
  appName_ = program_invocation_short_name ? program_invocation_short_name : "";
  processID_ = std::to_string(static_cast<int>(getpid()));
  colorProfilesArray_.reserve(8);
  colorProfilesDict_.reserve(8);
}

bool TTYLogger::colorsEnabled() {
  return readThroughQueues([this] { return colorsEnabled_; });
}

void TTYLogger::setColorsEnabled(bool enabled) {
  // Each setter posts its change to the logger's queue with a strong reference, so the logger
  // lives until the change is applied. Colour state is read and written only on that queue.
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self, enabled] {
    self->colorsEnabled_ = enabled;
    // Setting the enabled flag while there are no flag profiles installs the two default profiles,
    // for flags 1 and 2.
    if (self->colorProfilesArray_.empty()) self->loadDefaultColorProfiles();
  });
}

void TTYLogger::setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg,
                                   int flag) {
  setForegroundColor(fg, bg, flag, 0);
}

void TTYLogger::setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg, int flag,
                                   int context) {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self, fg, bg, flag, context] {
    auto profile = std::make_shared<TTYLoggerColorProfile>(fg, bg, flag, context);
    auto& list = self->colorProfilesArray_;
    // A profile with the same flag and context is replaced in place and keeps its position. This
    // matters because profileFor takes the first match in list order.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& p) { return p->mask == flag && p->context == context; });
    if (it != list.end()) {
      *it = profile;
    } else {
      list.push_back(profile);
    }
  });
}

void TTYLogger::setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg,
                                   const base::Value& tag) {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self, fg, bg, tag] {
    // Tag profiles have mask and context 0 and are found by tag alone; setting a tag again
    // replaces its profile.
    self->colorProfilesDict_[tag] = std::make_shared<TTYLoggerColorProfile>(fg, bg, 0, 0);
  });
}

void TTYLogger::clearColorsForFlag(int flag) { clearColorsForFlag(flag, 0); }

void TTYLogger::clearColorsForFlag(int flag, int context) {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self, flag, context] {
    auto& list = self->colorProfilesArray_;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& p) { return p->mask == flag && p->context == context; });
    if (it != list.end()) list.erase(it);
  });
}

void TTYLogger::clearColorsForTag(const base::Value& tag) {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self, tag] { self->colorProfilesDict_.erase(tag); });
}

void TTYLogger::clearColorsForAllFlags() {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self] { self->colorProfilesArray_.clear(); });
}

void TTYLogger::clearColorsForAllTags() {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self] { self->colorProfilesDict_.clear(); });
}

void TTYLogger::clearAllColors() {
  auto self = std::static_pointer_cast<TTYLogger>(shared_from_this());
  runOnLoggerQueue([self] {
    self->colorProfilesArray_.clear();
    self->colorProfilesDict_.clear();
  });
}

void TTYLogger::loadDefaultColorProfiles() {
  setForegroundColor(LogColor::fromRGB255(214, 57, 30), std::nullopt, 1);
  setForegroundColor(LogColor::fromRGB255(204, 121, 32), std::nullopt, 2);
}

std::shared_ptr<TTYLoggerColorProfile> TTYLogger::profileFor(const LogMessage& message) const {
  // A tag that has a profile wins over the flag profiles. Otherwise the first flag profile whose
  // mask shares any bit with the message's flag, in the same context, is used. Example: a profile
  // with mask 3 colours messages flagged 1 or 2.
  if (!colorsEnabled_) return nullptr;
  if (!message.tag.isNil()) {
    auto it = colorProfilesDict_.find(message.tag);
    if (it != colorProfilesDict_.end()) return it->second;
  }
  for (const auto& profile : colorProfilesArray_)
    if ((profile->mask & message.logFlag) && profile->context == message.logContext) return profile;
  return nullptr;
}

void TTYLogger::splitTimestamp(base::Date date, long fields[6]) {
  calendar_->split.split(date, fields);
}

void TTYLogger::logMessage(const LogMessage& message) {
  LogText text = message.logMsg;
  if (formatter_) text = formatter_->formatLogMessage(message);
  // A null text from the formatter drops the message for this logger only.
  if (!text) return;
  // Compares the text objects, not their bytes. A formatter that hands back the message's own text
  // counts as no formatting, so the line gets the timestamp prefix.
  const bool formatted = text != message.logMsg;

  auto profile = profileFor(message);
  auto piece = [](const void* bytes, std::size_t length) {
    return iovec{const_cast<void*>(bytes), length};
  };
  iovec fg = profile ? piece(profile->fgCode, profile->fgCodeLen) : piece("", 0);
  iovec bg = profile ? piece(profile->bgCode, profile->bgCodeLen) : piece("", 0);
  iovec reset = profile ? piece(profile->resetCode, profile->resetCodeLen) : piece("", 0);
  const bool endsWithNewline = !text->empty() && text->back() == '\n';
  // A newline is added only when the text lacks one; a zero-length piece adds nothing to the
  // write.
  iovec newline = piece("\n", endsWithNewline ? 0 : 1);
  iovec body = piece(text->data(), text->size());

  if (formatted) {
    iovec pieces[5] = {fg, bg, body, newline, reset};
    writeAll(pieces, 5);
    return;
  }

  long f[6];
  splitTimestamp(message.timestamp, f);
  double seconds = message.timestamp.timeIntervalSinceReferenceDate();
  // The milliseconds come from the fraction of the second. floor keeps them in 0..999 for dates
  // before the reference date too. Example: 12.25 s gives 250.
  int milliseconds = static_cast<int>((seconds - std::floor(seconds)) * 1000.0);
  char ts[24];
  // The stamp is 23 characters: a 4-digit year, five two-digit fields, 3 millisecond digits and
  // six separators. It fills ts exactly with its terminator, and the clamp keeps the length within
  // the buffer.
  int tsLen = std::snprintf(ts, sizeof ts, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld:%03d", f[0], f[1],
                            f[2], f[3], f[4], f[5], milliseconds);
  tsLen = std::clamp(tsLen, 0, 23);
  char tid[9];
  int tidLen = std::snprintf(tid, sizeof tid, "%x", message.machThreadID);
  tidLen = std::clamp(tidLen, 0, 8);

  // The unformatted line reads: colour codes, stamp, a space, the app name, "[pid:thread] ", the
  // text, a newline and the reset code.
  iovec pieces[13] = {fg,
                      bg,
                      piece(ts, static_cast<std::size_t>(tsLen)),
                      piece(" ", 1),
                      piece(appName_.data(), appName_.size()),
                      piece("[", 1),
                      piece(processID_.data(), processID_.size()),
                      piece(":", 1),
                      piece(tid, static_cast<std::size_t>(tidLen)),
                      piece("] ", 2),
                      body,
                      newline,
                      reset};
  writeAll(pieces, 13);
}
