#include "platform/services/settings.h"

#include <atomic>

namespace services {

namespace {
std::shared_ptr<const ServiceSettings>& current() {
  // Never destroyed: worker threads and exit-time destructors still read it.
  static auto* settings =
      new std::shared_ptr<const ServiceSettings>(std::make_shared<ServiceSettings>());
  return *settings;
}
}  // namespace

std::shared_ptr<const ServiceSettings> serviceSettings() { return std::atomic_load(&current()); }

void setServiceSettings(ServiceSettings settings) {
  std::atomic_store(&current(), std::shared_ptr<const ServiceSettings>(
                                    std::make_shared<ServiceSettings>(std::move(settings))));
}

}  // namespace services
