#pragma once

#include <memory>
#include <string>

#include "platform/gfx/image.h"

namespace widgets {

// The overlay's 28 x 28 point status images, drawn in code so that the
// bundle's copies can be made (and remade) from here.
std::shared_ptr<gfx::Image> drawProgressOverlaySuccessImage(double scale);
std::shared_ptr<gfx::Image> drawProgressOverlayErrorImage(double scale);

// Writes "success.png", "success@2x.png", "error.png" and "error@2x.png" into
// a folder (which must exist); false when a file cannot be written.
bool writeProgressOverlayImages(const std::string& folder);

}  // namespace widgets
