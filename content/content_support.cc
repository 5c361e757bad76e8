/*
 * Small helpers for the content screens. A localized lookup falls back to the key itself. A named
 * font falls back to the system font at the same size. Images load at the main screen's scale,
 * blocks are posted to the main queue, and reachability counts as false when no internet
 * reachability object can be made.
 */
#include "content/content_support.h"

#include "foundation/reachability/reachability.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/device.h"
#include "shell/localization/string_localization.h"

namespace content_support {

std::string lookup(const char* key) { return languageSelectedStringForKey(key).value_or(key); }

gfx::Font fontNamed(const char* name, double size) {
  return gfx::Font::named(name, size).value_or(gfx::Font::systemFont(size));
}

std::shared_ptr<gfx::Image> imageNamed(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

void onMain(std::function<void()> block) { rl::mainQueue()->async(std::move(block)); }

bool reachable() {
  auto reachability = Reachability::reachabilityForInternetConnection();
  return reachability && reachability->isReachable();
}

}  // namespace content_support
