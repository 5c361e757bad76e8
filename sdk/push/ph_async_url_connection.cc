/*
 * Sends the push library's HTTP requests: it builds a form-encoded POST or takes a ready request,
 * runs the transfer on the main run loop, gathers the response and body, and hands the outcome to
 * exactly one of two blocks. A mutex-guarded `cancelled_` flag is shared by cancel, startOnMain
 * and takeBlocks. Either a cancel or the first ending callback sets it. Once it is set, no block
 * runs and a start still queued for main does nothing. The connection, response and body are
 * touched only on the main thread.
 */
#include "sdk/push/ph_async_url_connection.h"

#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"

std::shared_ptr<PHAsyncURLConnection> PHAsyncURLConnection::requestUsingPOST(
    const std::string& url, const base::Dictionary& postDict, CompleteBlock completeBlock,
    ErrorBlock errorBlock) {
  std::string body = formBody(postDict);
  net::URLRequest request(url);
  request.setHTTPMethod("POST");
  // The length counts the encoded body's bytes, so for "a=1&b=2" it is "7".
  request.setValue(std::to_string(body.size()), "Content-Length");
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  request.setHTTPBody(base::Data(body.begin(), body.end()));
  auto c = std::make_shared<PHAsyncURLConnection>(std::move(request), std::move(completeBlock),
                                                  std::move(errorBlock));
  c->start();
  return c;
}

std::shared_ptr<PHAsyncURLConnection> PHAsyncURLConnection::requestWithURLRequest(
    net::URLRequest request, CompleteBlock completeBlock, ErrorBlock errorBlock) {
  auto c = std::make_shared<PHAsyncURLConnection>(std::move(request), std::move(completeBlock),
                                                  std::move(errorBlock));
  c->start();
  return c;
}

std::shared_ptr<PHAsyncURLConnection> PHAsyncURLConnection::request(const std::string& url,
                                                                    CompleteBlock completeBlock,
                                                                    ErrorBlock errorBlock) {
  return requestWithURLRequest(net::URLRequest(url), std::move(completeBlock),
                               std::move(errorBlock));
}

std::string PHAsyncURLConnection::formEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Iterating as unsigned char keeps bytes of 0x80 and above non-negative, so `c >> 4` stays
  // within 0..15.
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Two hex digits per byte: for '/' (0x2F), c >> 4 is 2 and c & 15 is 15, giving "%2F". Each
      // byte of a multi-byte UTF-8 character is encoded on its own.
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string PHAsyncURLConnection::textOf(const base::Value& value) {
  if (value.isString()) return value.string();
  if (value.isNumber()) return value.stringValue();
  // A nil value gives an empty text, so the field is sent as "key=".
  if (value.isNil()) return {};
  return value.description();
}

std::string PHAsyncURLConnection::formBody(const base::Dictionary& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    // The "&" is added before every pair except the first, so {a: "x y", b: 1} gives "a=x+y&b=1".
    if (!body.empty()) body.push_back('&');
    body += formEncode(key) + "=" + formEncode(textOf(value));
  }
  return body;
}

PHAsyncURLConnection::PHAsyncURLConnection(net::URLRequest request, CompleteBlock completeBlock,
                                           ErrorBlock errorBlock)
    : request_(std::move(request)),
      completeBlock_(std::move(completeBlock)),
      errorBlock_(std::move(errorBlock)) {
  // Nobody waits for the push library's traffic.
  request_.setBackgroundWork(true);
}

PHAsyncURLConnection::~PHAsyncURLConnection() = default;

void PHAsyncURLConnection::start() {
  if (base::isMainThread()) {
    startOnMain();
    return;
  }
  // Off the main thread, the start is posted to the main queue; the captured pointer keeps the
  // object alive until it runs. shared_from_this requires that a shared_ptr already owns the
  // object.
  auto self = shared_from_this();
  rl::mainQueue()->async([self] { self->startOnMain(); });
}

void PHAsyncURLConnection::startOnMain() {
  {
    std::lock_guard lock(mutex_);
    // A cancel that arrives before the posted start has run means no connection is ever made.
    if (cancelled_) return;
  }
  connection_ = net::URLConnection::make(request_, shared_from_this(), false);
  connection_->scheduleInRunLoop(rl::RunLoop::main(), rl::kDefaultMode);
  connection_->start();
}

void PHAsyncURLConnection::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    completeBlock_ = nullptr;
    // The blocks are cleared under the lock, so a main-thread ending callback racing with this
    // cancel gets nothing from takeBlocks.
    errorBlock_ = nullptr;
  }
  // `connection_` belongs to the main thread, so stopping it from another thread is posted there;
  // the capture keeps the object alive until then.
  auto stop = [self = shared_from_this()] {
    if (self->connection_) {
      self->connection_->cancel();
      self->connection_.reset();
    }
  };
  if (base::isMainThread())
    stop();
  else
    rl::mainQueue()->async(stop);
}

bool PHAsyncURLConnection::takeBlocks(CompleteBlock& complete, ErrorBlock& error) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  // The same flag that marks a cancel also marks the first ending callback, so any later callback,
  // or a cancel, does nothing.
  cancelled_ = true;  // exactly one block per transfer
  complete = std::move(completeBlock_);
  error = std::move(errorBlock_);
  completeBlock_ = nullptr;
  errorBlock_ = nullptr;
  return true;
}

void PHAsyncURLConnection::didReceiveResponse(net::URLConnection&,
                                              const net::URLResponse& response) {
  response_ = response;
  // Each new response starts the body afresh, dropping bytes gathered for an earlier one.
  data_.clear();
}

void PHAsyncURLConnection::didReceiveData(net::URLConnection&, const base::Data& data) {
  data_.insert(data_.end(), data.begin(), data.end());
}

void PHAsyncURLConnection::didFinishLoading(net::URLConnection&) {
  connection_.reset();
  CompleteBlock complete;
  ErrorBlock error;
  if (!takeBlocks(complete, error)) return;
  // With no response at all, the status counts as 0 and goes to the error block with code 0. A
  // 404, for example, gives code 404 with the body text under "Error".
  int status = response_ ? response_->statusCode() : 0;
  if (status < 200 || status > 299) {
    base::Error e(kPushHubErrorDomain, status,
                  {{kPushHubErrorBodyKey, std::string(data_.begin(), data_.end())}});
    if (error) error(response_, e);
    return;
  }
  // This point is reached only with a status of 200 to 299, which requires `response_` to hold a
  // value.
  if (complete) complete(*response_, data_);
}

void PHAsyncURLConnection::didFailWithError(net::URLConnection&, const base::Error& e) {
  connection_.reset();
  CompleteBlock complete;
  ErrorBlock error;
  if (!takeBlocks(complete, error)) return;
  // `response_` is empty here when the failure came before any response arrived.
  if (error) error(response_, e);
}
