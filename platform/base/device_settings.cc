#include "platform/base/device_settings.h"

#include <atomic>

namespace base {

namespace {
std::shared_ptr<const DeviceSettings>& current() {
  // Never destroyed: worker threads and exit-time destructors still read it.
  static auto* settings =
      new std::shared_ptr<const DeviceSettings>(std::make_shared<DeviceSettings>());
  return *settings;
}
}  // namespace

std::shared_ptr<const DeviceSettings> device() { return std::atomic_load(&current()); }

void setDevice(DeviceSettings settings) {
  std::atomic_store(&current(), std::shared_ptr<const DeviceSettings>(
                                    std::make_shared<DeviceSettings>(std::move(settings))));
}

}  // namespace base
