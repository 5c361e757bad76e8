#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/gfx/image.h"
#include "platform/ui/types.h"

namespace ui {

// Renders a view tree (after laying it out) into an image of the view's
// bounds: backgrounds, borders, corner radii, shadows, images, text, custom
// drawing, clipping, alpha and transforms, with the animated values of now.
// A scale of 0 means the main screen's. Null for an empty view. Main thread.
std::shared_ptr<gfx::Image> snapshotView(View& view, double scale = 0);
std::optional<base::Data> snapshotPNG(View& view, double scale = 0);
// Writes the PNG; false on failure.
bool writeSnapshot(View& view, const std::string& path, double scale = 0);

// Pixels of two images that differ by more than `tolerance` (0..255) in any
// channel; every pixel when the sizes differ.
size_t countDifferentPixels(const gfx::Image& a, const gfx::Image& b, int tolerance);

}  // namespace ui
