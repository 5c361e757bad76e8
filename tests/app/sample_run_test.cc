#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "liveshow/views/kvt_live_show_results_views.h"
#include "platform/base/json.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "sdk/analytics/ana.h"
#include "sdk/analytics/tracker_state.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_main.h"
#include "tests/app/app_modules.h"
#include "tests/app/run_output.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/reference.h"
#include "tools/readme_pictures/readme_pictures.h"

namespace {

using apptest::lines;

namespace fs = std::filesystem;

class SampleRunTest : public apptest::DeviceRunTest<::testing::Test> {
 protected:
  app::DeviceOptions sampleOptions(base::Idiom idiom = base::Idiom::Phone) {
    app::DeviceOptions o;
    o.manualClock = true;
    o.idiom = idiom;
    o.scriptPath = (kit::sourceDir() / "app/scripts/sample.txt").string();
    o.sandboxDir = (dir_.path() / "sandbox").string();
    o.screenshotsDir = (dir_.path() / "out").string();
    return o;
  }

  // The sample script's actions, one a line as the device runs them.
  std::vector<std::string> sampleActions() {
    std::vector<std::string> actions;
    std::ifstream script(sampleOptions().scriptPath);
    for (std::string line; std::getline(script, line);) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (!line.empty() && line[0] != '#') actions.push_back(line);
    }
    return actions;
  }

  // Whether the screen shows the semi-final's qualifiers, some countries.
  static bool showsQualifiers(const ui::View& view) {
    if (view.isHidden()) return false;
    if (auto* results = dynamic_cast<const KVTLiveShowSemiFinalResultsView*>(&view))
      return !results->artists().empty();
    for (const auto& child : view.subviews())
      if (showsQualifiers(*child)) return true;
    return false;
  }
  static bool qualifiersShown() {
    for (auto* window : ui::Application::sharedApplication()->windows())
      if (window && showsQualifiers(*window)) return true;
    return false;
  }

  // The index of the script's action that takes the screenshot `name`.
  std::size_t screenshotAction(const std::string& name) {
    const auto actions = sampleActions();
    const auto at = std::find(actions.begin(), actions.end(), "screenshot " + name);
    EXPECT_NE(at, actions.end()) << name;
    return static_cast<std::size_t>(at - actions.begin());
  }

