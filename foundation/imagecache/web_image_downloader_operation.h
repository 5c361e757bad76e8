#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/imagecache/web_image_operation.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_source.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/operation_queue.h"

inline constexpr const char* kWebImageDownloadStartNotification =
    "WebImageDownloadStartNotification";
inline constexpr const char* kWebImageDownloadStopNotification = "WebImageDownloadStopNotification";
inline constexpr const char* kWebImageErrorDomain = "WebImageErrorDomain";

// Download option bits.
enum WebImageDownloaderOptions : std::int32_t {
  // The connection is kept out of the run loop's common modes, so it waits
  // while the user scrolls or touches.
  WebImageDownloaderLowPriority = 1 << 0,
  // Partial images are delivered while the bytes arrive.
  WebImageDownloaderProgressiveDownload = 1 << 1,
};

using WebImageDownloaderProgressBlock =
    std::function<void(std::int64_t receivedSize, std::int64_t expectedSize)>;
using WebImageDownloaderCompletedBlock =
    std::function<void(std::shared_ptr<gfx::Image> image, std::shared_ptr<const base::Data> data,
                       std::optional<base::Error> error, bool finished)>;

// One image download: started by the downloader's operation queue, it
// drives a URL connection on the main run loop and collects and decodes the
// bytes on the downloader's serial working queue. Connection callbacks,
// progress and completion run on the main thread; call start/cancel there.
class WebImageDownloaderOperation : public rl::Operation,
                                    public WebImageOperation,
                                    public net::URLConnectionDelegate {
 public:
  WebImageDownloaderOperation(net::URLRequest request, rl::QueuePtr queue, std::int32_t options,
                              WebImageDownloaderProgressBlock progress,
                              WebImageDownloaderCompletedBlock completed,
                              std::function<void()> cancelled);
  ~WebImageDownloaderOperation() override;

  const net::URLRequest& request() const { return request_; }
  std::int32_t options() const { return options_; }
  const rl::QueuePtr& queue() const { return queue_; }
  std::int64_t expectedSize() const { return expectedSize_; }

  // The largest image taken, in bytes (16 MB unless set): a larger reply is
  // a failed download, stopped as soon as its size shows, rather than
  // memory spent on whatever a server sends. Any thread.
  static std::int64_t maxImageBytes();
  static void setMaxImageBytes(std::int64_t bytes);

  bool isAsynchronous() const override { return true; }
  void start() override;
  // Stops the download; the waiting callers are not called afterwards.
  void cancel() override;

  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
  void didReceiveData(net::URLConnection&, const base::Data& data) override;
  void didFinishLoading(net::URLConnection&) override;
  void didFailWithError(net::URLConnection&, const base::Error& error) override;
  std::optional<net::CachedURLResponse> willCacheResponse(net::URLConnection&,
                                                          net::CachedURLResponse) override {
    return std::nullopt;
  }

 private:
  std::shared_ptr<WebImageDownloaderOperation> self();
  void startOnMain();
  void done();
  void reset();
  void postStop(bool withObject);
  void complete(std::shared_ptr<gfx::Image> image, std::shared_ptr<const base::Data> data,
                std::optional<base::Error> error, bool finished);
  // Stops a reply past maxImageBytes and completes with the failure.
  void refuseTooLarge(net::URLConnection& connection);
  // Working queue: the partial image of the bytes so far, or null.
  std::shared_ptr<gfx::Image> partialImage();

  net::URLRequest request_;
  rl::QueuePtr queue_;
  std::int32_t options_;
  // Main thread.
  WebImageDownloaderProgressBlock progressBlock_;
  WebImageDownloaderCompletedBlock completedBlock_;
  std::function<void()> cancelBlock_;
  std::shared_ptr<net::URLConnection> connection_;
  std::atomic<std::int64_t> expectedSize_{0};
  std::atomic<bool> wantsPartials_{false};
  std::int64_t receivedBytes_ = 0;
  // Working queue.
  std::shared_ptr<base::Data> imageData_;
  std::unique_ptr<gfx::IncrementalImageSource> source_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};
