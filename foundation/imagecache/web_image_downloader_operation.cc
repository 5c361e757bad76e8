/*
 * Runs one image download over a URL connection on the main loop: start hops to the main queue,
 * where the connection's callbacks arrive. Received bytes are appended and partially decoded on a
 * separate serial queue, whose results hop back to the main queue. Every end (cancel, connection
 * failure, oversize, HTTP error, error or finish) marks the operation finished and calls reset,
 * which drops the blocks and buffers on later turns of both queues. Replies are capped at a
 * process-wide byte limit, checked against the announced length and the running byte count.
 */
#include "foundation/imagecache/web_image_downloader_operation.h"

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/imagecache/image_force_decode.h"
#include "foundation/imagecache/web_image_compat.h"
#include "platform/base/notification_center.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"

WebImageDownloaderOperation::WebImageDownloaderOperation(net::URLRequest request,
                                                         rl::QueuePtr queue, std::int32_t options,
                                                         WebImageDownloaderProgressBlock progress,
                                                         WebImageDownloaderCompletedBlock completed,
                                                         std::function<void()> cancelled)
    : request_(std::move(request)),
      queue_(std::move(queue)),
      options_(options),
      progressBlock_(std::move(progress)),
      completedBlock_(std::move(completed)),
      cancelBlock_(std::move(cancelled)) {}

WebImageDownloaderOperation::~WebImageDownloaderOperation() = default;

std::shared_ptr<WebImageDownloaderOperation> WebImageDownloaderOperation::self() {
  return std::static_pointer_cast<WebImageDownloaderOperation>(shared_from_this());
}

void WebImageDownloaderOperation::start() {
  // The queue starts operations on its pool; connections live on the main loop.
  auto op = self();
  rl::mainQueue()->async([op] { op->startOnMain(); });
}

void WebImageDownloaderOperation::startOnMain() {
  // Held so that finishing during this call cannot drop the last reference mid-method.
  auto keep = self();
  if (isFinished()) return;
  // Cancelled before it ran: it finishes with no connection and no callback.
  if (isCancelled()) {
    markFinished();
    reset();
    return;
  }
  markExecuting(true);
  // Partial images are built only when they were asked for and there is a completion to receive
  // them.
  wantsPartials_ = (options_ & WebImageDownloaderProgressiveDownload) && completedBlock_;
  // The connection stops the reply at the limit, before its bytes pile up.
  request_.setMaximumBodyBytes(static_cast<std::size_t>(maxImageBytes()));
  connection_ = net::URLConnection::make(request_, self(), false);
  if (connection_) {
    // Low priority skips scheduling in the current loop's common modes.
    if (!(options_ & WebImageDownloaderLowPriority))
      connection_->scheduleInRunLoop(rl::RunLoop::current(), rl::kCommonModes);
    connection_->start();
  }
  if (!connection_) {
    complete(
        nullptr, nullptr,
        base::Error::withDescription(base::kURLErrorDomain, 0, "Connection can't be initialized"),
        true);
    done();
    return;
  }
  // The expected size is -1 until a response announces one.
  if (progressBlock_) progressBlock_(0, -1);
  base::NotificationCenter::defaultCenter()->post(kWebImageDownloadStartNotification, self());
}

void WebImageDownloaderOperation::cancel() {
  // A second cancel, or a cancel after finishing, does nothing.
  if (isFinished() || isCancelled()) return;
  auto keep = self();
  rl::Operation::cancel();
  // Tells the owner first, so its callers are dropped before the operation finishes.
  if (cancelBlock_) cancelBlock_();
  if (connection_) {
    connection_->cancel();
    // The stop notification carries this operation only on this path, and only when a connection
    // exists.
    postStop(true);
  }
  // Finished at once, whether or not it ran, so that its slot and the
  // queue's shutdown never wait for a start that will do nothing.
  markFinished();
  reset();
}

void WebImageDownloaderOperation::done() {
  // Finishing lets the queue drop its reference; this may be the last one.
  auto keep = self();
  markFinished();
  reset();
}

