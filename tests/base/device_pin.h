#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/device_settings.h"

namespace base::testing {

// Pins the device's language, region and time zone for one test and puts the
// previous settings back afterwards.
class DevicePin {
 public:
  DevicePin(std::vector<std::string> languages, std::string region, std::string timeZone)
      : saved_(*device()) {
    DeviceSettings s = saved_;
    s.languages = std::move(languages);
    s.region = std::move(region);
    s.timeZone = std::move(timeZone);
    setDevice(std::move(s));
  }
  ~DevicePin() { setDevice(saved_); }
  DevicePin(const DevicePin&) = delete;
  DevicePin& operator=(const DevicePin&) = delete;

 private:
  DeviceSettings saved_;
};

}  // namespace base::testing
