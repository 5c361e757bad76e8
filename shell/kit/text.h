#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/image.h"

// What the screens of shell/, content/ and liveshow/ show, found one way.
namespace screen_kit {

// The text of `key` in the language the user chose; the key itself when no
// table has it. Any thread.
std::string localizedText(std::string_view key);

// A bundle image at the main screen's scale, or null. Main thread.
std::shared_ptr<gfx::Image> image(const std::string& name);

}  // namespace screen_kit
