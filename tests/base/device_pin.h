#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/device_settings.h"
#include "tests/kit/sandbox.h"

namespace base::testing {

// The test kit's sandbox with the device's language, region and time zone
// pinned for one test.
class DevicePin : public kit::Sandbox {
 public:
  DevicePin(std::vector<std::string> languages, std::string region, std::string timeZone) {
    changeDevice([&](DeviceSettings& d) {
      d.languages = std::move(languages);
      d.region = std::move(region);
      d.timeZone = std::move(timeZone);
    });
  }
};

}  // namespace base::testing
