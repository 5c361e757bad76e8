/*
 * Coalesces image downloads by URL: the first caller for a URL creates an operation and queues it,
 * while later callers only add their callbacks to that URL's entry. The entry map is read with
 * plain syncs and changed with barrier syncs on a concurrent queue. Each entry carries a
 * generation number, and an operation's relays only reach callbacks of their own generation, so an
 * ended download cannot call into a newer download of the same URL. The final completion removes
 * the entry, so the next request for that URL starts a new download.
 */
#include "foundation/imagecache/web_image_downloader.h"

#include <algorithm>
#include <mutex>

#include "platform/net/url_request.h"

namespace {

std::mutex downloaderMutex;
// Never destroyed: its destructor would run at exit after the notification
// centre and queues it talks to.
std::shared_ptr<WebImageDownloader>& downloaderSlot() {
  static auto* slot = new std::shared_ptr<WebImageDownloader>();
  return *slot;
}

constexpr double kDownloadTimeout = 15;

}  // namespace

std::shared_ptr<WebImageDownloader> WebImageDownloader::sharedDownloader() {
  std::lock_guard lock(downloaderMutex);
  if (!downloaderSlot()) downloaderSlot() = create();
  return downloaderSlot();
}

void WebImageDownloader::resetSharedDownloader() {
  std::lock_guard lock(downloaderMutex);
  downloaderSlot() = nullptr;
}

std::shared_ptr<WebImageDownloader> WebImageDownloader::create() {
  return std::shared_ptr<WebImageDownloader>(new WebImageDownloader());
}

WebImageDownloader::WebImageDownloader()
    : workingQueue_(rl::DispatchQueue::serial(kWebImageDownloaderIdentifier)),
      barrierQueue_(rl::DispatchQueue::concurrent(std::string(kWebImageDownloaderIdentifier) +
                                                  "BarrierQueue")) {
  downloadQueue_.setMaxConcurrentOperationCount(2);
  downloadQueue_.setName(kWebImageDownloaderIdentifier);
}

WebImageDownloader::~WebImageDownloader() { downloadQueue_.cancelAllOperations(); }

std::shared_ptr<WebImageDownloaderOperation> WebImageDownloader::downloadImageWithURL(
    const std::string& url, std::int32_t options, WebImageDownloaderProgressBlock progress,
    WebImageDownloaderCompletedBlock completed, std::uint64_t* callerId) {
  std::shared_ptr<WebImageDownloaderOperation> created;
  std::weak_ptr<WebImageDownloader> weak = weak_from_this();
  rl::QueuePtr working = workingQueue_;
  // Runs inside the barrier in addProgressCallback, and only for a URL's first caller. It captures
  // by reference, so created is set before addProgressCallback returns.
  auto create = [&](std::uint64_t generation) {
    net::URLRequest request(url, net::CachePolicy::ReturnCacheDataElseLoad, kDownloadTimeout);
    request.setHTTPShouldHandleCookies(false);
    request.setValue("image/*", "Accept");
    // The relays look up the downloader weakly and fetch the callers at each event, so callers who
    // join later still get later progress.
    auto progressRelay = [weak, url, generation](std::int64_t received, std::int64_t expected) {
      auto self = weak.lock();
      if (!self) return;
      for (auto& entry : self->callbacksFor(url, generation))
        if (entry.progress) entry.progress(received, expected);
    };
    auto completedRelay = [weak, url, generation](std::shared_ptr<gfx::Image> image,
                                                  std::shared_ptr<const base::Data> data,
                                                  std::optional<base::Error> error, bool finished) {
      auto self = weak.lock();
      if (!self) return;
      // A finished result removes the entry and tells each caller once; a partial image goes to
      // the current callers and leaves them registered.
      auto entries =
          finished ? self->takeCallbacks(url, generation) : self->callbacksFor(url, generation);
      for (auto& entry : entries)
        if (entry.completed) entry.completed(image, data, error, finished);
    };
    // Run by the operation's cancel; it drops the entry of its own generation, with every caller
    // in it.
    auto cancelRelay = [weak, url, generation] {
      if (auto self = weak.lock()) self->removeCallbacksForURL(url, generation);
    };
    created = std::make_shared<WebImageDownloaderOperation>(
        std::move(request), working, options, std::move(progressRelay), std::move(completedRelay),
        std::move(cancelRelay));
    return created;
  };
  std::uint64_t id = addProgressCallback(std::move(progress), std::move(completed), url, create);
  if (callerId) *callerId = id;
  // Queued after the barrier has returned. A caller that joined a running download gets null here
  // and queues nothing.
  if (created) downloadQueue_.addOperation(created);
  return created;
}

