/*
 * Wraps one platform URL load. It collects the response and body through delegate callbacks, and
 * when the load finishes or fails it posts the outcome once to the completion queue. The object
 * must be owned by a shared_ptr before start runs, because it registers itself as delegate through
 * shared_from_this. Cancelling, and moving the handler out before the call, keep the block from
 * running twice or after cancellation.
 */
#include "sdk/analytics/url_connection.h"

#include "platform/runloop/run_loop.h"

std::shared_ptr<ANAURLConnection> ANAURLConnection::initWithRequest(
    const net::URLRequest& request, rl::QueuePtr completionQueue,
    CompletionHandler completionHandler) {
  // Uses new because the constructor is protected. start runs only after the shared_ptr owns the
  // object, since shared_from_this cannot work inside the constructor.
  std::shared_ptr<ANAURLConnection> c(
      new ANAURLConnection(request, std::move(completionQueue), std::move(completionHandler)));
  c->start();
  return c;
}

ANAURLConnection::ANAURLConnection(net::URLRequest request, rl::QueuePtr completionQueue,
                                   CompletionHandler completionHandler)
    : request_(std::move(request)),
      completionQueue_(std::move(completionQueue)),
      completionHandler_(std::move(completionHandler)) {
  // Nobody waits for a hit to go out.
  request_.setBackgroundWork(true);
}

ANAURLConnection::~ANAURLConnection() {
  // Destroying a wrapper whose load is still running stops that load.
  if (connection_) connection_->cancel();
}

void ANAURLConnection::start() {
  connection_ = net::URLConnection::make(request_, shared_from_this(), false);
  connection_->scheduleInRunLoop(rl::RunLoop::main(), rl::kDefaultMode);
  connection_->start();
}

void ANAURLConnection::cancel() {
  cancelled_ = true;
  if (connection_) {
    connection_->cancel();
    connection_.reset();
  }
}

std::optional<net::URLRequest> ANAURLConnection::willSendRequest(net::URLConnection&,
                                                                 net::URLRequest request,
                                                                 const net::URLResponse&) {
  // Redirects are followed with the new request unchanged.
  return request;
}

std::optional<net::CachedURLResponse> ANAURLConnection::willCacheResponse(net::URLConnection&,
                                                                          net::CachedURLResponse) {
  // Returning nullopt keeps any response out of the cache.
  return std::nullopt;
}

void ANAURLConnection::didReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
  response_ = response;
  // Each new response starts an empty body, so bytes from an earlier response are not mixed in.
  // data_ stays nullopt until bytes arrive, so a reply with no body reports nullopt rather than
  // empty data.
  data_.reset();
}

void ANAURLConnection::didReceiveData(net::URLConnection&, const base::Data& data) {
  if (!data_) data_.emplace();
  data_->insert(data_->end(), data.begin(), data.end());
}

void ANAURLConnection::didFinishLoading(net::URLConnection&) { complete(std::nullopt); }

void ANAURLConnection::didFailWithError(net::URLConnection&, const base::Error& error) {
  complete(error);
}

void ANAURLConnection::complete(std::optional<base::Error> error) {
  connection_.reset();
  // Once cancelled, nothing is posted.
  if (cancelled_) return;
  // The posted call holds the wrapper until the block has run.
  auto self = shared_from_this();
  completionQueue_->async([self, error = std::move(error)] {
    // Checked again inside the block because cancel can come between posting and running. The
    // handler is moved out and cleared, so any later completion finds it empty.
    if (self->cancelled_ || !self->completionHandler_) return;
    auto handler = std::move(self->completionHandler_);
    self->completionHandler_ = nullptr;
    handler(self->response_, self->data_, error);
  });
}
