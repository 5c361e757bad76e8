#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/device/device_runner.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/device_log.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "tests/app/app_modules.h"
#include "tests/app/run_output.h"
#include "shell/app/kvt_main.h"
#include "shell/localization/string_localization.h"
#include "shell/social/kvt_twitter_defaults.h"
#include "tests/kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::colours;
using apptest::lines;

// The settings road from the side menu, one script for both idioms: the
// phone shows each screen in the centre with the menu button, the tablet in
// a sheet over the timeline, closed by its close button.
constexpr const char* kSettingsRoad = R"(wait 2
tap "Menu"
wait 1
tap "Settings"
wait 1
screenshot settings
tap "Language"
wait 1
tap "English"
screenshot language-english
tap "Device language"
tap "Back"
wait 1
tap "Twitter"
wait 2
screenshot twitter
tap "kvt_fan"
screenshot twitter-selected
tap "kvt_fan"
tap "Back"
wait 1
tap "Friendnet"
wait 1
screenshot friendnet
tap "Back"
wait 1
tap "Close" if shown
wait 1
tap "Menu"
wait 1
tap "Terms of Use"
wait 1
screenshot terms
tap "Close" if shown
wait 1
tap "Menu"
wait 1
tap "Privacy"
wait 1
screenshot privacy
tap "Close" if shown
wait 1
tap "Menu"
wait 1
tap "The Contest"
wait 2
screenshot about
tap "More about the contest"
wait 30
quit
)";

class SettingsRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<bool>> {};

TEST_P(SettingsRunTest, TheSettingsRoadFromTheMenuOnTheDevice) {
  const bool pad = GetParam();
  const std::string script = (dir_.path() / "settings.txt").string();
  std::ofstream(script) << kSettingsRoad;
  app::DeviceOptions o;
  o.manualClock = true;
  o.idiom = pad ? base::Idiom::Tablet : base::Idiom::Phone;
  o.scriptPath = script;
  o.sandboxDir = (dir_.path() / "sandbox").string();
  o.screenshotsDir = std::getenv("KVT_KEEP_SHOTS") ? std::string(std::getenv("KVT_KEEP_SHOTS"))
                                                   : (dir_.path() / "out").string();
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str() << out.str();

  for (const char* shot : {"settings", "language-english", "twitter", "twitter-selected",
                           "friendnet", "terms", "privacy", "about"}) {
    EXPECT_GT(colours(fs::path(runner.outputDir()) / (std::string(shot) + ".png")), 8u) << shot;
  }
  // The account listing asked the back end for the device's account.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto details = backend->requestsFor("/twitter/1.1/users/show.json");
  ASSERT_FALSE(details.empty());
  EXPECT_EQ(details[0].target, "/twitter/1.1/users/show.json?screen_name=kvt_fan");
  EXPECT_EQ(details[0].status, 200);
  EXPECT_EQ(details[0].header("Authorization").rfind("OAuth ", 0), 0u);
  // Every screen of the road was counted.
  std::string hits;
  for (const auto& r : backend->requestsFor("/collect")) hits += r.body + r.target + "\n";
  for (const char* view : {"settings", "languageSettings", "twitterSettings", "friendnetSettings",
                           "terms", "privacy", "about"}) {
    EXPECT_NE(hits.find(view), std::string::npos) << view;
  }
  // The about page's link left the application through the device; the
  // listing's signed request is logged, the consumer secret never.
  auto log = lines(runner.deviceLogPath());
  EXPECT_NE(std::find(log.begin(), log.end(), "openURL https://contest.example.org/"), log.end())
      << ::testing::PrintToString(log);
  std::string text;
  for (const auto& line : log) text += line + "\n";
  EXPECT_NE(text.find("socialRequest GET " + backend->baseURL() + "/twitter/1.1/users/show.json"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("kvt-sample-secret"), std::string::npos);
  EXPECT_EQ(out.str().find("kvt-sample-secret"), std::string::npos);
  // Each choice was set back: the next launch starts as this one did.
  auto defaults = base::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey(kLanguageSettingSelectionKey), 0);
  EXPECT_EQ(defaults->stringForKey(kTwitterAccountIdentifierKey), "");
}

INSTANTIATE_TEST_SUITE_P(Idioms, SettingsRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