void WebImageDownloaderOperation::reset() {
  auto op = self();
  // Blocks may be running right now (a caller cancelling from its own
  // completion), so they are dropped on a later turn.
  rl::mainQueue()->async([op] {
    op->progressBlock_ = nullptr;
    op->completedBlock_ = nullptr;
    op->cancelBlock_ = nullptr;
    op->connection_ = nullptr;
  });
  queue_->async([op] {
    op->imageData_ = nullptr;
    op->source_ = nullptr;
  });
}

void WebImageDownloaderOperation::postStop(bool withObject) {
  auto center = base::NotificationCenter::defaultCenter();
  if (withObject)
    center->post(kWebImageDownloadStopNotification, self());
  else
    center->post(kWebImageDownloadStopNotification);
}

void WebImageDownloaderOperation::complete(std::shared_ptr<gfx::Image> image,
                                           std::shared_ptr<const base::Data> data,
                                           std::optional<base::Error> error, bool finished) {
  // After a cancel no callback runs, not even a final one.
  if (isCancelled() || !completedBlock_) return;
  // A copy: the callee may cancel this operation.
  auto block = completedBlock_;
  block(std::move(image), std::move(data), std::move(error), finished);
}

namespace {
// 16 MiB by default, shared by all operations and read at each start and each check.
std::atomic<std::int64_t> gMaxImageBytes{16 * 1024 * 1024};
}  // namespace

std::int64_t WebImageDownloaderOperation::maxImageBytes() { return gMaxImageBytes; }
void WebImageDownloaderOperation::setMaxImageBytes(std::int64_t bytes) { gMaxImageBytes = bytes; }

namespace {
base::Error imageTooLargeError() {
  return base::Error::withDescription(
      kWebImageErrorDomain, 0,
      "Downloaded image is larger than " +
          std::to_string(WebImageDownloaderOperation::maxImageBytes()) + " bytes");
}
}  // namespace

void WebImageDownloaderOperation::refuseTooLarge(net::URLConnection& connection) {
  auto keep = self();
  connection.cancel();
  postStop(false);
  complete(nullptr, nullptr, imageTooLargeError(), true);
  done();
}

void WebImageDownloaderOperation::didReceiveResponse(net::URLConnection& connection,
                                                     const net::URLResponse& response) {
  auto keep = self();
  receivedBytes_ = 0;
  // An announced length over the limit is refused before any body is read; an unknown length (-1)
  // passes and is checked as data arrives.
  if (response.expectedContentLength() > maxImageBytes()) {
    refuseTooLarge(connection);
    return;
  }
  // Status 400 and above ends with an error whose code is the status, for example 404.
  if (response.isHTTP() && response.statusCode() >= 400) {
    connection.cancel();
    postStop(false);
    complete(nullptr, nullptr, base::Error(base::kURLErrorDomain, response.statusCode()), true);
    done();
    return;
  }
  std::int64_t length = response.expectedContentLength();
  // An unknown or zero length counts as 0, which also turns off partial images.
  std::int64_t expected = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  expectedSize_ = expected;
  if (progressBlock_) progressBlock_(0, expected);
  auto op = self();
  // Starts a fresh buffer per response, so bytes of an earlier response are discarded and the
  // pixel size is learned again.
  queue_->async([op, expected] {
    op->imageData_ = std::make_shared<base::Data>();
    op->imageData_->reserve(static_cast<std::size_t>(expected));
    op->source_ = nullptr;
    op->width_ = op->height_ = 0;
  });
}

void WebImageDownloaderOperation::didReceiveData(net::URLConnection& connection,
                                                 const base::Data& data) {
  // Counted here on the main thread, before the queue appends, so the limit holds even while the
  // appends lag behind.
  receivedBytes_ += static_cast<std::int64_t>(data.size());
  if (receivedBytes_ > maxImageBytes()) {
    refuseTooLarge(connection);
    return;
  }
  auto op = self();
  // Appended in arrival order on the serial queue; the partial image and the progress go back to
  // the main queue.
  queue_->async([op, data] {
    if (!op->imageData_) op->imageData_ = std::make_shared<base::Data>();
    op->imageData_->insert(op->imageData_->end(), data.begin(), data.end());
    std::int64_t received = static_cast<std::int64_t>(op->imageData_->size());
    std::int64_t expected = op->expectedSize_;
    std::shared_ptr<gfx::Image> partial;
    if (op->wantsPartials_ && expected > 0) partial = op->partialImage();
    rl::mainQueue()->async([op, partial, received, expected] {
      if (partial) op->complete(partial, nullptr, std::nullopt, false);
      // Skipped once cancelled, since reset drops the block only on a later turn.
      if (op->progressBlock_ && !op->isCancelled()) op->progressBlock_(received, expected);
    });
  });
}

