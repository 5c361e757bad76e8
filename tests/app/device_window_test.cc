#include "app/device/device_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "app/device/device_runner.h"
#include "app/device/screen_capture.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/snapshot.h"
#include "tests/app/fixture_app.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/screens.h"

namespace {

// A private X server for one test; `display` stays empty when none can be
// started here.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (poll(&p, 1, 20000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display;

 private:
  pid_t pid_ = -1;
};

void click(SDL_Window* window, int x, int y) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

// Inside the application's loop: a frame, a click on "Menu", a frame.
void clickMenu(app::DeviceRunner& runner, app::DeviceWindow& window) {
  window.present();
  auto frame = window.windowContents();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixelWidth(), 640);
  EXPECT_EQ(frame->pixelHeight(), 960);
  EXPECT_EQ(frame->bitmap()->row(900)[10], 0xFFFFFFFFu);

  // The "Menu" entry spans points 60..260 x 40..84: a click in window
  // pixels lands on it at half the coordinates.
  click(window.sdlWindow(), 320, 124);
  window.handlePendingEvents();
  runner.settle();
  window.present();
  EXPECT_EQ(ui::DeviceLog::shared().entries("openURL"),
            std::vector<std::string>{"http://example.org/menu"});

  auto after = window.windowContents();
  auto screen = app::captureScreen();
  ASSERT_TRUE(after && screen);
  EXPECT_EQ(after->bitmap()->row(900)[10], 0xFF00FF00u);
  // The window shows exactly what a screenshot shows.
  EXPECT_EQ(ui::countDifferentPixels(*after, *screen, 0), 0u);

  // Ctrl and an arrow turn the device a quarter, and back.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.mod = KMOD_LCTRL;
  key.key.keysym.sym = SDLK_RIGHT;
  window.handle(key);
  EXPECT_EQ(ui::Device::currentDevice().orientation(), ui::DeviceOrientation::LandscapeRight);
  key.key.keysym.sym = SDLK_LEFT;
  window.handle(key);
  EXPECT_EQ(ui::Device::currentDevice().orientation(), ui::DeviceOrientation::Portrait);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(window.handlePendingEvents());
  EXPECT_TRUE(window.closed());
}

// A device window on a display of its own (the test is skipped where no X
// server can be started), with the test kit's sandbox.
class DeviceWindowOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display.empty()) GTEST_SKIP() << "no X server can be started here (Xvfb)";
    setenv("DISPLAY", server_.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(kit::resetScreens(sandbox_));
  }
  // A run on the manual clock, with folders of the test's own.
  app::DeviceOptions options(base::Idiom idiom = base::Idiom::Phone) const {
    app::DeviceOptions o;
    o.manualClock = true;
    o.idiom = idiom;
    o.sandboxDir = (dir_.path() / "sandbox").string();
    o.screenshotsDir = (dir_.path() / "out").string();
    return o;
  }

  Xvfb server_;
  kit::Sandbox sandbox_;
  kit::TempDir dir_;  // the run's own folders
};

TEST_F(DeviceWindowOnDisplay, AClickOnAMenuEntryReachesTheApplicationAndTheFrameShowsIt) {
  app::DeviceRunner runner(options(), [](int, char**) {
    return apptest::runFixtureApplication(std::make_shared<apptest::FixtureApp>());
  });
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  auto opened = app::DeviceWindow::open();
  ASSERT_TRUE(opened) << opened.error();
  auto window = std::move(*opened);
  EXPECT_EQ(window->scale(), 2.0);
  auto started = runner.runApplication([&] { clickMenu(runner, *window); });
  ASSERT_TRUE(started) << started.error().message;
  window.reset();
}

// A tablet on a display smaller than its screen, left alone for two seconds.
TEST_F(DeviceWindowOnDisplay, ATabletFitsTheDisplayAndAnIdleWindowDrawsNothing) {
  auto fixture = std::make_shared<apptest::FixtureApp>();
  app::DeviceRunner runner(options(base::Idiom::Tablet), [fixture](int, char**) {
    return apptest::runFixtureApplication(fixture);
  });
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  auto opened = app::DeviceWindow::open();
  ASSERT_TRUE(opened) << opened.error();
  auto window = std::move(*opened);
  // 1536 x 2048 pixels on a 1280 x 1024 display: shown at half that.
  EXPECT_EQ(window->scale(), 1.0);
  int w = 0, h = 0;
  SDL_GetWindowSize(window->sdlWindow(), &w, &h);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 1024);
  long settledAt = -1, drawn = -1;
  auto started = runner.runApplication([&] {
    // The launch's request is answered first: its answer is
    // work that may come in any second on a busy machine.
    ASSERT_TRUE(
        rl::RunLoop::main().runUntil([&] { return fixture->loads + fixture->failures > 0; }, 60));
    window->present();
    auto frame = window->windowContents();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bitmap()->width(), 768);
    EXPECT_EQ(frame->bitmap()->height(), 1024);
    // Counted from outside: once the launch's frames have
    // stopped (no new frame for a second; a busy machine may
    // take longer), two idle seconds.
    std::thread watcher([&] {
      using namespace std::chrono_literals;
      long seen = window->framesPresented();
      auto quietSince = std::chrono::steady_clock::now();
      auto giveUp = quietSince + 60s;
      while (std::chrono::steady_clock::now() - quietSince < 1s &&
             std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(50ms);
        if (long now = window->framesPresented(); now != seen) {
          seen = now;
          quietSince = std::chrono::steady_clock::now();
        }
      }
      settledAt = window->framesPresented();
      std::this_thread::sleep_for(2s);
      drawn = window->framesPresented() - settledAt;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    window->runUntilClosed();
    watcher.join();
  });
  ASSERT_TRUE(started) << started.error().message;
  // A window drawing 30 frames a second would draw about 60 in those two
  // seconds (a sanitized build on a busy machine still about 10); an idle
  // one draws for the status bar's new minute and for the display's own
  // window events, if any come.
  EXPECT_GE(settledAt, 1);
  EXPECT_GE(drawn, 0);
  EXPECT_LE(drawn, 2);
  window.reset();
}

}  // namespace

namespace {

TEST(DeviceWindow, WithoutADisplayTheRunEndsWithAClearMessage) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
  kit::TempDir dir;
  app::DeviceOptions o;
  o.window = true;
  o.sandboxDir = (dir.path() / "sandbox").string();
  o.screenshotsDir = (dir.path() / "out").string();
  bool entered = false;
  app::DeviceRunner runner(o, [&](int, char**) {
    entered = true;
    return 0;
  });
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitWindow);
  EXPECT_NE(err.str().find("the window cannot be opened: no display"), std::string::npos)
      << err.str();
  EXPECT_FALSE(entered);
}

}  // namespace
