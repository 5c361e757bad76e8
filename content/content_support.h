#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"

// Helpers many of the content screens' files use. A file names the ones it
// needs in its unnamed namespace (`using content_support::lookup;`): a unity
// batch of several such files then holds one definition, not a clash.
namespace content_support {

// The progress overlay's mask that blocks touches behind a black veil.
inline constexpr std::uint32_t kOverlayMaskBlack = 3;
// The contest's accent colour of titles and links.
inline const gfx::Color kTurquoise = gfx::Color::rgba(36 / 255.0, 242 / 255.0, 211 / 255.0, 1);

// The text of a key in the chosen language; the key itself when missing.
std::string lookup(const char* key);
// A named font, else the system font of that size.
gfx::Font fontNamed(const char* name, double size);
// A bundle image at the main screen's scale (not kept).
std::shared_ptr<gfx::Image> imageNamed(const std::string& name);
// Runs the block later on the main queue.
void onMain(std::function<void()> block);
// Whether the internet is reachable now.
bool reachable();

}  // namespace content_support
