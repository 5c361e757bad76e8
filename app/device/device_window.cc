#include "app/device/device_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/device/device_turn.h"
#include "app/device/screen_capture.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

namespace app {
namespace {

// Frames per second while a person uses the window.
constexpr double kFrameInterval = 1.0 / 30.0;
// Seconds frames go on after the last input or loop work (animations).
constexpr double kAnimationTail = 0.5;
// How long an idle window waits for an event before looking at the loop
// again (work from other threads arrives there).
constexpr int kIdleWaitMs = 100;
constexpr int kMaxSourcesPerTurn = 1000;

// The libraries the video system loads keep some of their allocations (the
// message-bus connection, the window's frame buffer records) until the
// process ends, when they are unloaded: not leaks of ours.
struct SystemAllocationsKept {
#if defined(__SANITIZE_ADDRESS__)
  SystemAllocationsKept() { __lsan_disable(); }
  ~SystemAllocationsKept() { __lsan_enable(); }
#else
  SystemAllocationsKept() {}
  ~SystemAllocationsKept() {}
#endif
};

}  // namespace

base::Expected<std::unique_ptr<DeviceWindow>> DeviceWindow::open() {
  SystemAllocationsKept kept;
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
    return base::Unexpected("no display to show it on (DISPLAY is not set)");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return base::Unexpected(std::string(SDL_GetError()));
  // Without a display SDL falls back to drivers that show nothing; a person
  // asked for a window, so that is a failure unless asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(wanted && std::strcmp(wanted, driver) == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Unexpected(std::string("no display to show it on (only the ") + driver +
                            " video driver works here)");
  }
  std::unique_ptr<DeviceWindow> self(new DeviceWindow);
  auto& screen = ui::Screen::mainScreen();
  self->scale_ = screen.scale();
  double pixelWidth = screen.bounds().size.width * self->scale_;
  double pixelHeight = screen.bounds().size.height * self->scale_;
  // A screen larger than the display (the tablet's on a laptop) is shown
  // smaller, whole: a window past the display's edge hides part of it.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    double fit = std::min({1.0, usable.w / pixelWidth, usable.h / pixelHeight});
    self->scale_ *= fit;
  }
  int width = static_cast<int>(screen.bounds().size.width * self->scale_);
  int height = static_cast<int>(screen.bounds().size.height * self->scale_);
  const char* title = ui::isPad() ? "KVT (tablet)" : "KVT (phone)";
  self->window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_SHOWN);
  if (!self->window_) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Unexpected(std::move(why));
  }
  SDL_StartTextInput();
  return self;
}

DeviceWindow::~DeviceWindow() {
  if (touching_) input_.touchCancel();
  SystemAllocationsKept kept;
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

void DeviceWindow::present() {
  if (!window_ || closed_) return;
  auto image = captureScreen();
  SystemAllocationsKept kept;
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!image || !image->bitmap() || !target) return;
  const auto& bitmap = *image->bitmap();
  // The capture's pixels are 0xAARRGGBB words: the same layout as SDL's ARGB8888.
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(bitmap.data()), bitmap.width(), bitmap.height(), 32,
      bitmap.stride(), SDL_PIXELFORMAT_ARGB8888);
  if (!frame) return;
  SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
  if (frame->w == target->w && frame->h == target->h) {
    SDL_BlitSurface(frame, nullptr, target, nullptr);
  } else {
    SDL_Rect whole{0, 0, target->w, target->h};
    SDL_BlitScaled(frame, nullptr, target, &whole);
  }
  SDL_FreeSurface(frame);
  SDL_UpdateWindowSurface(window_);
  framesPresented_.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<gfx::Image> DeviceWindow::windowContents() const {
  SDL_Surface* target = window_ ? SDL_GetWindowSurface(window_) : nullptr;
  if (!target) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(target, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return nullptr;
  auto bitmap = gfx::Bitmap::create(argb->w, argb->h);
  if (bitmap) {
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y)
      std::memcpy(bitmap->row(y), static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch,
                  static_cast<size_t>(argb->w) * 4);
    SDL_UnlockSurface(argb);
  }
  SDL_FreeSurface(argb);
  return bitmap ? gfx::Image::withBitmap(bitmap, scale_) : nullptr;
}