  static std::string readmeText() {
    std::ifstream in(kit::sourceDir() / "README.md", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The pictures the README shows that name a device run's screenshot.
  static std::vector<readme::Picture> readmePictures() {
    std::vector<readme::Picture> pictures;
    for (const auto& link : readme::pictureLinks(readmeText()))
      if (auto picture = readme::pictureOf(link)) pictures.push_back(*picture);
    return pictures;
  }

  // Each README picture of `device` is what the script that draws them
  // would draw from this run's screenshots, within a small budget.
  static void expectTheReadmePicturesOf(const std::string& device, const fs::path& runFolder) {
    for (const auto& picture : readmePictures()) {
      if (picture.device != device) continue;
      SCOPED_TRACE(picture.link);
      auto drawn = readme::drawPicture(picture, runFolder);
      ASSERT_TRUE(drawn) << drawn.error();
      auto shown = gfx::Image::withContentsOfFile((kit::sourceDir() / picture.link).string());
      const std::string again =
          "; draw it again with bash " + std::string(readme::kDrawingScript) + " and look at it";
      ASSERT_NE(shown, nullptr) << picture.link << " cannot be read" << again;
      // Halving and quartering average away most of the anti-aliasing drift
      // between library versions that the screens' reference budget allows
      // for, and what must not go stale is small: the tablet's "LIVE" pill
      // drawn as missing glyphs differs in about a hundred pixels.
      const kit::Budget budget{.tolerance = 24, .oneIn = 4000};
      const std::size_t differ = ui::countDifferentPixels(**drawn, *shown, budget.tolerance);
      EXPECT_LT(differ, budget.limit(**drawn))
          << picture.link << " is no longer what " << readme::kDrawingScript
          << " draws from the sample script's screenshot " << picture.screenshot << " on the "
          << device << ": " << differ << " pixels differ" << again;
    }
  }

  // The final's scoreboard on the screen, "code=points," a row; empty
  // without one.
  static std::string boardIn(const ui::View& view) {
    if (view.isHidden()) return {};
    if (auto* board = dynamic_cast<const KVTLiveShowFinalResultsView*>(&view)) {
      std::string rows;
      for (const auto& row : board->artists())
        rows += row->countryCode + "=" + std::to_string(row->points) + ",";
      return rows;
    }
    for (const auto& child : view.subviews())
      if (auto rows = boardIn(*child); !rows.empty()) return rows;
    return {};
  }
  static std::string boardShown() {
    for (auto* window : ui::Application::sharedApplication()->windows())
      if (window)
        if (auto rows = boardIn(*window); !rows.empty()) return rows;
    return {};
  }
  // A results reply's scoreboard in the same form.
  static std::string boardOf(const base::Value& reply) {
    std::string rows;
    if (!reply.isDictionary() || !reply["summary"].isArray()) return rows;
    for (const auto& row : reply["summary"].array())
      if (row.isDictionary())
        for (const auto& [code, points] : row.dictionary())
          rows += code + "=" + std::to_string(points.intValue()) + ",";
    return rows;
  }
  // The final's scoreboard as the back end last sent it.
  static std::string boardStored() {
    return boardOf(base::UserDefaults::standardUserDefaults()->objectForKey("finresultsStorage"));
  }
  static constexpr const char* kFinalResults = "/api/v1/liveshow/results/fin";
  // The final's scoreboard as the back end serves it now, asked for under a
  // query of the test's own, which the application's loads leave out.
  static std::string boardServed(app::DeviceRunner& runner) {
    auto* backend = runner.embeddedBackend();
    if (!backend) return {};
    httplib::Client client(backend->baseURL());
    auto res = client.Get(std::string(kFinalResults) + "?probe");
    if (!res || res->status != 200) return {};
    return boardOf(base::JSONSerialization::JSONObjectWithData(res->body));
  }

  // After each action: how often the application asked for the final's
  // results, the scoreboard shown, the one it last stored and the one the
  // back end serves.
  struct ResultsSeen {
    std::size_t loads = 0;
    std::string shown, stored, served;
  };
  static ResultsSeen resultsNow(app::DeviceRunner& runner) {
    auto* backend = runner.embeddedBackend();
    std::size_t loads = 0;
    if (backend)
      for (const auto& request : backend->requestsFor(kFinalResults))
        loads += request.target == kFinalResults;
    return {loads, boardShown(), boardStored(), boardServed(runner)};
  }

  // The pull on the scoreboard asked for the results at once, and from it
  // until the device is turned the board shows what the back end sent last,
  // which is what it serves then: a results push during the pull brings its
  // new standings too.
  void expectThePullReloadsTheBoard(const std::vector<ResultsSeen>& seen) {
    const auto actions = sampleActions();
    const auto pull = std::find(actions.begin(), actions.end(), "drag 160,200 160,470 1");
    ASSERT_NE(pull, actions.end());
    const auto at = static_cast<std::size_t>(pull - actions.begin());
    const std::size_t turned = screenshotAction("final-scoreboard-turned");
    ASSERT_GT(at, 0u);
    ASSERT_LT(turned, seen.size());
    EXPECT_GT(seen[at].loads, seen[at - 1].loads);
    for (std::size_t i = at; i <= turned; ++i) {
      SCOPED_TRACE(actions[i]);
      EXPECT_FALSE(seen[i].shown.empty());
      EXPECT_EQ(seen[i].shown, seen[i].stored);
      EXPECT_EQ(seen[i].shown, seen[i].served);
    }
  }
};

// The README's run: the application on the embedded back end with the
// sample script.
TEST_F(SampleRunTest, TheSampleScriptRunsTheApplicationOnTheEmbeddedBackEnd) {
  app::DeviceRunner runner(sampleOptions(), KVTMain);
  // The final's results by the end of each action of the script, and
  // whether the first semi-final's qualifiers were on the screen.
  std::vector<ResultsSeen> results;
  std::vector<bool> qualifiers;
  runner.setAfterAction([&] {
    results.push_back(resultsNow(runner));
    qualifiers.push_back(qualifiersShown());
  });
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  EXPECT_NE(out.str().find("screenshots and the device log are in " + runner.outputDir()),
            std::string::npos);

  // The launch registered for pushes (badge, sound, alert) and got a token.
  auto log = lines(runner.deviceLogPath());
  EXPECT_NE(std::find(log.begin(), log.end(), "pushRegistration types=7"), log.end())
      << ::testing::PrintToString(log);
  EXPECT_NE(std::find(log.begin(), log.end(), "pushToken issued"), log.end())
      << ::testing::PrintToString(log);

  EXPECT_NE(std::find(log.begin(), log.end(),
                      "notification delivered state=active alert=The running order is out!"),
            log.end())
      << ::testing::PrintToString(log);

  // The configuration was loaded at the launch's activation with nothing
  // stored, then asked for again with its ETag at the configuration push
  // and at the return from the background; at each show's start the back
  // end's push brings the changed configuration.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto requests = backend->requestsFor("/api/v1/config/base");
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("If-None-Match"), "");
  EXPECT_EQ(requests[0].status, 200);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(requests[i].header("If-None-Match"), requests[1].header("If-None-Match"));
    EXPECT_EQ(requests[i].status, 304);
  }
  size_t changed = 0;
  for (size_t i = 3; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].header("If-None-Match"), "");
    if (requests[i].status == 200) ++changed;
  }
  EXPECT_EQ(changed, 3u);
  EXPECT_EQ(base::UserDefaults::standardUserDefaults()->stringForKey("lt_config_etag"),
            backend->configEtag());

  // Analytics hits go to the device's back end, never to the library's
  // built-in collector.
  EXPECT_EQ(ANATrackerState::defaultHttpDispatchUrl(), backend->baseURL() + "/collect");
  EXPECT_EQ(ANATrackerState::defaultHttpsDispatchUrl(), backend->baseURL() + "/collect");

  // In the final the album on stage was bought from the live show and the
  // purchase posted on both networks.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "socialRequest POST " + backend->baseURL() +
                          "/twitter/1.1/statuses/update.json"),
            log.end())
      << ::testing::PrintToString(log);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "openURL https://music.lumina.example/album/salt-and-silver"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "socialRequest POST " + backend->baseURL() + "/graph/me/feed"),
            log.end())
      << ::testing::PrintToString(log);
  auto wall = backend->requestsFor("/graph/me/feed");
  EXPECT_TRUE(std::any_of(wall.begin(), wall.end(),
                          [](const auto& r) { return r.method == "POST" && r.status == 200; }));

  // The qualifiers were on the screen as it was taken for "live-results".
  const std::size_t shot = screenshotAction("live-results");
  ASSERT_LT(shot, qualifiers.size());
  EXPECT_TRUE(qualifiers[shot]);

  expectThePullReloadsTheBoard(results);

  // The shop was opened and loaded its songs.
  ASSERT_EQ(backend->requestsFor("/api/v1/musicshop").size(), 1u);
  EXPECT_EQ(backend->requestsFor("/api/v1/musicshop")[0].status, 200);

  for (const char* name : {"after-push.png", "back-again.png", "music-shop.png",
                           "music-shop-share-question.png"})
    EXPECT_TRUE(fs::exists(fs::path(runner.outputDir()) / name)) << name;
  std::ifstream png(fs::path(runner.outputDir()) / "first-screen.png", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(png)), {});
  auto image = gfx::Image::withData(base::Data(bytes.begin(), bytes.end()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 960);

  expectTheReadmePicturesOf("phone", runner.outputDir());
}

