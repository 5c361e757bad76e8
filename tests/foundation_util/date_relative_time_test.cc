/*
 * Tests relative-time text such as "5 seconds ago" or "Yesterday" against a manual clock, so each
 * date is an exact offset from a fixed now. SetUp pins the language to English, points the bundle
 * at the test resources that hold the localized tables, resets user defaults and installs the
 * clock. TearDown undoes each step, including any text lookup override. Cases cover each
 * threshold, future dates, Russian plural marks, the texts of each language, and a limit beyond
 * which a full date text is shown.
 */
#include "foundation/util/date_relative_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/device_settings.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "tests/kit/temp_dir.h"

namespace {

class RelativeTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *base::device();
    base::DeviceSettings settings = saved_;
    settings.languages = {"en"};
    settings.sandboxRoot = sandbox_.path().string();
    settings.bundlePath = (kit::sourceDir() / "resources").string();
    base::setDevice(settings);
    base::UserDefaults::resetStandardUserDefaults();
    rl::setCurrentClock(clock_);
  }
  void TearDown() override {
    setRelativeTimeTextLookup(nullptr);
    rl::setCurrentClock(nullptr);
    base::UserDefaults::resetStandardUserDefaults();
    base::setDevice(saved_);
  }
  void setLanguages(std::vector<std::string> languages) {
    base::DeviceSettings settings = *base::device();
    settings.languages = std::move(languages);
    base::setDevice(settings);
  }
  // Keys come back as they are, so the key formed is what the test sees.
  void useKeysAsTexts() {
    // The override also checks that every lookup uses the RelativeTime table.
    setRelativeTimeTextLookup([](const std::string& key, const std::string& table) {
      EXPECT_EQ(table, "RelativeTime");
      return key;
    });
  }
  // Negative seconds give a date in the future.
  base::Date ago(double seconds) const { return clock_->now().addingTimeInterval(-seconds); }

  base::DeviceSettings saved_;
  kit::TempDir sandbox_;
  std::shared_ptr<rl::ManualClock> clock_ = std::make_shared<rl::ManualClock>();
};

TEST_F(RelativeTimeTest, EachThresholdOnBothSides) {
  const double minute = 60, hour = 3600, day = 86400;
  const std::pair<double, const char*> cases[] = {
      {0, "Just now"},
      {4.9, "Just now"},
      {5, "5 seconds ago"},
      {59.9, "59 seconds ago"},
      {60, "A minute ago"},
      {119, "A minute ago"},
      {120, "2 minutes ago"},
      {59 * minute + 59, "59 minutes ago"},
      {60 * minute, "An hour ago"},
      {119 * minute, "An hour ago"},
      {120 * minute, "2 hours ago"},
      {23 * hour + 59 * minute, "23 hours ago"},
      {24 * hour, "Yesterday"},
      {47 * hour, "Yesterday"},
      {48 * hour, "2 days ago"},
      {6 * day + 23 * hour, "6 days ago"},
      {7 * day, "Last week"},
      {13 * day, "Last week"},
      {14 * day, "2 weeks ago"},
      {30 * day + 23 * hour, "4 weeks ago"},
      {31 * day, "Last month"},
      {60 * day, "Last month"},
      {61 * day, "2 months ago"},
      {365 * day, "12 months ago"},
      {525960 * minute, "Last year"},
      {1052639 * minute, "Last year"},
      {1052640 * minute, "2 years ago"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(timeAgo(ago(seconds)), text) << seconds;
}

// Only the size of the gap counts, so 90 minutes ahead reads as an hour ago.
TEST_F(RelativeTimeTest, FutureDatesReadLikePastOnes) {
  EXPECT_EQ(timeAgo(ago(-90 * 60)), "An hour ago");
  EXPECT_EQ(timeAgo(ago(-3)), "Just now");
  EXPECT_EQ(timeAgo(ago(-3 * 86400)), "3 days ago");
}

// With Russian first, the key gains a mark chosen by the count. Endings 2–4 get one underscore,
// endings 1 get two, and teens, 0 and endings 5–9 get none; 11 to 14 follow the teens.
TEST_F(RelativeTimeTest, RussianMarksForCounts) {
  setLanguages({"ru", "en"});
  useKeysAsTexts();
  const std::pair<int, const char*> minutes[] = {
      {2, "%d _minutes ago"},  {5, "%d minutes ago"},   {11, "%d minutes ago"},
      {12, "%d minutes ago"},  {14, "%d minutes ago"},  {21, "%d __minutes ago"},
      {22, "%d _minutes ago"}, {23, "%d _minutes ago"}, {25, "%d minutes ago"},
  };
  for (const auto& [count, key] : minutes) {
    // The key comes back as the text, and its %d is filled with the count.
    std::string expected = key;
    // Replaces the leading %d with the count, so 21 gives "21 __minutes ago".
    expected.replace(0, 2, std::to_string(count));
    EXPECT_EQ(timeAgo(ago(count * 60.0)), expected) << count;
  }
  // 1.4 takes the mark of 1, while NaN and infinity get no mark.
  const std::pair<double, const char*> marks[] = {
      {1, "__"}, {3, "_"}, {100, ""}, {101, "__"}, {111, ""}, {112, ""}, {0, ""}, {1.4, "__"},
      {std::nan(""), ""}, {HUGE_VAL, ""},
  };
  for (const auto& [count, mark] : marks) {
    EXPECT_EQ(getLocaleFormatUnderscoresWithValue(count), mark) << count;
  }
  // Marks apply only when Russian is the first language; with German first, 21 gets none.
  setLanguages({"de", "ru"});
  EXPECT_EQ(getLocaleFormatUnderscoresWithValue(21), "");
}

// Texts come from the RelativeTime table of the first device language. The Russian rows show the
// mark picking a different word form for 3 and 5 days.
TEST_F(RelativeTimeTest, TextsComeFromTheBundleInTheDeviceLanguage) {
  const std::tuple<const char*, double, const char*> cases[] = {
      {"en", 3 * 3600, "3 hours ago"},
      {"de", 3 * 3600, "Vor 3 Stunden"},
      {"sv", 86400, "Igår"},
      {"nl", 10, "10 seconden geleden"},
      {"ru", 21 * 60, "21 минуту назад"},
      {"ru", 3 * 86400, "3 дня назад"},
      {"ru", 5 * 86400, "5 дней назад"},
      {"fi", 3 * 3600, "3 hours ago"},  // no folder of its own
  };
  for (const auto& [language, seconds, text] : cases) {
    setLanguages({language});
    EXPECT_EQ(timeAgo(ago(seconds)), text) << language;
  }
  // English chosen in the settings on a Russian device: English words.
  setLanguages({"ru"});
  base::UserDefaults::standardUserDefaults()->setInteger("languageSettingSelection", 1);
  EXPECT_EQ(timeAgo(ago(21 * 60)), "21 minutes ago");
}

// Below the limit and exactly at it, the relative text is used. Only a date further back than the
// limit gets the full-style date and time from the formatter.
TEST_F(RelativeTimeTest, LimitSwitchesToTheDateText) {
  EXPECT_EQ(timeAgoWithLimit(ago(1800), 3600), "30 minutes ago");
  EXPECT_EQ(timeAgoWithLimit(ago(3600), 3600), "An hour ago");
  base::Date old = ago(7200);
  EXPECT_EQ(timeAgoWithLimit(old, 3600),
            base::DateFormatter::localizedStringFromDate(old, base::DateFormatter::Style::Full,
                                                         base::DateFormatter::Style::Full));
  EXPECT_NE(timeAgoWithLimit(old, 3600), timeAgo(old));
}

}  // namespace
