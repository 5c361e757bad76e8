/*
 * Looks up localized text, returning the key itself when no text is found, and loads bundle images
 * at the main screen's scale.
 */
#include "shell/kit/text.h"

#include "platform/ui/device.h"
#include "shell/localization/string_localization.h"

namespace screen_kit {

std::string localizedText(std::string_view key) {
  return languageSelectedStringForKey(key).value_or(std::string(key));
}

std::shared_ptr<gfx::Image> image(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

}  // namespace screen_kit
