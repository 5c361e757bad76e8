/*
 * Loads a URL image into a button for one control state. Both public entry points share load and
 * differ only in the setter, which puts either an image or a background image on the button.
 * cancelCurrentImageLoad stops whatever load was recorded for the button.
 */
#include "foundation/imagecache/button_web_cache.h"

#include "foundation/imagecache/web_cache_slots.h"

namespace {

using Setter = void (*)(ui::Button&, std::shared_ptr<gfx::Image>, unsigned);

// A null button is ignored. The previous load is cancelled first, then the placeholder, null
// included, is set for the state; an empty URL stops there with no download.
void load(const std::shared_ptr<ui::Button>& button, const std::string& url, unsigned state,
          std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
          WebImageCompletedBlock completed, Setter set) {
  if (!button) return;
  cancelCurrentImageLoad(button);
  set(*button, std::move(placeholder), state);
  if (url.empty()) return;
  std::weak_ptr<ui::Button> weak = button;
  auto op = WebImageManager::sharedManager()->downloadWithURL(
      url, options, nullptr,
      [weak, completed, state, set](std::shared_ptr<gfx::Image> image,
                                    std::optional<base::Error> error, WebImageCacheType cacheType,
                                    bool finished) {
        auto button = weak.lock();
        if (!button) return;
        // Every image the manager reports is shown, finished or not; completed runs only on the
        // finished call, and only if one was given.
        if (image) set(*button, image, state);
        if (finished && completed) completed(image, error, cacheType);
      });
  // Recorded so that the next load or cancelCurrentImageLoad on this button can cancel it.
  webcache_detail::setCurrentLoad(button, op);
}

}  // namespace

void cancelCurrentImageLoad(const std::shared_ptr<ui::Button>& button) {
  if (button) webcache_detail::cancelCurrentLoad(button);
}

void setImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                     unsigned state, std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
                     WebImageCompletedBlock completed) {
  // A lambda with no captures converts to the Setter function pointer.
  load(button, url, state, std::move(placeholder), options, std::move(completed),
       [](ui::Button& b, std::shared_ptr<gfx::Image> image, unsigned s) {
         b.setImage(std::move(image), s);
       });
}

void setBackgroundImageWithURL(const std::shared_ptr<ui::Button>& button, const std::string& url,
                               unsigned state, std::shared_ptr<gfx::Image> placeholder,
                               std::int32_t options, WebImageCompletedBlock completed) {
  load(button, url, state, std::move(placeholder), options, std::move(completed),
       [](ui::Button& b, std::shared_ptr<gfx::Image> image, unsigned s) {
         b.setBackgroundImage(std::move(image), s);
       });
}
