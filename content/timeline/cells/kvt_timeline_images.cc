#include "content/timeline/cells/kvt_timeline_images.h"

#include <map>
#include <tuple>
#include <utility>

#include "platform/base/device_settings.h"
#include "platform/ui/device.h"

std::shared_ptr<gfx::Image> KVTTimelineImageNamed(const std::string& name) {
  // Kept by bundle too, a missing image as well: the bundle does not change
  // under a running application, but tests switch bundles.
  using Key = std::tuple<std::string, std::string, double>;
  static auto* cache = new std::map<Key, std::shared_ptr<gfx::Image>>;
  const double scale = ui::Screen::mainScreen().scale();
  Key key(base::device()->bundlePath, name, scale);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  auto image = gfx::Image::named(name, scale);
  cache->emplace(std::move(key), image);
  return image;
}
