#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/imagecache/web_image_downloader_operation.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/operation_queue.h"

inline constexpr const char* kWebImageDownloaderIdentifier =
    "org.kvt.foundation.WebImageDownloader";

// Fetches image files: at most two at a time, one download per URL however
// many callers ask (they are joined and all told), progress and partial
// images, the final image scaled and decoded. Call it on the main thread;
// every callback arrives there.
class WebImageDownloader : public std::enable_shared_from_this<WebImageDownloader> {
 public:
  // A process-wide downloader; reset by tests.
  static std::shared_ptr<WebImageDownloader> sharedDownloader();
  static void resetSharedDownloader();

  static std::shared_ptr<WebImageDownloader> create();
  // Cancels every download.
  ~WebImageDownloader();
  WebImageDownloader(const WebImageDownloader&) = delete;
  WebImageDownloader& operator=(const WebImageDownloader&) = delete;

  // Registers the caller for the URL and starts its download when none is
  // running. Returns the new operation, or null when the URL is empty (the
  // completion then runs at once with finished false) or the caller joined
  // a running download. `callerId`, when given, receives this caller's
  // identity for cancelCaller (0 when nothing was registered).
  std::shared_ptr<WebImageDownloaderOperation> downloadImageWithURL(
      const std::string& url, std::int32_t options, WebImageDownloaderProgressBlock progress,
      WebImageDownloaderCompletedBlock completed, std::uint64_t* callerId = nullptr);

  // Stops one caller's interest: it is never called again. The download
  // itself stops only when no other caller waits for it.
  void cancelCaller(const std::string& url, std::uint64_t callerId);

  int maxConcurrentDownloads() const { return downloadQueue_.maxConcurrentOperationCount(); }
  void setMaxConcurrentDownloads(int count) {
    downloadQueue_.setMaxConcurrentOperationCount(count);
  }
  // Callers waiting for the URL.
  std::size_t callbacksForURL(const std::string& url) const;
  std::size_t currentDownloadCount() const { return downloadQueue_.operationCount(); }

 private:
  struct CallbackEntry {
    std::uint64_t identifier = 0;
    WebImageDownloaderProgressBlock progress;
    WebImageDownloaderCompletedBlock completed;
  };
  // The callers of one download, and that download.
  struct URLEntry {
    std::uint64_t generation = 0;
    std::vector<CallbackEntry> callbacks;
    std::weak_ptr<WebImageDownloaderOperation> operation;
  };
  using CreateCallback =
      std::function<std::shared_ptr<WebImageDownloaderOperation>(std::uint64_t generation)>;

  WebImageDownloader();
  std::uint64_t addProgressCallback(WebImageDownloaderProgressBlock progress,
                                    WebImageDownloaderCompletedBlock completed,
                                    const std::string& url, const CreateCallback& create);
  std::vector<CallbackEntry> callbacksFor(const std::string& url, std::uint64_t generation) const;
  std::vector<CallbackEntry> takeCallbacks(const std::string& url, std::uint64_t generation);
  void removeCallbacksForURL(const std::string& url, std::uint64_t generation);

  mutable rl::OperationQueue downloadQueue_;
  rl::QueuePtr workingQueue_;
  rl::QueuePtr barrierQueue_;
  // Guarded by barrierQueue_: reads run concurrently, changes as barriers.
  std::map<std::string, URLEntry> URLCallbacks_;
  std::uint64_t nextGeneration_ = 1;
  std::uint64_t nextCaller_ = 1;
};
