/*
 * Drives the application on a simulated device through the music shop, once as phone and once as
 * tablet, and checks what the embedded sample back end recorded, what the device log shows and
 * what the screenshots hold. Each test builds device options from a script with scriptedRun, runs
 * KVTMain through DeviceRunner, and only after the run ends reads the back end's requests, the log
 * lines and the user defaults. The first test declines both sharing questions and expects a single
 * store link to open; the second selects a Twitter account first, says yes, and expects one signed
 * tweet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/device/device_runner.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device_log.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_main.h"
#include "tests/app/app_modules.h"
#include "tests/app/run_output.h"
#include "tests/kit/temp_dir.h"

namespace {

using apptest::lines;

namespace fs = std::filesystem;

// The road through the shop: open it from the menu, buy, decline both
// sharing questions, and the store link opens.
constexpr const char* kShopScript = R"(wait 2
tap 22,42
wait 1
tap "Music Shop"
wait 2
screenshot music-shop
tap "Buy song"
wait 1
screenshot twitter-question
answer "No"
wait 1
screenshot friendnet-question
answer "No"
wait 2
screenshot after-purchase
quit
)";

class ShopRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<bool>> {
 protected:
  // Whether a screenshot shows more than one colour.
  static bool hasContent(const fs::path& path) {
    std::ifstream png(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), {});
    auto image = gfx::Image::withData(base::Data(bytes.begin(), bytes.end()));
    // If decoding yields no image or no bitmap, the shot counts as empty.
    if (!image || !image->bitmap()) return false;
    const gfx::Bitmap& bitmap = *image->bitmap();
    const gfx::Color first = bitmap.pixel(0, 0);
    // Samples every seventh pixel each way, so a 640x1136 shot is checked on a grid of 92 by 163
    // points, and a difference that falls between grid points can be missed.
    for (int y = 0; y < image->pixelHeight(); y += 7)
      for (int x = 0; x < image->pixelWidth(); x += 7)
        if (!(bitmap.pixel(x, y) == first)) return true;
    return false;
  }
};

TEST_P(ShopRunTest, OpensTheShopAndBuysASong) {
  const bool pad = GetParam();
  app::DeviceOptions o =
      scriptedRun("shop.txt", kShopScript, pad ? base::Idiom::Tablet : base::Idiom::Phone);
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  // The back end was asked for the songs once, with an empty ETag, and
  // the reply's ETag is kept.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto requests = backend->requestsFor("/api/v1/musicshop");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("If-None-Match"), "");
  EXPECT_EQ(requests[0].status, 200);
  // The expected links come from the same content file the sample back end serves, keeping only
  // the entries whose purchase mode is "song".
  std::ifstream content(fs::path(backend::SampleBackend::defaultContentDir()) / "musicshop.json");
  auto songs = nlohmann::json::parse(content);
  std::set<std::string> links;
  for (const auto& song : songs)
    if (song["iosPurchaseMode"] == "song") links.insert(song["iosPurchaseUrl"]);

  // One store link of a single opened, after both questions.
  std::vector<std::string> opened;
  for (const auto& line : lines(runner.deviceLogPath()))
    if (line.rfind("openURL ", 0) == 0) opened.push_back(line.substr(8));
  ASSERT_EQ(opened.size(), 1u) << ::testing::PrintToString(lines(runner.deviceLogPath()));
  EXPECT_TRUE(links.count(opened[0])) << opened[0];
  // Neither question was accepted, so the first-time posting flag stays false.
  EXPECT_FALSE(
      base::UserDefaults::standardUserDefaults()->boolForKey("twitterAccountFirstAutoPosting"));

  for (const char* name :
       {"music-shop.png", "twitter-question.png", "friendnet-question.png", "after-purchase.png"})
    EXPECT_TRUE(hasContent(fs::path(runner.outputDir()) / name)) << name;
}

// With the device's Twitter account selected in the settings, saying yes
// to the first-time question tweets the song through the sample back end.
TEST_P(ShopRunTest, APurchaseTweetsTheSongOnceAutomaticPostingIsOn) {
  const bool pad = GetParam();
  // Opens the settings screen directly and selects the account, then buys; the "Yes" answers the
  // Twitter question and the "No" answers the Friendnet question, in the order the first test's
  // screenshots show them.
  app::DeviceOptions o = scriptedRun("shop-tweet.txt", R"(wait 2
show KVTSettingsViewController
wait 1
tap "Twitter"
wait 2
tap "kvt_fan"
tap "Back"
wait 1
tap "Menu"
wait 1
tap "Music Shop"
wait 2
tap "Buy song"
wait 1
answer "Yes"
wait 2
answer "No"
wait 2
quit
)",
                                     pad ? base::Idiom::Tablet : base::Idiom::Phone);
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto tweets = backend->requestsFor("/twitter/1.1/statuses/update.json");
  // On failure the device log is printed, showing what the run did instead.
  ASSERT_EQ(tweets.size(), 1u) << ::testing::PrintToString(lines(runner.deviceLogPath()));
  EXPECT_EQ(tweets[0].method, "POST");
  EXPECT_EQ(tweets[0].status, 200);
  // rfind at position 0 only matches when the header starts with "OAuth ".
  EXPECT_EQ(tweets[0].header("Authorization").rfind("OAuth ", 0), 0u);
  // Saying yes switches automatic posting on, and it stays set after the run.
  EXPECT_TRUE(base::UserDefaults::standardUserDefaults()->boolForKey("twitterAccountAutoPosting"));
}

// false runs the phone idiom and true the tablet; the names become the test suffixes.
INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, ShopRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
