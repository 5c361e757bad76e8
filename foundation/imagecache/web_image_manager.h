#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_downloader.h"
#include "foundation/imagecache/web_image_operation.h"

// Load option bits; other bits have no effect.
enum WebImageOptions : std::int32_t {
  WebImageRetryFailed = 1 << 0,          // load even if the URL failed before
  WebImageLowPriority = 1 << 1,          // the download waits while the user drags
  WebImageProgressiveDownload = 1 << 3,  // partial images while the bytes arrive
};

// image, error, cache type, finished.
using WebImageCompletedWithFinishedBlock = std::function<void(
    std::shared_ptr<gfx::Image>, std::optional<base::Error>, WebImageCacheType, bool finished)>;

// What a load hands its caller: cancelling it stops the cache step's
// follow-up and the caller's share of the download, and the caller is not
// called again. Main thread.
class WebImageCombinedOperation : public WebImageOperation {
 public:
  bool isCancelled() const { return cancelled_; }
  // Already cancelled: runs the block at once and keeps nothing.
  void setCancelBlock(std::function<void()> block);
  void cancel() override;

 private:
  bool cancelled_ = false;
  std::function<void()> cancelBlock_;
};

// The one entry for loading an image from a URL: the cache first, then a
// download, whose result is stored in the cache. Remembers URLs that
// failed. Main thread; every completion arrives there.
class WebImageManager : public std::enable_shared_from_this<WebImageManager> {
 public:
  using CacheKeyFilter = std::function<std::string(const std::string& url)>;

  static std::shared_ptr<WebImageManager> sharedManager();
  static void resetSharedManager();
  // With the shared cache and a downloader of its own.
  static std::shared_ptr<WebImageManager> create();

  const std::shared_ptr<WebImageCache>& imageCache() const { return imageCache_; }
  void setImageCache(std::shared_ptr<WebImageCache> cache) { imageCache_ = std::move(cache); }
  const std::shared_ptr<WebImageDownloader>& imageDownloader() const { return imageDownloader_; }
  void setImageDownloader(std::shared_ptr<WebImageDownloader> d) {
    imageDownloader_ = std::move(d);
  }
  void setCacheKeyFilter(CacheKeyFilter filter);
  CacheKeyFilter cacheKeyFilter() const;
  const std::vector<std::string>& failedURLs() const { return failedURLs_; }
  const std::vector<std::shared_ptr<WebImageCombinedOperation>>& runningOperations() const {
    return runningOperations_;
  }

  std::string cacheKeyForURL(const std::string& url) const;

  // Loads the image. A refused URL (empty or not a URL, no completion, or
  // failed before without WebImageRetryFailed) and a memory hit complete
  // before this returns; everything else later on the main queue.
  std::shared_ptr<WebImageCombinedOperation> downloadWithURL(
      const std::string& url, std::int32_t options, WebImageDownloaderProgressBlock progress,
      WebImageCompletedWithFinishedBlock completed);

  void cancelAll();
  bool isRunning() const { return !runningOperations_.empty(); }

 private:
  WebImageManager() = default;
  void removeRunning(const WebImageCombinedOperation* op);
  bool hasFailed(const std::string& url) const;

  std::shared_ptr<WebImageCache> imageCache_;
  std::shared_ptr<WebImageDownloader> imageDownloader_;
  mutable std::mutex filterMutex_;
  CacheKeyFilter cacheKeyFilter_;
  std::vector<std::string> failedURLs_;
  std::vector<std::shared_ptr<WebImageCombinedOperation>> runningOperations_;
};
