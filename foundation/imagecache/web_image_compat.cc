/*
 * Derives an image's scale from the name in its key, and rebuilds images with that scale while
 * keeping their orientation.
 */
#include "foundation/imagecache/web_image_compat.h"

#include "platform/base/text.h"

double WebImageScaleForKey(const std::string& key) {
  std::u16string units = base::toUTF16(key);
  // Below eight UTF-16 units there is no room for a name, "@2x." and an extension, so the scale
  // stays 1.
  if (units.size() < 8) return 1.0;
  std::u16string window = units.substr(units.size() - 8, 5);
  return window.find(u"@2x.") != std::u16string::npos ? 2.0 : 1.0;
}

std::shared_ptr<gfx::Image> WebImageFromDataScaledForKey(const std::string& key,
                                                         const std::shared_ptr<gfx::Image>& image) {
  if (!image) return nullptr;
  return gfx::Image::withImage(*image, WebImageScaleForKey(key), image->orientation());
}

std::shared_ptr<gfx::Image> WebImageFromDataScaledForKey(const std::string& key,
                                                         const base::Data& data) {
  if (data.empty()) return nullptr;
  return WebImageFromDataScaledForKey(key, gfx::Image::withData(data));
}