// The same script on the tablet, which has no vote buttons: it follows the
// first semi-final to its qualifiers too, and the final's scoreboard takes
// the pull as on the phone.
TEST_F(SampleRunTest, OnTheTabletTheSampleScriptShowsTheQualifiers) {
  app::DeviceRunner runner(sampleOptions(base::Idiom::Tablet), KVTMain);
  std::vector<ResultsSeen> results;
  std::vector<bool> qualifiers;
  runner.setAfterAction([&] {
    results.push_back(resultsNow(runner));
    qualifiers.push_back(qualifiersShown());
  });
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  const std::size_t shot = screenshotAction("live-results");
  ASSERT_LT(shot, qualifiers.size());
  EXPECT_TRUE(qualifiers[shot]);
  EXPECT_GT(apptest::colours(fs::path(runner.outputDir()) / "live-results.png"), 8u);
  expectThePullReloadsTheBoard(results);

  expectTheReadmePicturesOf("tablet", runner.outputDir());
}

// Every picture the README shows is one the sample runs above check: a
// screenshot the sample script takes, on a phone or a tablet.
TEST_F(SampleRunTest, EveryReadmePictureIsAScreenshotOfTheSampleScript) {
  const auto links = readme::pictureLinks(readmeText());
  ASSERT_FALSE(links.empty());
  const auto actions = sampleActions();
  for (const auto& link : links) {
    auto picture = readme::pictureOf(link);
    if (!picture) {
      ADD_FAILURE() << picture.error();
      continue;
    }
    EXPECT_NE(std::find(actions.begin(), actions.end(), "screenshot " + picture->screenshot),
              actions.end())
        << link << ": the sample script takes no screenshot " << picture->screenshot;
  }
}

