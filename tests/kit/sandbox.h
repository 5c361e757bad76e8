#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "tests/kit/temp_dir.h"

namespace kit {

// The process's global state, reset for one test and put back after it: the
// device (a sandbox and device folder of its own, the source tree's bundle,
// English in the US on UTC, online), fresh user defaults and notification
// centre, and a network whose reachability the test switches. Layers above
// add their own resets with `step`, undone in reverse order before these.
class Sandbox {
 public:
  struct Options {
    std::string backendURL;  // empty: the device's default
    bool bundle = true;      // false: no application bundle
  };

  Sandbox() : Sandbox(Options{}) {}
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Runs `reset` now and `undo` when the sandbox goes (either may be empty).
  void step(const std::function<void()>& reset, std::function<void()> undo);

  const std::filesystem::path& dir() const { return dir_.path(); }
  void setReachable(bool reachable) { reachable_ = reachable; }
  bool reachable() const { return reachable_; }

  // Changes the current device settings (put back with the rest).
  static void changeDevice(const std::function<void(base::DeviceSettings&)>& change);
  static void setPad(bool pad);

 private:
  TempDir dir_;
  base::DeviceSettings saved_;
  std::atomic<bool> reachable_{true};
  std::vector<std::function<void()>> undo_;
};

}  // namespace kit
