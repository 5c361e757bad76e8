#pragma once

#include <cairo.h>

#include <memory>

#include "platform/gfx/image.h"

namespace gfx::internal {

// A cairo surface over the bitmap's pixels (not owning them); destroy it
// before the bitmap goes. With `opaque` (for pixels all known opaque) it
// reads them as having no alpha, so that cairo copies them rather than
// blending them (what shows is the same).
cairo_surface_t* surfaceFor(const Bitmap& bitmap, bool opaque = false);
// A surface that keeps the bitmap alive for as long as cairo holds it.
cairo_surface_t* retainedSurface(std::shared_ptr<const Bitmap> bitmap, bool opaque = false);
// Maps bitmap pixel coordinates to the upright (oriented) image's pixels.
cairo_matrix_t orientationMatrix(ImageOrientation o, double width, double height);
// The pixels with the orientation applied (the bitmap itself when Up).
std::shared_ptr<const Bitmap> orientedBitmap(const Image& image);

}  // namespace gfx::internal
