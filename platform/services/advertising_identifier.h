#pragma once

#include <memory>
#include <string>

#include "platform/base/uuid.h"

namespace services {

// The device's advertising identifier service. Absent unless the service
// settings give an identifier: sharedManager() is then null, as on a system
// without the service. Any thread.
class AdvertisingIdentifierManager {
 public:
  static std::shared_ptr<AdvertisingIdentifierManager> sharedManager();

  const base::UUID& advertisingIdentifier() const { return identifier_; }
  bool isAdvertisingTrackingEnabled() const { return trackingEnabled_; }

  AdvertisingIdentifierManager(base::UUID identifier, bool trackingEnabled)
      : identifier_(identifier), trackingEnabled_(trackingEnabled) {}

 private:
  base::UUID identifier_;
  bool trackingEnabled_;
};

}  // namespace services
