/*
 * Forces an image to be decoded ahead of drawing; a null image stays null.
 */
#include "foundation/imagecache/image_force_decode.h"

std::shared_ptr<gfx::Image> decodedImageWithImage(const std::shared_ptr<gfx::Image>& image) {
  if (!image) return nullptr;
  return gfx::decodedImage(image);
}
