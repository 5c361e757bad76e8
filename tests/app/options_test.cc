/*
 * Checks the device runner's command-line parsing: defaults, every option in its separate and =
 * forms, the region derived from the language, help and usage text, the error text for each kind
 * of bad input, and the accepted forms of a clock start.
 */
#include "app/device/options.h"

#include <gtest/gtest.h>

namespace {

using app::parseOptions;

// No arguments parse successfully. The empty backendURL is what this test takes as the embedded
// back end.
TEST(DeviceOptions, DefaultsPlayAPhoneOnTheEmbeddedBackEnd) {
  auto parsed = parseOptions({});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->backendURL.empty());
  EXPECT_EQ(parsed->idiom, base::Idiom::Phone);
  EXPECT_EQ(parsed->language, "en");
  EXPECT_FALSE(parsed->manualClock);
  EXPECT_FALSE(parsed->window);
}

TEST(DeviceOptions, ReadsEveryOption) {
  // Mixes "--option value" with "--option=value", and includes the flags --offline and --window,
  // which take no value.
  auto parsed = parseOptions({"--backend",
                              "http://127.0.0.1:9000",
                              "--device",
                              "tablet",
                              "--language=de",
                              "--region",
                              "DE",
                              "--time-zone",
                              "Europe/Berlin",
                              "--system-version",
                              "7.0",
                              "--sandbox",
                              "/tmp/s",
                              "--clock",
                              "manual",
                              "--start",
                              "2014-05-14T20:30:00Z",
                              "--offline",
                              "--script",
                              "s.txt",
                              "--screenshots",
                              "/tmp/o",
                              "--bundle",
                              "/tmp/b",
                              "--window"});
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& o = *parsed;
  EXPECT_EQ(o.backendURL, "http://127.0.0.1:9000");
  EXPECT_EQ(o.idiom, base::Idiom::Tablet);
  EXPECT_EQ(o.language, "de");
  EXPECT_EQ(o.region, "DE");
  EXPECT_EQ(o.timeZone, "Europe/Berlin");
  EXPECT_EQ(o.systemVersion, "7.0");
  EXPECT_EQ(o.sandboxDir, "/tmp/s");
  EXPECT_TRUE(o.manualClock);
  ASSERT_TRUE(o.clockStart);
  // The start is read as UTC seconds since the epoch.
  EXPECT_EQ(o.clockStart->timeIntervalSince1970(), 1400099400.0);
  EXPECT_TRUE(o.offline);
  EXPECT_EQ(o.scriptPath, "s.txt");
  EXPECT_EQ(o.screenshotsDir, "/tmp/o");
  EXPECT_EQ(o.bundleDir, "/tmp/b");
  EXPECT_TRUE(o.window);
}

// The region follows the language unless one is asked for, so that the
// content's texts for that language's locale show.
TEST(DeviceOptions, TheRegionFollowsTheLanguageUnlessGiven) {
  // An explicit --region always wins. Otherwise a region part of the language is used, as in de-CH
  // giving CH or zh_Hant_TW giving TW. Failing that, a known language gives its own region, and
  // anything else, such as fr, gives US.
  struct Case {
    std::vector<std::string> args;
    std::string region;
  } cases[] = {
      {{}, "US"},
      {{"--language", "en"}, "US"},
      {{"--language", "de"}, "DE"},
      {{"--language", "sv"}, "SE"},
      {{"--language", "nl"}, "NL"},
      {{"--language", "fr"}, "US"},
      {{"--language", "de-CH"}, "CH"},
      {{"--language", "zh_Hant_TW"}, "TW"},
      {{"--language", "de", "--region", "AT"}, "AT"},
      {{"--region", "GB"}, "GB"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOptions(c.args);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(app::regionOf(*parsed), c.region) << ::testing::PrintToString(c.args);
  }
}

TEST(DeviceOptions, HelpWinsOverEverythingElse) {
  // The invalid language value is not rejected once --help is present.
  auto parsed = parseOptions({"--language", "xx-not-checked", "--help"});
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->help);
  auto usage = app::usageText();
  // The usage text also names the script command "screenshot NAME", not only the options.
  for (const char* option : {"--backend", "--device", "--language", "--region", "--time-zone",
                             "--system-version", "--sandbox", "--clock", "--start", "--offline",
                             "--script", "--screenshots", "--window", "screenshot NAME"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// Each case must fail, and its message must contain the given phrase. An empty value after =
// counts as missing, and --start is refused unless the clock is manual.
TEST(DeviceOptions, BadInputSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--colour"}, "unknown option --colour"},
      {{"--script"}, "--script needs a value"},
      {{"--script="}, "--script needs a value"},
      {{"--offline=yes"}, "--offline takes no value"},
      {{"--device", "watch"}, "--device is phone or tablet"},
      {{"--clock", "slow"}, "--clock is real or manual"},
      {{"--clock", "manual", "--start", "2014-02-30"}, "--start takes a UTC date"},
      {{"--clock", "manual", "--start", "tomorrow"}, "--start takes a UTC date"},
      {{"--start", "2014-05-10"}, "--start needs --clock manual"},
      {{"--language", "English"}, "--language takes a language code"},
      {{"--region", "de"}, "--region takes a region code"},
      {{"--system-version", "six"}, "--system-version takes a version"},
      {{"--time-zone", "Mars/Olympus"}, "unknown time zone"},
      {{"--backend", "127.0.0.1:8080"}, "--backend takes an http or https address"},
      {{"--backend", "ftp://127.0.0.1"}, "--backend takes an http or https address"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOptions(c.args);
    // Every case has at least one argument, so c.args[0] is always there.
    ASSERT_FALSE(parsed) << c.args[0];
    EXPECT_NE(parsed.error().find(c.says), std::string::npos) << parsed.error();
  }
}

TEST(DeviceOptions, ClockStartForms) {
  // A date alone means midnight UTC. Adding 19:00 moves it by 68400 s (19 × 3600), with or without
  // seconds, a T or a space, and a trailing Z. A leap day is accepted only in a leap year, and
  // hour 24 is rejected.
  EXPECT_EQ(app::parseClockStart("2014-05-10")->timeIntervalSince1970(), 1399680000.0);
  EXPECT_EQ(app::parseClockStart("2014-05-10T19:00")->timeIntervalSince1970(), 1399748400.0);
  EXPECT_EQ(app::parseClockStart("2014-05-10 19:00:00Z")->timeIntervalSince1970(), 1399748400.0);
  EXPECT_EQ(app::parseClockStart("2012-02-29")->timeIntervalSince1970(), 1330473600.0);
  EXPECT_FALSE(app::parseClockStart("2013-02-29"));
  EXPECT_FALSE(app::parseClockStart("2014-05-10T24:00"));
}

}  // namespace