void DeviceWindow::handle(const SDL_Event& event) {
  auto at = [&](int x, int y) { return ui::Point{x / scale_, y / scale_}; };
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) present();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && !touching_)
        touching_ = input_.touchDown({at(event.button.x, event.button.y)});
      break;
    case SDL_MOUSEMOTION:
      if (touching_) input_.touchMove({at(event.motion.x, event.motion.y)});
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT && touching_) {
        input_.touchMove({at(event.button.x, event.button.y)});
        input_.touchUp();
        touching_ = false;
      }
      break;
    case SDL_TEXTINPUT:
      input_.typeText(event.text.text);
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_BACKSPACE) input_.typeText("\b");
      if (event.key.keysym.sym == SDLK_RETURN) input_.typeText("\n");
      // Ctrl and an arrow turn the device a quarter, as a hand would.
      if ((event.key.keysym.mod & KMOD_CTRL) &&
          (event.key.keysym.sym == SDLK_LEFT || event.key.keysym.sym == SDLK_RIGHT)) {
        turnDevice(quarterTurn(ui::Device::currentDevice().orientation(),
                               event.key.keysym.sym == SDLK_RIGHT));
      }
      break;
    default:
      break;
  }
}

bool DeviceWindow::handlePendingEvents() {
  SDL_Event event;
  while (!closed_) {
    {
      SystemAllocationsKept kept;
      if (!SDL_PollEvent(&event)) break;
    }
    handle(event);
  }
  return !closed_;
}

void DeviceWindow::runUntilClosed() {
  using Wall = std::chrono::steady_clock;
  auto& loop = rl::RunLoop::main();
  auto last = Wall::now();
  // Frames are drawn while something happens (input, work of the loop) and
  // for a short while after, so animations it started are shown to their
  // end; an idle screen costs no drawing, and the loop waits for events.
  // The caller has shown the current frame.
  auto busyUntil = last;
  auto lastFrame = last - std::chrono::seconds(1);
  auto minute = [] { return static_cast<long>(rl::now().timeIntervalSince1970() / 60); };
  long shownMinute = minute();
  while (!closed_) {
    auto now = Wall::now();
    bool busy = now < busyUntil;
    int waitMs = busy ? static_cast<int>(kFrameInterval * 1000) : kIdleWaitMs;
    SDL_Event event;
    bool got;
    {
      SystemAllocationsKept kept;
      got = SDL_WaitEventTimeout(&event, waitMs);
    }
    // Input may change the screen; window events (shown, exposed, focus)
    // draw what they need themselves.
    auto isInput = [](const SDL_Event& e) {
      return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
             e.type == SDL_MOUSEMOTION || e.type == SDL_TEXTINPUT || e.type == SDL_KEYDOWN;
    };
    bool active = got && isInput(event);
    if (got) handle(event);
    SDL_Event more;
    while (!closed_) {
      {
        SystemAllocationsKept kept;
        if (!SDL_PollEvent(&more)) break;
      }
      active = active || isInput(more);
      handle(more);
    }
    if (closed_) break;
    now = Wall::now();
    double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    // The manual clock moves with the person's time, so animations end.
    if (auto clock = rl::currentClock(); clock->isManual())
      static_cast<rl::ManualClock*>(clock.get())->advance(elapsed);
    // Everything due now, one source at a time, noting whether any ran.
    auto mode = loop.drivingMode();
    for (int i = 0; i < kMaxSourcesPerTurn && loop.runMode(mode, rl::now()); ++i) active = true;
    if (active)
      busyUntil = now + std::chrono::duration_cast<Wall::duration>(
                            std::chrono::duration<double>(kAnimationTail));
    // The status bar shows the time: a new minute is a change too.
    bool newMinute = minute() != shownMinute;
    bool frameDue = std::chrono::duration<double>(now - lastFrame).count() >= kFrameInterval;
    if ((now < busyUntil && frameDue) || newMinute) {
      present();
      lastFrame = now;
      shownMinute = minute();
    }
  }
}

}  // namespace app
