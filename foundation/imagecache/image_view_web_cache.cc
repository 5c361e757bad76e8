/*
 * Binds an image view to one download from the shared image manager at a time. Each call cancels
 * the view's previous load, shows the placeholder, then records the returned operation as the
 * view's current load, so a later call or cancelCurrentImageLoad can stop it.
 */
#include "foundation/imagecache/image_view_web_cache.h"

#include "foundation/imagecache/web_cache_slots.h"

void cancelCurrentImageLoad(const std::shared_ptr<ui::ImageView>& view) {
  if (view) webcache_detail::cancelCurrentLoad(view);
}

void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                     std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
                     WebImageDownloaderProgressBlock progress, WebImageCompletedBlock completed) {
  if (!view) return;
  cancelCurrentImageLoad(view);
  view->setImage(std::move(placeholder));
  if (url.empty()) return;
  // Held weakly so a pending download never keeps a discarded view alive; once the view is gone,
  // the results are dropped.
  std::weak_ptr<ui::ImageView> weak = view;
  auto op = WebImageManager::sharedManager()->downloadWithURL(
      url, options, std::move(progress),
      [weak, completed](std::shared_ptr<gfx::Image> image, std::optional<base::Error> error,
                        WebImageCacheType cacheType, bool finished) {
        auto view = weak.lock();
        if (!view) return;
        if (image) {
          view->setImage(image);
          view->setNeedsLayout();
        }
        if (finished && completed) completed(image, error, cacheType);
      });
  webcache_detail::setCurrentLoad(view, op);
}
