#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/device/device_runner.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/device_log.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_main.h"
#include "tests/app/app_modules.h"
#include "tests/app/run_output.h"
#include "tests/kit/temp_dir.h"

namespace {

using apptest::colours;
using apptest::lines;

namespace fs = std::filesystem;

// The timeline's road: the home screen, a pull to refresh, scrolling down
// to older items, the menu.
constexpr const char* kTimelineRoad = R"(wait 3
screenshot timeline
drag 160,160 160,430 1
wait 3
screenshot timeline-refreshed
drag 160,420 160,40 0.2
drag 160,420 160,40 0.2
drag 160,420 160,40 0.2
wait 3
screenshot timeline-more
tap "Menu"
wait 1
screenshot menu
quit
)";

class TimelineRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<base::Idiom>> {
 protected:
};

TEST_P(TimelineRunTest, TheTimelineLoadsRefreshesPagesBackAndOpensTheMenu) {
  app::DeviceOptions o = scriptedRun("timeline.txt", kTimelineRoad, GetParam());
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  // Nothing left the application: no link opened, no call, no post.
  auto log = lines(runner.deviceLogPath());
  EXPECT_NE(std::find(log.begin(), log.end(), "pushToken issued"), log.end())
      << ::testing::PrintToString(log);
  for (const auto& line : log) EXPECT_EQ(line.find("openURL"), std::string::npos) << line;

  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto feed = backend->requestsFor("/feed/xml/latest");
  ASSERT_EQ(feed.size(), 3u) << "the first load, the pull and a page back";
  // The first load asks for ten days before the manual clock's start.
  EXPECT_EQ(feed[0].target,
            "/feed/xml/latest?since=2014-04-30%2019:00:00&per_page=50&format=json&_=Qm3xTr8Lp2");
  // The pull asks for what came since the first load; the page back for
  // ten days before the oldest items.
  int pulls = 0, pages = 0;
  for (const auto& r : feed) {
    EXPECT_EQ(r.status, 200) << r.target;
    if (r.target.rfind("/feed/xml/latest?since=2014-05-10%2019:00:00&per_page=50&", 0) == 0)
      ++pulls;
    if (r.target.find("&before=") != std::string::npos) ++pages;
  }
  EXPECT_EQ(1, pulls);
  EXPECT_EQ(1, pages);
  // The thumbnails were loaded as images.
  std::size_t thumbnails = 0;
  for (const auto& r : backend->requests())
    if (r.path.rfind("/images/tl_", 0) == 0) {
      ++thumbnails;
      EXPECT_EQ(r.status, 200) << r.path;
    }
  EXPECT_GE(thumbnails, 3u);
  for (const char* name : {"timeline", "timeline-refreshed", "timeline-more", "menu"})
    EXPECT_GT(colours(fs::path(runner.outputDir()) / (std::string(name) + ".png")), 20u) << name;
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, TimelineRunTest,
                         ::testing::Values(base::Idiom::Phone, base::Idiom::Tablet));

}  // namespace
