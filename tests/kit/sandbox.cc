/*
 * Saves the process's device settings, installs test defaults and a reachability source tied to
 * the sandbox's own flag, and restores all of it on destruction. Undos registered with `step` run
 * in reverse before the base state is put back.
 */
#include "tests/kit/sandbox.h"

#include <optional>

#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"

namespace kit {

// saved_ holds the settings in force before any change; the destructor puts exactly these back,
// which also discards later changeDevice calls.
Sandbox::Sandbox(Options options) : saved_(*base::device()) {
  base::DeviceSettings d = saved_;
  d.sandboxRoot = (dir() / "sandbox").string();
  d.deviceDirectory = (dir() / "device").string();
  d.bundlePath = options.bundle ? (sourceDir() / "resources").string() : std::string();
  d.languages = {"en"};
  d.region = "US";
  d.timeZone = "UTC";
  d.offline = false;
  if (!options.backendURL.empty()) d.backendURL = options.backendURL;
  base::setDevice(d);
  base::Sandbox::createDirectories();
  base::UserDefaults::resetStandardUserDefaults();
  base::NotificationCenter::resetDefaultCenter();
  // The lambda captures this; the destructor clears the source before the object goes, and the
  // flag is atomic so it can be switched and read from different threads.
  net::setReachabilitySource([this](const net::ReachabilityTarget&) {
    return std::optional<std::uint32_t>(reachable_ ? net::kReachabilityReachable : 0u);
  });
}

Sandbox::~Sandbox() {
  // Work the test left queued may still touch what the steps take down.
  rl::RunLoop::main().runUntilIdle();
  // In reverse, so each step is undone before the steps added ahead of it; empty undos are
  // skipped.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
    if (*it) (*it)();
  net::setReachabilitySource({});
  base::UserDefaults::resetStandardUserDefaults();
  base::NotificationCenter::resetDefaultCenter();
  // Restored last, after the undos and resets that may still use the test's device settings.
  base::setDevice(saved_);
}

void Sandbox::step(const std::function<void()>& reset, std::function<void()> undo) {
  if (reset) reset();
  // The undo is recorded only after reset returns, whether or not reset was empty; if reset
  // throws, nothing is recorded.
  undo_.push_back(std::move(undo));
}

void Sandbox::changeDevice(const std::function<void(base::DeviceSettings&)>& change) {
  // Starts from the current settings, not saved_, so successive changes accumulate.
  base::DeviceSettings d = *base::device();
  change(d);
  base::setDevice(d);
}

void Sandbox::setPad(bool pad) {
  changeDevice([pad](base::DeviceSettings& d) {
    d.idiom = pad ? base::Idiom::Tablet : base::Idiom::Phone;
  });
}

}  // namespace kit
