#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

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

// The media road: the countdown from the menu; back on the timeline a
// gallery and one of its photos full screen, then a news item.
constexpr const char* kMediaRoad = R"(wait 3
tap "Menu"
wait 1
tap "Live Show"
wait 2
screenshot countdown
tap "Menu"
wait 1
tap "Timeline"
wait 2
drag 160,100 160,440 0.2
drag 160,100 160,440 0.2
wait 3
drag 160,400 160,250 0.5
wait 2
tap "Opening ceremony"
wait 5
screenshot gallery
tap "Opening ceremony 3"
wait 3
screenshot gallery-photo
tap "Back"
wait 1
tap "Back"
wait 2
drag 160,100 160,440 0.2
wait 3
tap "Veloria opens its doors to forty delegations"
wait 3
screenshot news
quit
)";

class MediaRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<base::Idiom>> {
 protected:
};

TEST_P(MediaRunTest, TheCountdownAGalleryAPhotoAndANewsItem) {
  std::string road = kMediaRoad;
  if (GetParam() == base::Idiom::Phone) {
    // On a loaded machine the phone's first drag up after the pulls was
    // sometimes undone: a second, shorter one brings the gallery in either way.
    const std::string first = "drag 160,400 160,250 0.5\nwait 2\n";
    road.insert(road.find(first) + first.size(), "drag 160,400 160,300 0.5\nwait 2\n");
  }
  app::DeviceOptions o = scriptedRun("media.txt", road, GetParam());
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  // Nothing was opened outside: the news links stayed untapped.
  auto log = lines(runner.deviceLogPath());
  for (const auto& line : log) EXPECT_EQ(line.find("openURL"), std::string::npos) << line;

  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  // The gallery's photos and the news image came from the media routes.
  std::size_t photos = 0, news = 0;
  for (const auto& r : backend->requests()) {
    if (r.path.rfind("/media/photos/", 0) == 0) {
      ++photos;
      EXPECT_EQ(r.status, 200) << r.path;
    }
    if (r.path == "/media/news/news_01.jpg") {
      ++news;
      EXPECT_EQ(r.status, 200);
    }
  }
  // The grid asked for each of its 24 photos.
  EXPECT_GE(photos, 24u);
  EXPECT_EQ(news, 1u);
  // The analytics heard the countdown and the gallery.
  std::string hits;
  for (const auto& r : backend->requestsFor("/collect")) hits += r.body + r.target + "\n";
  EXPECT_NE(hits.find("countdown"), std::string::npos);
  EXPECT_NE(hits.find("gallery"), std::string::npos);
  for (const char* name : {"countdown", "gallery", "gallery-photo", "news"})
    EXPECT_GT(colours(fs::path(runner.outputDir()) / (std::string(name) + ".png")), 20u) << name;
  // The first row of thumbnails shows four photos, not four placeholders:
  // each sample photo has a caption band of its own colour.
  auto grid =
      gfx::Image::withContentsOfFile((fs::path(runner.outputDir()) / "gallery.png").string());
  ASSERT_NE(grid, nullptr);
  const bool tablet = GetParam() == base::Idiom::Tablet;
  const int bandY = tablet ? 823 : 448;
  std::set<std::array<int, 3>> bands;
  for (int x :
       tablet ? std::vector<int>{319, 476, 632, 787} : std::vector<int>{52, 190, 328, 466}) {
    auto c = grid->bitmap()->pixel(x, bandY).components();
    bands.insert({int(c[0] * 255), int(c[1] * 255), int(c[2] * 255)});
  }
  EXPECT_EQ(bands.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, MediaRunTest,
                         ::testing::Values(base::Idiom::Phone, base::Idiom::Tablet));

}  // namespace
