#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/runloop/run_loop.h"

namespace net {

class URLConnection;
class Transfer;

// What a connection tells its delegate, on the run loop it is scheduled on,
// in this order: willSendRequest on each redirect, didReceiveResponse
// (a caller resets its body there), didReceiveData as data arrives,
// willCacheResponse, then didFinishLoading or didFailWithError.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  // A redirect: return the request to follow (possibly changed), or nothing
  // to refuse it and receive the redirect response itself. The proposed
  // request already follows the rules both load paths share: 301 and 302
  // turn a POST, and 303 anything but HEAD, into a GET without body, body
  // stream or Content-Type; to another host or scheme it carries no
  // Authorization, Proxy-Authorization, Cookie or other field of the
  // caller's beyond Accept, Accept-Language, Content-Language, Content-Type
  // and User-Agent. A redirect from https to plain http (but from a load
  // that began at a loopback host to a loopback host) fails the load with kURLErrorSecureConnectionRequired before the
  // delegate is asked, and so does a returned request that would make one.
  virtual std::optional<URLRequest> willSendRequest(URLConnection&, URLRequest request,
                                                    const URLResponse& /*redirectResponse*/) {
    return request;
  }
  virtual void didReceiveResponse(URLConnection&, const URLResponse&) {}
  virtual void didReceiveData(URLConnection&, const base::Data&) {}
  // Return the response to store, or nothing to store none.
  virtual std::optional<CachedURLResponse> willCacheResponse(URLConnection&,
                                                             CachedURLResponse cached) {
    return cached;
  }
  virtual void didFinishLoading(URLConnection&) {}
  virtual void didFailWithError(URLConnection&, const base::Error&) {}
};

// An asynchronous load of one request. Made on a thread with a run loop;
// its callbacks arrive on that loop in the modes it is scheduled in
// (default mode unless scheduled otherwise), so default-mode callbacks wait
// while the loop tracks a drag. The connection keeps itself and its
// delegate alive until it ends or is cancelled. Call it on its loop's thread.
// Bodies coded with gzip or deflate arrive decoded; one whose coding ends
// early or is unknown fails with kURLErrorCannotDecodeContentData, and a
// reply with disagreeing Content-Length fields or an oversized head fails
// with kURLErrorBadServerResponse. A body longer, decoded, than the
// request's byte limit stops the load there with
// kURLErrorDataLengthExceedsMaximum, on both load paths. A body is held for the URL cache only
// while it fits the cache's largest entry. TLS below 1.2 is never spoken.
// The User-Agent sent when a request sets none: the application's bundle name
// and version and the system's name and version ("KVT/1.0 iOS/6.1").
std::string defaultUserAgent();

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  static std::shared_ptr<URLConnection> make(URLRequest request,
                                             std::shared_ptr<URLConnectionDelegate> delegate,
                                             bool startImmediately = true);
  ~URLConnection();

  // Before start: where callbacks are delivered. The first call replaces the
  // default (the creating thread's loop in the default mode); later calls add modes.
  void scheduleInRunLoop(rl::RunLoop& loop, const rl::Mode& mode);
  void start();
  // Stops the load; no callback arrives after this returns.
  void cancel();

  const URLRequest& originalRequest() const { return original_; }
  const URLRequest& currentRequest() const { return current_; }

  // Loads on the calling thread, blocking it (never the main thread's loop
  // work: callers use a worker). Returns the body; `error` is set on failure.
  static base::Data sendSynchronousRequest(const URLRequest& request, URLResponse* response,
                                           base::Error* error);

 private:
  URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
  void post(std::function<void()> block);
  void load(const URLRequest& request);
  bool serveFromCache();
  void onResponse(std::uint64_t generation, int status, HeaderFields headers);
  void onData(std::uint64_t generation, std::string chunk);
  void onEnd(std::uint64_t generation, int code);
  void fail(int code, const std::string& why = {});
  void finish();

  URLRequest original_;
  URLRequest current_;
  std::shared_ptr<URLConnectionDelegate> delegate_;
  std::shared_ptr<URLConnection> self_;  // alive while loading
  rl::RunLoop* loop_;
  rl::Modes modes_;
  bool scheduled_ = false;
  bool started_ = false;
  bool ended_ = false;
  std::shared_ptr<Transfer> transfer_;
  std::uint64_t generation_ = 0;  // bumped per transfer; stale events are dropped
  int redirects_ = 0;
  bool ignoreRedirect_ = false;
  std::optional<CachedURLResponse> revalidating_;
  std::optional<URLResponse> response_;
  base::Data body_;  // kept only when the response may be cached
  bool cacheBody_ = false;
};

}  // namespace net