std::shared_ptr<gfx::Image> WebImageDownloaderOperation::partialImage() {
  const base::Data& bytes = *imageData_;
  std::int64_t total = static_cast<std::int64_t>(bytes.size());
  std::int64_t expected = expectedSize_;
  if (!source_) source_ = std::make_unique<gfx::IncrementalImageSource>();
  // The second argument tells the source whether it now has the whole file.
  source_->update(bytes, total == expected);
  // The pixel size is taken from the first update that yields one and kept for the rest of this
  // response.
  if (width_ == 0 && height_ == 0 && source_->pixelWidth() > 0 && source_->pixelHeight() > 0) {
    width_ = static_cast<std::uint32_t>(source_->pixelWidth());
    height_ = static_cast<std::uint32_t>(source_->pixelHeight());
  }
  // No partial image once all the expected bytes are in; the final image comes from
  // didFinishLoading.
  if (width_ == 0 || height_ == 0 || total >= expected) return nullptr;
  auto rows = source_->createImage();
  if (!rows || !rows->bitmap()) return nullptr;
  // A canvas of the full size, so each partial image already has the final dimensions.
  auto canvas = gfx::Bitmap::create(static_cast<int>(width_), static_cast<int>(height_));
  if (!canvas) return nullptr;
  const gfx::Bitmap& from = *rows->bitmap();
  int copyWidth = std::min(from.width(), canvas->width());
  int copyRows = std::min(from.height(), canvas->height());
  for (int y = 0; y < copyRows; ++y)
    std::memcpy(canvas->row(y), from.row(y), static_cast<std::size_t>(copyWidth) * 4);
  auto image = gfx::Image::withBitmap(std::move(canvas));
  return decodedImageWithImage(WebImageFromDataScaledForKey(request_.url(), image));
}

void WebImageDownloaderOperation::didFinishLoading(net::URLConnection&) {
  // Released on a later turn: the connection is still delivering this call.
  rl::mainQueue()->async([ended = std::move(connection_)] {});
  postStop(false);
  // With no one to tell, it skips decoding.
  if (!completedBlock_) {
    done();
    return;
  }
  auto op = self();
  queue_->async([op] {
    // With no body at all, an empty buffer is decoded; that yields no image and so the 0-pixel
    // error.
    std::shared_ptr<const base::Data> data =
        op->imageData_ ? op->imageData_ : std::make_shared<base::Data>();
    auto image = decodedImageWithImage(WebImageFromDataScaledForKey(op->request_.url(), *data));
    rl::mainQueue()->async([op, image, data] {
      gfx::Size size = image ? image->size() : gfx::Size{};
      // Bytes that do not decode and images with zero width or height both end in the 0-pixel
      // error.
      if (size.width <= 0 || size.height <= 0) {
        op->complete(
            nullptr, nullptr,
            base::Error::withDescription(kWebImageErrorDomain, 0, "Downloaded image has 0 pixels"),
            true);
      } else {
        op->complete(image, data, std::nullopt, true);
      }
      // done runs after the final completion, on the main queue.
      op->done();
    });
  });
}

void WebImageDownloaderOperation::didFailWithError(net::URLConnection&, const base::Error& error) {
  auto keep = self();
  postStop(false);
  // The connection stopped the reply at the image limit.
  const bool tooLarge = error.domain() == base::kURLErrorDomain &&
                        error.code() == net::kURLErrorDataLengthExceedsMaximum;
  // Any other error is passed on unchanged.
  complete(nullptr, nullptr, tooLarge ? imageTooLargeError() : error, true);
  done();
}
