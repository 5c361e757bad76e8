/*
 * Runs one HTTP load, or a disk-cache hit, and delivers exactly one handler call. initWithRequest
 * answers synchronously from the shared data disk cache when that is allowed. Otherwise it starts
 * a platform connection whose delegate, Adapter, holds a strong reference to the connection until
 * the load finishes, fails or is cancelled, which keeps it alive. willSendRequest checks the cache
 * again before each send, and didFinishLoading stores answers from content delivery hosts.
 * invokeHandler clears the stored handler before calling it and logs every outcome under the
 * connection's serial number.
 */
#include "sdk/friendnet/url_connection.h"

#include <algorithm>
#include <cctype>

#include "platform/base/format.h"
#include "platform/base/url.h"
#include "platform/net/url_connection.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

// Holds its connection alive while the platform load runs.
class FNURLConnection::Adapter : public net::URLConnectionDelegate {
 public:
  // The adapter and the connection point at each other until release or the final callback breaks
  // the cycle.
  explicit Adapter(std::shared_ptr<FNURLConnection> owner) : owner_(std::move(owner)) {}
  void release() { owner_.reset(); }

  // Once released, the adapter sends the request on unchanged and ignores every later event.
  std::optional<net::URLRequest> willSendRequest(net::URLConnection&, net::URLRequest request,
                                                 const net::URLResponse& redirect) override {
    if (auto owner = owner_) return owner->willSendRequest(std::move(request), redirect);
    return request;
  }
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
    if (auto owner = owner_) owner->didReceiveResponse(response);
  }
  void didReceiveData(net::URLConnection&, const base::Data& data) override {
    if (auto owner = owner_) owner->didReceiveData(data);
  }
  void didFinishLoading(net::URLConnection&) override {
    // The owner is moved out first, so the cycle is broken and any further callbacks are dropped.
    auto owner = std::move(owner_);
    if (owner) owner->didFinishLoading();
  }
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    auto owner = std::move(owner_);
    if (owner) owner->didFailWithError(error);
  }

 private:
  std::shared_ptr<FNURLConnection> owner_;
};

