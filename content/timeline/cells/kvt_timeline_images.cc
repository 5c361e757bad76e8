#include "content/timeline/cells/kvt_timeline_images.h"

#include <map>
#include <utility>

#include "platform/ui/device.h"

std::shared_ptr<gfx::Image> KVTTimelineImageNamed(const std::string& name) {
  static auto* cache = new std::map<std::pair<std::string, double>, std::shared_ptr<gfx::Image>>;
  const double scale = ui::Screen::mainScreen().scale();
  auto key = std::make_pair(name, scale);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  auto image = gfx::Image::named(name, scale);
  // A missing image is looked up again next time (the bundle may change in tests).
  if (image) cache->emplace(std::move(key), image);
  return image;
}
