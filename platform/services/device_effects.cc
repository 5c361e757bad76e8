/*
 * Forwards each line, category and text, to the shared device log.
 */
#include "platform/services/device_effects.h"

#include "platform/ui/device_log.h"

namespace services {

void logEffect(const char* category, const std::string& text) {
  ui::DeviceLog::shared().append(category, text);
}

}  // namespace services