namespace {

std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::shared_ptr<FNURLConnection> FNURLConnection::initWithURL(const std::string& url,
                                                              FNURLConnectionHandler handler) {
  return initWithRequest(net::URLRequest(url), true, std::move(handler));
}

std::shared_ptr<FNURLConnection> FNURLConnection::initWithRequest(const net::URLRequest& request,
                                                                  bool skipRoundTripIfCached,
                                                                  FNURLConnectionHandler handler) {
  auto self = std::make_shared<FNURLConnection>();
  self->skipRoundtripIfCached_ = skipRoundTripIfCached;
  std::optional<base::Data> cached;
  // The cache is consulted only when skipping the round trip is allowed.
  if (skipRoundTripIfCached) cached = FNDataDiskCache::sharedCache().dataForURL(request.url());
  if (cached) {
    FNLogger::singleShotLogEntryFormat(
        kFNLoggingBehaviorFNURLConnections, "FNUrlConnection: <%@>.  Cached response %d kB\n",
        request.url(), static_cast<long long>(cached->size() / 1024));
    // On a hit the handler runs right away with no response and the cached bytes, and it is never
    // stored. A later cancel therefore does nothing, and no platform connection or serial number
    // is made.
    if (handler) handler(*self, nullptr, nullptr, &*cached);
  } else {
    self->requestStartTime_ = FNUtility::currentTimeInMilliseconds();
    self->loggerSerialNumber_ = FNLogger::newSerialNumber();
    self->handler_ = std::move(handler);
    // The handler is stored before the adapter and connection exist, so any callback that arrives
    // finds it.
    self->adapter_ = std::make_shared<Adapter>(self);
    self->connection_ = net::URLConnection::make(request, self->adapter_);
    FNLogger::singleShotLogEntryFormat(
        kFNLoggingBehaviorFNURLConnections, "FNURLConnection <#%d>:\n  URL: '%@'\n\n",
        static_cast<long long>(self->loggerSerialNumber_), request.url());
  }
  // Runs for cache hits and network loads alike.
  FNSettings::autoPublishInstall(std::nullopt);
  return self;
}

FNURLConnection::~FNURLConnection() = default;

bool FNURLConnection::isCDNURL(const std::string& url) {
  auto parsed = base::URL::fromString(url);
  if (!parsed || !parsed->host()) return false;
  std::string host = lowercase(*parsed->host());
  for (const std::string& raw : FNSettings::cdnHostSuffixes()) {
    std::string suffix = lowercase(raw);
    if (suffix.empty()) continue;
    // A suffix "b.c" matches "b.c" and "a.b.c" but not "xb.c", because the character before the
    // suffix must be a dot.
    if (host == suffix) return true;
    if (host.size() > suffix.size() && host.ends_with(suffix) &&
        host[host.size() - suffix.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<net::URLRequest> FNURLConnection::willSendRequest(
    net::URLRequest request, const net::URLResponse& /*redirectResponse*/) {
  // Returning nullopt stops the send. The cached bytes are delivered with a made-up octet-stream
  // response whose length is the cache entry's size.
  if (!skipRoundtripIfCached_) return request;
  auto cached = FNDataDiskCache::sharedCache().dataForURL(request.url());
  if (!cached) return request;
  net::URLResponse response(request.url(), "application/octet-stream",
                            static_cast<std::int64_t>(cached->size()), "utf8");
  invokeHandler(nullptr, &response, &*cached);
  return std::nullopt;
}

void FNURLConnection::didReceiveResponse(const net::URLResponse& response) {
  response_ = response;
  // Each new response drops bytes buffered so far, so only the last response's body is handed on.
  data_.clear();
}

void FNURLConnection::didReceiveData(const base::Data& data) {
  data_.insert(data_.end(), data.begin(), data.end());
}

void FNURLConnection::didFinishLoading() {
  // The entry is keyed by the response's URL, which may differ from the requested one after
  // redirects.
  if (response_ && isCDNURL(response_->url())) {
    FNDataDiskCache::sharedCache().setDataForURL(data_, response_->url());
  }
  invokeHandler(nullptr, response_ ? &*response_ : nullptr, &data_);
}

void FNURLConnection::didFailWithError(const base::Error& error) {
  invokeHandler(&error, nullptr, nullptr);
}

void FNURLConnection::cancel() {
  // Releasing the adapter can drop the last other reference, so this one keeps the object alive
  // until the method ends.
  auto keepAlive = shared_from_this();
  if (connection_) connection_->cancel();
  if (adapter_) adapter_->release();
  // No handler means it was already called or was never stored, so no cancellation error is sent.
  if (!handler_) return;
  base::Error error(FNErrorKeys::domain(), kFNErrorOperationCancelled);
  invokeHandler(&error, nullptr, nullptr);
}

void FNURLConnection::invokeHandler(const base::Error* error, const net::URLResponse* response,
                                    const base::Data* responseData) {
  auto keepAlive = shared_from_this();
  // Taken first, so that a handler that cancels is not called twice.
  FNURLConnectionHandler handler = std::move(handler_);
  handler_ = nullptr;
  if (error) {
    FNLogger::singleShotLogEntryFormat(
        kFNLoggingBehaviorFNURLConnections, "FNURLConnection <#%d>:\n  Error: '%@'",
        static_cast<long long>(loggerSerialNumber_), error->localizedDescription());
  } else {
    // Size is logged in whole kB, rounded down, so 2500 bytes shows as 2. The body itself is
    // logged only for text/javascript.
    std::string mime = response ? response->mimeType() : std::string();
    std::size_t size = responseData ? responseData->size() : 0;
    std::string entry = base::format(
        "FNURLConnection <#%d>:\n  Duration: %lu msec\nResponse Size: %d kB\n  MIME type: %@\n",
        static_cast<long long>(loggerSerialNumber_),
        static_cast<long long>(FNUtility::currentTimeInMilliseconds() - requestStartTime_),
        static_cast<long long>(size / 1024), mime);
    if (mime == "text/javascript" && responseData) {
      entry += base::format("  Response:\n%@\n\n",
                            std::string(responseData->begin(), responseData->end()));
    }
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorFNURLConnections, entry);
  }
  if (handler) handler(*this, error, response, responseData);
}
