#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/imagecache/web_image_manager.h"
#include "platform/ui/image_view.h"

// Loading an image view's image from a URL through the shared image
// manager, with a placeholder meanwhile. A new load of a view cancels its
// previous one, whose image then never reaches the view. The view is held
// weakly. Main thread.

// image, error, cache type.
using WebImageCompletedBlock =
    std::function<void(std::shared_ptr<gfx::Image>, std::optional<base::Error>, WebImageCacheType)>;

// Cancels the current load, shows the placeholder, and with a URL loads it:
// each image that arrives (partial ones too) becomes the view's image; the
// completion runs once the load has finished. Without a URL nothing more
// happens, and a refused URL leaves the placeholder without a completion.
void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                     std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
                     WebImageDownloaderProgressBlock progress, WebImageCompletedBlock completed);

inline void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                            std::shared_ptr<gfx::Image> placeholder = nullptr,
                            std::int32_t options = 0) {
  setImageWithURL(view, url, std::move(placeholder), options, nullptr, nullptr);
}
inline void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                            WebImageCompletedBlock completed) {
  setImageWithURL(view, url, nullptr, 0, nullptr, std::move(completed));
}
inline void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                            std::shared_ptr<gfx::Image> placeholder,
                            WebImageCompletedBlock completed) {
  setImageWithURL(view, url, std::move(placeholder), 0, nullptr, std::move(completed));
}
inline void setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                            std::shared_ptr<gfx::Image> placeholder, std::int32_t options,
                            WebImageCompletedBlock completed) {
  setImageWithURL(view, url, std::move(placeholder), options, nullptr, std::move(completed));
}

void cancelCurrentImageLoad(const std::shared_ptr<ui::ImageView>& view);
