/*
 * Runs the app on phone and tablet against a sample back end whose copied content has the music
 * shop and voting sign-up switched off, then checks that tapping either feature shows the
 * feature-off text in German. The helper rewrites the copied config before the back end starts,
 * and the back end starts under a manual clock. Inside the app's loop, the test first runs a file
 * script, then performs a second parsed script one action at a time. Finally it checks the
 * captured screenshots are not blank.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/device/device_runner.h"
#include "app/device/screen_capture.h"
#include "backend/server/sample_backend.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "shell/app/kvt_main.h"
#include "shell/localization/string_localization.h"
#include "tests/app/run_output.h"

namespace {

namespace fs = std::filesystem;

// The sample contest with the music shop and the voting sign-up switched
// off in its configuration.
std::string contentWithFeaturesOff(const fs::path& dir) {
  const fs::path content = dir / "content";
  // Copies the whole content tree so the edit below never touches the source checkout.
  fs::copy(kit::sourceDir() / "backend/content", content, fs::copy_options::recursive);
  std::ifstream in(content / "config.json");
  std::ostringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  for (const std::string name : {"\"allowMusicShop\": true", "\"allowConnectRegistration\": true"}) {
    auto at = config.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    // Each key ends in the four letters of "true", so the offset name.size() - 4 lands on the "t"
    // and those four characters become "false"; a missing key only fails the expectation and
    // leaves the text unchanged.
    if (at != std::string::npos) config.replace(at + name.size() - 4, 4, "false");
  }
  // Truncating rewrites the file with the edited text before any back end reads it.
  std::ofstream(content / "config.json", std::ios::trunc) << config;
  return content.string();
}

class FeatureOffRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<base::Idiom>> {};

// The menu's music shop and the countdown's sign-up button open the page
// that says the feature is not available, in the device's language, on
// phone and tablet.
TEST_P(FeatureOffRunTest, TheMenuOpensTheFeatureOffPageForSwitchedOffFeatures) {
  // The back end dates its shows from the day it starts on: the device's
  // first day, as the embedded one does.
  rl::setCurrentClock(std::make_shared<rl::ManualClock>());
  backend::SampleBackend::Options b;
  b.contentDir = contentWithFeaturesOff(dir_.path());
  std::string error;
  auto backend = backend::SampleBackend::start(b, &error);
  // The manual clock only needs to be current while the back end starts, so the default clock is
  // restored before the run.
  rl::setCurrentClock(nullptr);
  ASSERT_TRUE(backend) << error;

  auto o = scriptedRun("feature-off.txt",
                       "wait 2\n"
                       "tap \"Menu\"\n"
                       "wait 1\n"
                       "tap key:menu_music_shop_title\n"
                       "wait 1\n"
                       "screenshot music-shop-off\n",
                       GetParam());
  o.backendURL = backend->baseURL();
  o.language = "de";
  app::DeviceRunner runner(o, KVTMain);
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  std::optional<app::RunResult> scripted;
  std::string expected;
  bool shopOff = false, signUpOff = false;
  auto started = runner.runApplication([&] {
    scripted = runner.runScript();
    // Resolved inside the run, after the script, so the lookup uses the device language set
    // through o.language.
    expected = languageSelectedStringForKey("live_time_disabled_error_text").value_or("");
    shopOff = app::findViewByLabel(expected) != nullptr;
    // Closes the music shop page if it is shown, then reaches the sign-up entry by dragging the
    // live-show screen upward.
    auto more = app::parseScript(
        "tap \"Close\" if shown\nwait 1\ntap \"Menu\"\nwait 1\n"
        "tap key:menu_live_show_title\nwait 2\n"
        "drag 160,400 160,100 0.5\nwait 1\n"
        "tap key:menu_sign_up_to_vote_title\nwait 1\n"
        "screenshot sign-up-off\n");
    ASSERT_TRUE(more) << more.error()[0];
    for (const auto& action : *more) {
      auto performed = runner.perform(action);
      ASSERT_TRUE(performed) << performed.error();
      // Settling after each action lets its effects finish before the next tap looks for its
      // target.
      runner.settle();
    }
    signUpOff = app::findViewByLabel(expected) != nullptr;
  });
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(scripted);
  ASSERT_TRUE(*scripted) << scripted->error().message;
  EXPECT_EQ(expected, "Diese Funktion ist im Moment nicht verfügbar.");
  EXPECT_TRUE(shopOff);
  EXPECT_TRUE(signUpOff);
  // Neither feature asked the back end for anything.
  EXPECT_TRUE(backend->requestsFor("/api/v1/musicshop").empty());
  for (const char* name : {"music-shop-off.png", "sign-up-off.png"})
    EXPECT_GT(apptest::colours(fs::path(runner.outputDir()) / name), 4u) << name;
}

INSTANTIATE_TEST_SUITE_P(Idioms, FeatureOffRunTest,
                         ::testing::Values(base::Idiom::Phone, base::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<base::Idiom>& info) {
                           // Gives readable test names instead of the default numeric suffixes.
                           return std::string(info.param == base::Idiom::Tablet ? "Tablet"
                                                                                : "Phone");
                         });

}  // namespace
