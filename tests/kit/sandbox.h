#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/value.h"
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
    // false: the process's notification centre stays, with the observers
    // that code made once a process (the log's termination flush).
    bool freshNotificationCenter = true;
  };

  Sandbox() : Sandbox(Options{}) {}
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Runs `reset` now and `undo` when the sandbox goes (either may be empty).
  void step(const std::function<void()>& reset, std::function<void()> undo);

  const std::filesystem::path& dir() const { return dir_.path(); }
  void setReachable(bool reachable);
  bool reachable() const;
  // The reachability flags every target reports from now on.
  void setReachabilityFlags(std::uint32_t flags) { reachability_ = flags; }

  // A new bundle folder in the sandbox's folder whose Info.plist holds `info`.
  std::filesystem::path makeBundle(const base::Dictionary& info);
  // Makes the folder the device's application bundle.
  static void useBundle(const std::filesystem::path& path);

  // Changes the current device settings (put back with the rest).
  static void changeDevice(const std::function<void(base::DeviceSettings&)>& change);
  static void setPad(bool pad);

 private:
  TempDir dir_;
  base::DeviceSettings saved_;
  std::atomic<std::uint32_t> reachability_;
  std::vector<std::function<void()>> undo_;
  int bundles_ = 0;
  bool freshCenter_;
};

}  // namespace kit