// A link names its screenshot and device, and nothing outside the folder.
TEST_F(SampleRunTest, AReadmePictureNamesAScreenshotAndADevice) {
  EXPECT_EQ(
      readme::pictureLinks("![a](docs/screenshots/a-phone.png) [b](docs/screenshots/b.png)\n"
                           "see docs/screenshots/c-phone.png ![a](docs/screenshots/a-phone.png)"),
      (std::vector<std::string>{"docs/screenshots/a-phone.png", "docs/screenshots/b.png"}));
  struct Case {
    std::string link, screenshot, device;
    int shrink;
  };
  for (const Case& c : std::vector<Case>{
           {"docs/screenshots/live-vote-phone.png", "live-vote", "phone", 2},
           {"docs/screenshots/final_board-later-tablet.png", "final_board-later", "tablet", 4},
       }) {
    auto picture = readme::pictureOf(c.link);
    ASSERT_TRUE(picture) << c.link;
    EXPECT_EQ(picture->screenshot, c.screenshot);
    EXPECT_EQ(picture->device, c.device);
    EXPECT_EQ(picture->shrink, c.shrink);
  }
  for (const char* link :
       {"docs/screenshots/live-vote.png", "docs/screenshots/live-vote-watch.png",
        "docs/screenshots/-phone.png", "docs/screenshots/../../live-vote-phone.png",
        "docs/screenshots/sub/live-vote-phone.png", "docs/screenshots/live-vote-phone.jpg",
        "docs/live-vote-phone.png"})
    EXPECT_FALSE(readme::pictureOf(link)) << link;
}

// A picture's pixel is the mean of the screenshot's square it stands for,
// channel by channel; a screenshot the square does not tile is refused.
TEST_F(SampleRunTest, AReadmePictureIsTheMeanOfTheScreenshotsSquares) {
  auto bitmap = gfx::Bitmap::create(4, 2);
  ASSERT_TRUE(bitmap);
  const std::uint32_t left[4] = {0xff000000, 0xffff0000, 0xff00ff00, 0xff0000ff};
  for (int i = 0; i < 4; ++i) bitmap->row(i / 2)[i % 2] = left[i];
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) bitmap->row(y)[x] = 0x80402010;  // half covered
  auto image = gfx::Image::withBitmap(std::move(bitmap));
  auto half = readme::shrunk(*image, 2);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->pixelWidth(), 2);
  ASSERT_EQ(half->pixelHeight(), 1);
  EXPECT_EQ(half->bitmap()->row(0)[0], 0xff404040u);
  EXPECT_EQ(half->bitmap()->row(0)[1], 0x80402010u);
  EXPECT_FALSE(readme::shrunk(*image, 4));
  EXPECT_FALSE(readme::shrunk(*image, 3));
}

TEST_F(SampleRunTest, ALaterLaunchAsksWithTheStoredEtagAndKeepsTheStoredConfiguration) {
  // The back end dates its shows from the day it starts on: the device's
  // first day, as the embedded one does.
  rl::setCurrentClock(std::make_shared<rl::ManualClock>());
  auto backend = backend::SampleBackend::start({});
  rl::setCurrentClock(nullptr);
  ASSERT_TRUE(backend);
  for (int launch = 0; launch < 2; ++launch) {
    auto o = sampleOptions();
    o.backendURL = backend->baseURL();
    app::DeviceRunner runner(o, KVTMain);
    std::ostringstream out, err;
    ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
    ui::Application::resetSharedApplication();
  }
  // As many requests each run (see above); the second run's first one
  // already carries the ETag the first run stored (the last show's).
  auto requests = backend->requestsFor("/api/v1/config/base");
  ASSERT_EQ(requests.size() % 2, 0u);
  const size_t second = requests.size() / 2;
  EXPECT_EQ(requests[0].status, 200);
  EXPECT_EQ(requests[0].header("If-None-Match"), "");
  EXPECT_NE(requests[second].header("If-None-Match"), "");
  EXPECT_NE(requests[second].header("If-None-Match"), requests[1].header("If-None-Match"));
}

}  // namespace
