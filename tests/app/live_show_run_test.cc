#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"

namespace {

namespace fs = std::filesystem;
using apptest::lines;

// Three days and two hours on from the device's start the first
// semi-final has run twenty minutes: open the live show from the menu,
// follow it to the vote page, vote by text message, wait for the next
// check (the thank-you video opens outside), then the qualifiers.
constexpr const char* kLiveShowScript = R"(wait 2
wait 86400
wait 86400
wait 86400
wait 8400
tap "Menu"
wait 1
tap "Live Show"
wait 3
screenshot artist
wait 2150
screenshot vote
tap "Vote" if shown
wait 1
tap "Send SMS" if shown
wait 1
tap "Send" if shown
wait 31
tap "No" if shown
wait 1
tap "No" if shown
wait 3
screenshot after-vote
)";

// On the phone the vote has turned go-live off: switched on again it moves
// to the newest page. The tablet, without vote buttons, follows the show.
constexpr const char* kPhoneGoLive = "tap \"Go live\"\n";
constexpr const char* kResults = R"(wait 1200
screenshot results
quit
)";

class LiveShowRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<bool>> {};

TEST_P(LiveShowRunTest, FollowsTheFirstSemiFinalVotesAndShowsTheQualifiers) {
  const bool pad = GetParam();
  app::DeviceOptions o =
      scriptedRun("live.txt", std::string(kLiveShowScript) + (pad ? "" : kPhoneGoLive) + kResults,
                  pad ? base::Idiom::Tablet : base::Idiom::Phone);
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  // Every live-show resource of the show was asked for and served.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  for (const char* path : {"/api/v1/liveshow/artists/sf1", "/api/v1/liveshow/runOrders/sf1",
                           "/api/v1/liveshow/votingTable/sf1", "/api/v1/liveshow/votingConfig/sf1",
                           "/api/v1/liveshow/results/sf1"}) {
    auto requests = backend->requestsFor(path);
    ASSERT_FALSE(requests.empty()) << path;
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [](const auto& r) {
      return r.status == 200 || r.status == 304;
    })) << path;
  }

  // The phone prepared and sent the message to the viewer's number with
  // the keyword and the song's code; the tablet has no vote button.
  const auto log = lines(runner.deviceLogPath());
  auto has = [&log](const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
  };
  EXPECT_EQ(has("message sent to=99777 body=LUMI01"), !pad) << ::testing::PrintToString(log);
  bool video = std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("openURL ", 0) == 0 && line.find("/watch?v=") != std::string::npos;
  });
  EXPECT_EQ(video, !pad);

  for (const char* name : {"artist.png", "vote.png", "after-vote.png", "results.png"})
    EXPECT_GT(apptest::colours(fs::path(runner.outputDir()) / name), 8u) << name;
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, LiveShowRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
