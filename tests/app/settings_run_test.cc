#include <gtest/gtest.h>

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
#include "tests/kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Whether a PNG holds more than one colour.
bool hasContent(const std::string& path) {
  if (!gfx::Image::withContentsOfFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.size() > 4000;  // a one-colour screen compresses to a few hundred bytes
}

class SettingsRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<bool>> {
 protected:
};

// From the timeline's menu button through terms, about and the Twitter
// settings, where the device's account is selected.
TEST_P(SettingsRunTest, TheSettingsRoadOnTheDevice) {
  const bool pad = GetParam();
  const std::string script = (dir_.path() / "settings.txt").string();
  // The phone opens these screens in the centre, with the menu button; the
  // tablet in a sheet over the timeline, closed by its close button.
  const std::string close = pad ? "tap \"Close\"\nwait 1\n" : "";
  std::ofstream(script) << "wait 2\n"
                           "tap \"Menu\"\n"
                           "wait 1\n"
                           "screenshot menu\n"
                           "tap \"Terms of Use\"\n"
                           "wait 1\n"
                           "screenshot terms\n"
                        << close
                        << "tap \"Menu\"\n"
                           "wait 1\n"
                           "tap \"About the Contest\"\n"
                           "wait 1\n"
                           "screenshot about\n"
                        << close
                        << "tap \"Menu\"\n"
                           "wait 1\n"
                           "tap \"Settings\"\n"
                           "wait 1\n"
                           "screenshot settings\n"
                           "tap \"Twitter\"\n"
                           "wait 2\n"
                           "screenshot twitter\n"
                           "tap \"kvt_fan\"\n"
                           "screenshot twitter-selected\n"
                           "quit\n";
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

  for (const char* shot : {"terms", "about", "settings", "twitter", "twitter-selected"}) {
    EXPECT_TRUE(hasContent(runner.outputDir() + "/" + shot + ".png")) << shot;
  }
  // The account listing asked the back end for the device's account.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto details = backend->requestsFor("/twitter/1.1/users/show.json");
  ASSERT_FALSE(details.empty());
  EXPECT_EQ(details[0].target, "/twitter/1.1/users/show.json?screen_name=kvt_fan");
  EXPECT_EQ(details[0].status, 200);
  EXPECT_EQ(details[0].header("Authorization").rfind("OAuth ", 0), 0u);
  // The consumer secret never reaches the log.
  std::ifstream log(runner.deviceLogPath());
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("kvt-sample-secret"), std::string::npos);
  EXPECT_EQ(out.str().find("kvt-sample-secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Idioms, SettingsRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
