/*
 * Loads images in two steps: a cache query by key, then, on a miss, a download whose finished
 * image is stored under that key. Each load returns a WebImageCombinedOperation, kept in
 * runningOperations_ until it finishes, whose cancel block drops this caller's share of the
 * download by URL and caller id. The callbacks hold the manager and downloader only weakly, so
 * they keep neither alive, and once an operation is cancelled every later callback for it returns
 * early. URLs whose downloads failed are recorded and refused on later loads unless
 * WebImageRetryFailed is set.
 */
#include "foundation/imagecache/web_image_manager.h"

#include <algorithm>

#include "platform/base/url.h"
#include "platform/net/url_error.h"

namespace {

// Guards only the shared-manager slot, so concurrent first calls create one manager.
std::mutex managerMutex;
// Never destroyed: its destructor would run at exit after the notification
// centre and queues it talks to.
std::shared_ptr<WebImageManager>& managerSlot() {
  static auto* slot = new std::shared_ptr<WebImageManager>();
  return *slot;
}

// Keeps only the bits the downloader knows; e.g. WebImageRetryFailed|WebImageLowPriority (3) maps
// to WebImageDownloaderLowPriority (1), since retrying is decided here.
std::int32_t downloaderOptions(std::int32_t options) {
  std::int32_t mapped = 0;
  if (options & WebImageLowPriority) mapped |= WebImageDownloaderLowPriority;
  if (options & WebImageProgressiveDownload) mapped |= WebImageDownloaderProgressiveDownload;
  return mapped;
}

}  // namespace

void WebImageCombinedOperation::setCancelBlock(std::function<void()> block) {
  // A block set after cancel() still runs, so a download registered late is dropped at once.
  if (cancelled_) {
    if (block) block();
    return;
  }
  cancelBlock_ = std::move(block);
}

void WebImageCombinedOperation::cancel() {
  cancelled_ = true;
  // Clearing the block before running it means it runs at most once, however often cancel() is
  // called.
  if (auto block = std::exchange(cancelBlock_, nullptr)) block();
}

std::shared_ptr<WebImageManager> WebImageManager::sharedManager() {
  std::lock_guard lock(managerMutex);
  if (!managerSlot()) managerSlot() = create();
  return managerSlot();
}

void WebImageManager::resetSharedManager() {
  std::lock_guard lock(managerMutex);
  // Holders of the old manager keep it; the next sharedManager() call creates a fresh one.
  managerSlot() = nullptr;
}

std::shared_ptr<WebImageManager> WebImageManager::create() {
  std::shared_ptr<WebImageManager> manager(new WebImageManager());
  manager->imageCache_ = WebImageCache::sharedImageCache();
  manager->imageDownloader_ = WebImageDownloader::create();
  return manager;
}

void WebImageManager::setCacheKeyFilter(CacheKeyFilter filter) {
  std::lock_guard lock(filterMutex_);
  cacheKeyFilter_ = std::move(filter);
}

WebImageManager::CacheKeyFilter WebImageManager::cacheKeyFilter() const {
  std::lock_guard lock(filterMutex_);
  return cacheKeyFilter_;
}

std::string WebImageManager::cacheKeyForURL(const std::string& url) const {
  if (auto filter = cacheKeyFilter()) return filter(url);
  auto parsed = base::URL::fromString(url);
  // With no filter, the key is the normalised URL text, or the input unchanged when it does not
  // parse.
  return parsed ? parsed->absoluteString() : url;
}

bool WebImageManager::hasFailed(const std::string& url) const {
  return std::find(failedURLs_.begin(), failedURLs_.end(), url) != failedURLs_.end();
}

// Matches by pointer identity; finding nothing, as after cancelAll(), is a no-op.
void WebImageManager::removeRunning(const WebImageCombinedOperation* op) {
  auto it = std::find_if(runningOperations_.begin(), runningOperations_.end(),
                         [op](const auto& o) { return o.get() == op; });
  if (it != runningOperations_.end()) runningOperations_.erase(it);
}

std::shared_ptr<WebImageCombinedOperation> WebImageManager::downloadWithURL(
    const std::string& urlText, std::int32_t options, WebImageDownloaderProgressBlock progress,
    WebImageCompletedWithFinishedBlock completed) {
  auto op = std::make_shared<WebImageCombinedOperation>();
  auto parsed = base::URL::fromString(urlText);
  // Unparsable text becomes empty and is refused just below.
  std::string url = parsed ? parsed->absoluteString() : std::string();
  if (url.empty() || !completed || (!(options & WebImageRetryFailed) && hasFailed(url))) {
    if (completed) completed(nullptr, std::nullopt, WebImageCacheTypeNone, false);
    return op;
  }
  // Registered before the cache query so cancelAll() can reach it while the query is pending.
  runningOperations_.push_back(op);
  std::string key = cacheKeyForURL(url);
  std::weak_ptr<WebImageManager> weak = weak_from_this();
  std::weak_ptr<WebImageDownloader> weakDownloader = imageDownloader_;
  std::shared_ptr<WebImageCache> cache = imageCache_;
  cache->queryDiskCacheForKey(
      key, [=](std::shared_ptr<gfx::Image> image, WebImageCacheType cacheType) {
        if (op->isCancelled()) return;
        auto self = weak.lock();
        if (image) {
          // A cache hit reports finished true and skips the download entirely.
          completed(image, std::nullopt, cacheType, true);
          if (self) self->removeRunning(op.get());
          return;
        }
        auto downloader = weakDownloader.lock();
        if (!downloader) return;
        // A caller that cancelled hears nothing more, not even progress.
        WebImageDownloaderProgressBlock relayProgress;
        if (progress)
          relayProgress = [op, progress](std::int64_t received, std::int64_t expected) {
            if (!op->isCancelled()) progress(received, expected);
          };
        // Filled by downloadImageWithURL through the pointer, then copied into the cancel block so
        // only this caller's share is dropped.
        std::uint64_t callerId = 0;
        downloader->downloadImageWithURL(
            url, downloaderOptions(options), std::move(relayProgress),
            [=](std::shared_ptr<gfx::Image> downloaded, std::shared_ptr<const base::Data> data,
                std::optional<base::Error> error, bool finished) {
              if (op->isCancelled()) return;
              completed(downloaded, error, WebImageCacheTypeNone, finished);
              auto self = weak.lock();
              if (!self) return;
              // Being offline is not recorded, since the same URL may load later; any other error
              // makes later loads without WebImageRetryFailed be refused.
              if (error && error->code() != net::kURLErrorNotConnectedToInternet)
                self->failedURLs_.push_back(url);
              // Only complete, error-free images are stored; progressive partials arrive with
              // finished false.
              if (!error && downloaded && finished)
                cache->storeImage(
                    downloaded, data ? std::optional<base::Data>(*data) : std::nullopt, key, true);
              // Partial deliveries keep the operation running until the final one.
              if (finished) self->removeRunning(op.get());
            },
            &callerId);
        op->setCancelBlock([weakDownloader, url, callerId] {
          if (auto d = weakDownloader.lock()) d->cancelCaller(url, callerId);
        });
      });
  return op;
}

void WebImageManager::cancelAll() {
  // The list is emptied before cancel blocks run; clear() makes the moved-from vector surely
  // empty.
  auto running = std::move(runningOperations_);
  runningOperations_.clear();
  for (auto& op : running) op->cancel();
}
