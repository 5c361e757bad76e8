/*
 * Builds a manager from the service settings on each call; when the settings' identifier text does
 * not parse as a UUID, the result is null instead.
 */
#include "platform/services/advertising_identifier.h"

#include "platform/services/settings.h"

namespace services {

std::shared_ptr<AdvertisingIdentifierManager> AdvertisingIdentifierManager::sharedManager() {
  auto settings = serviceSettings();
  auto uuid = base::UUID::fromString(settings->advertisingIdentifier);
  if (!uuid) return nullptr;
  return std::make_shared<AdvertisingIdentifierManager>(*uuid,
                                                        settings->advertisingTrackingEnabled);
}

}  // namespace services
