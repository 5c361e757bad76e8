/*
 * Prefetches a URL list through a manager of its own, keeping at most maxConcurrentDownloads loads
 * in flight: each finished load starts the next unrequested index, and the last one prints a
 * summary. A generation number, bumped by every new list or cancel, makes callbacks from an older
 * list return without counting.
 */
#include "foundation/imagecache/web_image_prefetcher.h"

#include <cstdio>
#include <mutex>

#include "platform/runloop/clock.h"

namespace {

// Guards only the shared-prefetcher slot.
std::mutex prefetcherMutex;
// Never destroyed: its destructor would run at exit after the notification
// centre and queues it talks to.
std::shared_ptr<WebImagePrefetcher>& prefetcherSlot() {
  static auto* slot = new std::shared_ptr<WebImagePrefetcher>();
  return *slot;
}

}  // namespace

std::shared_ptr<WebImagePrefetcher> WebImagePrefetcher::sharedImagePrefetcher() {
  std::lock_guard lock(prefetcherMutex);
  if (!prefetcherSlot()) prefetcherSlot() = create();
  return prefetcherSlot();
}

void WebImagePrefetcher::resetSharedImagePrefetcher() {
  std::lock_guard lock(prefetcherMutex);
  prefetcherSlot() = nullptr;
}

std::shared_ptr<WebImagePrefetcher> WebImagePrefetcher::create() {
  std::shared_ptr<WebImagePrefetcher> prefetcher(new WebImagePrefetcher());
  prefetcher->manager_ = WebImageManager::create();
  prefetcher->setMaxConcurrentDownloads(3);
  return prefetcher;
}

unsigned WebImagePrefetcher::maxConcurrentDownloads() const {
  // A negative downloader count reads as 0, so prefetchURLs then starts nothing.
  int count = manager_->imageDownloader()->maxConcurrentDownloads();
  return count < 0 ? 0 : static_cast<unsigned>(count);
}

void WebImagePrefetcher::setMaxConcurrentDownloads(unsigned count) {
  manager_->imageDownloader()->setMaxConcurrentDownloads(static_cast<int>(count));
}

void WebImagePrefetcher::prefetchURLs(std::vector<std::string> urls) {
  // Bumps the generation and zeroes the counters before the new list is stored.
  cancelPrefetching();
  startedTime_ = rl::now().timeIntervalSinceReferenceDate();
  prefetchURLs_ = std::move(urls);
  unsigned width = maxConcurrentDownloads();
  // E.g. 5 URLs, width 3: indices 0, 1, 2 start here; each finished load then starts index 3, then
  // 4, and the fifth finish reports.
  for (unsigned i = 0; i < width && requestedCount_ < prefetchURLs_.size(); ++i)
    startPrefetchingAtIndex(i);
}

void WebImagePrefetcher::startPrefetchingAtIndex(std::size_t index) {
  if (index >= prefetchURLs_.size()) return;
  // Counted before the load because a memory hit completes inside downloadWithURL, and its
  // callback reads requestedCount_ to pick the next index.
  ++requestedCount_;
  std::weak_ptr<WebImagePrefetcher> weak = weak_from_this();
  std::uint64_t generation = generation_;
  manager_->downloadWithURL(
      prefetchURLs_[index], options_, nullptr,
      [weak, generation](std::shared_ptr<gfx::Image> image, std::optional<base::Error>,
                         WebImageCacheType, bool finished) {
        auto self = weak.lock();
        // Counts only final deliveries from the current list while the prefetcher is alive.
        if (!self || !finished || self->generation_ != generation) return;
        ++self->finishedCount_;
        auto total = static_cast<unsigned>(self->prefetchURLs_.size());
        if (image) {
          std::fprintf(stderr, "Prefetched %u out of %u\n", self->finishedCount_, total);
        } else {
          std::fprintf(stderr, "Prefetched %u out of %u (Failed)\n", self->finishedCount_, total);
          ++self->skippedCount_;
        }
        // Indices start in order, so requestedCount_ is the next one.
        if (self->requestedCount_ < self->prefetchURLs_.size()) {
          self->startPrefetchingAtIndex(self->requestedCount_);
        } else if (self->finishedCount_ == self->requestedCount_) {
          self->reportStatus();
        }
      });
}

void WebImagePrefetcher::reportStatus() {
  auto total = static_cast<unsigned>(prefetchURLs_.size());
  // Successful is the list size minus loads that gave no image.
  std::fprintf(stderr, "Finished prefetching (%u successful, %u skipped, timeElasped %.2f)\n",
               total - skippedCount_, skippedCount_,
               rl::now().timeIntervalSinceReferenceDate() - startedTime_);
}

void WebImagePrefetcher::cancelPrefetching() {
  ++generation_;
  prefetchURLs_.clear();
  requestedCount_ = skippedCount_ = finishedCount_ = 0;
  // Cancels only this prefetcher's own manager.
  manager_->cancelAll();
}
