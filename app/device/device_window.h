#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/base/expected.h"
#include "platform/gfx/image.h"
#include "platform/ui/device_input.h"

union SDL_Event;
struct SDL_Window;

namespace app {

// The device's screen in a window on this machine: the screen's point size
// times its scale, drawn by the same capture as the screenshots. Mouse
// presses, drags and releases become touches at the point under the
// pointer, typed text goes to the focused field (Backspace deletes,
// Return types a new line), Ctrl+Left and Ctrl+Right turn the device a
// quarter. Main thread.
class DeviceWindow {
 public:
  // The window, or why no display can show it.
  static base::Expected<std::unique_ptr<DeviceWindow>> open();
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  // Draws the screen into the window now.
  void present();
  // Handles the events that have arrived; false once the window is closed.
  bool handlePendingEvents();
  // One event, as the window would get it.
  void handle(const SDL_Event& event);
  // Shows frames and runs the application until the window is closed: on
  // the manual clock, the clock follows the time that passes here.
  void runUntilClosed();
  bool closed() const { return closed_; }

  // The last frame drawn into the window, as read back from it.
  std::shared_ptr<gfx::Image> windowContents() const;
  SDL_Window* sdlWindow() const { return window_; }
  // Pixels per point.
  double scale() const { return scale_; }
  // Frames drawn into the window so far; may be read from any thread.
  long framesPresented() const { return framesPresented_.load(std::memory_order_relaxed); }

 private:
  DeviceWindow() = default;

  SDL_Window* window_ = nullptr;
  double scale_ = 1;
  bool closed_ = false;
  bool touching_ = false;
  std::atomic<long> framesPresented_{0};
  ui::DeviceInput input_;
};

}  // namespace app
