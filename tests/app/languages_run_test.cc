#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/device/device_runner.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"

namespace {

namespace fs = std::filesystem;

// The keys of the English table whose text is not the key itself: a view
// showing one of them shows a raw key.
std::set<std::string> rawKeys() {
  std::ifstream in(kit::sourceDir() / "resources/en.lproj/Localizable.strings");
  const std::regex entry(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;)re");
  std::set<std::string> keys;
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, entry) && m[1] != m[2]) keys.insert(m[1]);
  return keys;
}

// The texts of the labels and buttons the windows show.
void shownTexts(const ui::View& view, std::vector<std::string>* out) {
  if (view.isHidden()) return;
  if (auto* l = dynamic_cast<const ui::Label*>(&view)) out->push_back(l->text());
  if (auto* b = dynamic_cast<const ui::Button*>(&view)) out->push_back(b->currentTitle());
  for (const auto& child : view.subviews()) shownTexts(*child, out);
}

using Run = std::tuple<std::string, base::Idiom>;

class LanguagesRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<Run>> {};

// The sample script plays the whole show night in every language of the
// bundle, on both idioms: it taps by keys and addresses, not by English
// texts, and no screen shows a key in place of its text.
TEST_P(LanguagesRunTest, TheSampleScriptRunsInEveryLanguage) {
  const auto& [language, idiom] = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A night takes minutes under a sanitizer; the English phone's run is
  // checked there (the sample run's test).
  GTEST_SKIP() << "the show night in every language runs in the plain build";
#endif
  app::DeviceOptions o;
  o.manualClock = true;
  o.idiom = idiom;
  o.language = language;
  o.scriptPath = (kit::sourceDir() / "app/scripts/sample.txt").string();
  o.sandboxDir = (dir_.path() / "sandbox").string();
  o.screenshotsDir = (dir_.path() / "out").string();
  app::DeviceRunner runner(o, KVTMain);
  const auto keys = rawKeys();
  ASSERT_GT(keys.size(), 100u);
  std::map<std::string, int> raw;  // key shown: script line
  std::set<std::string> shown;
  int line = 0;
  runner.setAfterAction([&] {
    ++line;
    std::vector<std::string> texts;
    for (auto* window : ui::Application::sharedApplication()->windows())
      if (window && !window->isHidden()) shownTexts(*window, &texts);
    for (const auto& text : texts) {
      if (keys.count(text)) raw.emplace(text, line);
      shown.insert(text);
    }
  });
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  EXPECT_TRUE(raw.empty()) << "keys shown (key, action): " << ::testing::PrintToString(raw);
  // The content's texts for the language's locale: the region follows the
  // language, and the sample content has German texts (de_DE) only.
  EXPECT_TRUE(shown.count(language == "de" ? "Kestrien" : "Kestria")) << language;
  // The act pages and the turned device were on the screen.
  for (const char* name : {"live-opening-act.png", "live-interval-act.png",
                           "final-scoreboard-turned.png", "final-scoreboard-later.png"})
    EXPECT_GT(apptest::colours(fs::path(runner.outputDir()) / name), 8u) << name;
  // The about page's link opened outside, whatever its text.
  auto log = apptest::lines(runner.deviceLogPath());
  EXPECT_NE(std::find(log.begin(), log.end(), "openURL https://contest.example.org/"), log.end())
      << ::testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(
    Bundle, LanguagesRunTest,
    ::testing::Combine(::testing::Values("en", "de", "sv", "nl"),
                       ::testing::Values(base::Idiom::Phone, base::Idiom::Tablet)),
    [](const ::testing::TestParamInfo<Run>& info) {
      return std::get<0>(info.param) +
             (std::get<1>(info.param) == base::Idiom::Tablet ? "_tablet" : "_phone");
    });

}  // namespace