std::uint64_t WebImageDownloader::addProgressCallback(WebImageDownloaderProgressBlock progress,
                                                      WebImageDownloaderCompletedBlock completed,
                                                      const std::string& url,
                                                      const CreateCallback& create) {
  if (url.empty()) {
    // An empty URL registers nothing: the completion runs at once on this thread with no image, no
    // error and finished false.
    if (completed) completed(nullptr, nullptr, std::nullopt, false);
    return 0;
  }
  std::uint64_t id = 0;
  barrierQueue_->syncBarrier([&] {
    // first is true only when the URL had no entry, that is, when no download was waiting for it.
    auto [it, first] = URLCallbacks_.try_emplace(url);
    URLEntry& entry = it->second;
    // Caller identities start at 1 and grow across all URLs, so 0 never names a registered caller.
    id = nextCaller_++;
    entry.callbacks.push_back(CallbackEntry{id, std::move(progress), std::move(completed)});
    if (first) {
      entry.generation = nextGeneration_++;
      // Stored weakly, so the entry itself does not keep the operation alive.
      entry.operation = create(entry.generation);
    }
  });
  return id;
}

std::vector<WebImageDownloader::CallbackEntry> WebImageDownloader::callbacksFor(
    const std::string& url, std::uint64_t generation) const {
  std::vector<CallbackEntry> entries;
  barrierQueue_->sync([&] {
    auto it = URLCallbacks_.find(url);
    // An entry of another generation belongs to a newer download of the URL and is left alone.
    if (it != URLCallbacks_.end() && it->second.generation == generation)
      entries = it->second.callbacks;
  });
  return entries;
}

std::vector<WebImageDownloader::CallbackEntry> WebImageDownloader::takeCallbacks(
    const std::string& url, std::uint64_t generation) {
  std::vector<CallbackEntry> entries;
  barrierQueue_->syncBarrier([&] {
    auto it = URLCallbacks_.find(url);
    if (it == URLCallbacks_.end() || it->second.generation != generation) return;
    // The callbacks are moved out and the entry erased in the same barrier, so each caller gets
    // exactly one final completion.
    entries = std::move(it->second.callbacks);
    URLCallbacks_.erase(it);
  });
  return entries;
}

void WebImageDownloader::removeCallbacksForURL(const std::string& url, std::uint64_t generation) {
  // Synchronous, so that a request right after a cancel starts afresh.
  barrierQueue_->syncBarrier([&] {
    auto it = URLCallbacks_.find(url);
    if (it != URLCallbacks_.end() && it->second.generation == generation) URLCallbacks_.erase(it);
  });
}

std::size_t WebImageDownloader::callbacksForURL(const std::string& url) const {
  std::size_t count = 0;
  barrierQueue_->sync([&] {
    auto it = URLCallbacks_.find(url);
    if (it != URLCallbacks_.end()) count = it->second.callbacks.size();
  });
  return count;
}

void WebImageDownloader::cancelCaller(const std::string& url, std::uint64_t callerId) {
  std::shared_ptr<WebImageDownloaderOperation> orphaned;
  barrierQueue_->syncBarrier([&] {
    auto it = URLCallbacks_.find(url);
    if (it == URLCallbacks_.end()) return;
    auto& callbacks = it->second.callbacks;
    // Removes only that caller; an unknown identity changes nothing.
    callbacks.erase(
        std::remove_if(callbacks.begin(), callbacks.end(),
                       [callerId](const CallbackEntry& e) { return e.identifier == callerId; }),
        callbacks.end());
    if (!callbacks.empty()) return;
    // When the last caller leaves, the entry is erased here and the operation is cancelled after
    // the barrier ends, because the operation's cancel relay takes the barrier again.
    orphaned = it->second.operation.lock();
    URLCallbacks_.erase(it);
  });
  // Nobody waits any more: the download itself stops.
  if (orphaned) orphaned->cancel();
}
