/*
 * Loads HTTP and HTTPS requests through the shared curl engine, either asynchronously for a
 * delegate on a run loop or synchronously on the calling thread. Both paths share the same steps:
 * a preflight check, adding stored cookies, storing each response's Set-Cookie lines, the redirect
 * rules, and the byte-limit reason. An asynchronous load first tries the URL cache and may turn a
 * stale entry into a conditional request. Engine events arrive on the engine's thread, are posted
 * to the connection's run loop, and are dropped there if they carry an old generation number or
 * the connection has ended. A connection holds a reference to itself from start until fail, finish
 * or cancel.
 */
#include "platform/net/url_connection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_engine.h"
#include "platform/net/url_error.h"
#include "platform/net/url_parts.h"
#include "platform/runloop/clock.h"

namespace net {

namespace {

constexpr int kMaxRedirects = 16;

// The 3xx codes that carry a Location to follow; others, such as 300 or 304, are treated as final
// responses.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasScheme(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(url[0])))
    return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string resolve(const std::string& base, const std::string& location) {
  // An absolute address is taken as sent, whatever its scheme (an
  // application's own return address reaches the delegate intact).
  if (hasScheme(location)) return location;
  // The handle is freed by curl_url_cleanup on every return path.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
  // If the base itself won't parse, the location is returned unchanged; if the location won't
  // resolve against the base, the result is empty.
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK) return location;
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), kFlags) != CURLUE_OK) return {};
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// Adds stored cookies to a request that does not carry its own.
URLRequest withCookies(URLRequest request) {
  if (request.HTTPShouldHandleCookies() && !request.allHTTPHeaderFields().contains("Cookie")) {
    std::string header = CookieStorage::shared().cookieHeaderForURL(request.url());
    if (!header.empty()) request.setValue(header, "Cookie");
  }
  return request;
}

// A preflight check shared by asynchronous and synchronous loads: 0 when the
// request may go on the wire, else the code, with a fuller reason in `why`
// where the code's own description would not say it.
int preflight(const URLRequest& request, std::string* why) {
  // The checks run in this order, and the first that fails gives the code; only the refused-field
  // case fills `why`.
  URLParts u = splitURL(request.url());
  if (!u.valid) return kURLErrorBadURL;
  if (u.scheme != "http" && u.scheme != "https") return kURLErrorUnsupportedURL;
  if (const auto& field = request.refusedHeaderField()) {
    *why = "The value of the header field \"" + *field +
           "\" was refused: it held a line break or NUL character.";
    return kURLErrorBadURL;
  }
  // This runs after serveFromCache in start(), so a cached response can still be served while the
  // device is offline.
  if (base::device()->offline) return kURLErrorNotConnectedToInternet;
  return 0;
}

// Whether following from one address to the other would leave TLS for
// plain HTTP. Allowed only when the whole load stays on this machine: the
// target and the load's first address are loopback hosts, so a remote
// origin cannot send a request to a plain service on the device.
bool isDowngrade(const std::string& origin, const std::string& from, const std::string& to) {
  URLParts a = splitURL(from);
  URLParts b = splitURL(to);
  // Only the https-to-http step counts; http-to-https and same-scheme steps always pass.
  if (a.scheme != "https" || b.scheme != "http") return false;
  return !(isLoopbackHost(b.host) && isLoopbackHost(splitURL(origin).host));
}

// What a request may still carry to another host or scheme: content
// negotiation and the body's own description, nothing that speaks for the
// caller (credentials, cookies, its own fields).
bool keptAcrossOrigins(const std::string& field) {
  static constexpr std::string_view kKept[] = {"Accept", "Accept-Language", "Content-Language",
                                               "Content-Type", "User-Agent"};
  for (std::string_view k : kKept)
    if (base::equalsIgnoringASCIICase(field, k)) return true;
  return false;
}

// The request a redirect leads to, by the same rules for the delegate and
// the synchronous path; 0, or the code that stops the load.
int redirectedRequest(const std::string& origin, const URLRequest& current, int status,
                      const std::string& location, URLRequest* next) {
  // The downgrade is checked on the resolved target before any field of `next` is written, so on
  // failure `next` is left untouched.
  std::string target = resolve(current.url(), location);
  if (isDowngrade(origin, current.url(), target)) return kURLErrorSecureConnectionRequired;
  *next = current;
  next->setURL(target);
  // Cookies are dropped because load() and the synchronous loop add them back from storage for the
  // new address. The conditional fields belonged to the old address's cached copy.
  next->removeHTTPHeaderField("Cookie");
  next->removeHTTPHeaderField("If-None-Match");
  next->removeHTTPHeaderField("If-Modified-Since");
  const std::string& method = current.httpMethod();
  // For example, a POST answered with 302 becomes a GET, and a PUT answered with 303 becomes a
  // GET. A HEAD answered with 303, and any method answered with 307 or 308, keeps its method and
  // body.
  if ((status == 303 && method != "HEAD") ||
      ((status == 301 || status == 302) && method == "POST")) {
    next->setHTTPMethod("GET");
    next->setHTTPBody({});  // clears a body stream too
    for (const char* field : {"Content-Type", "Content-Length", "Content-Encoding"})
      next->removeHTTPHeaderField(field);
  }
  if (!sameOrigin(current.url(), target)) {
    // The names are gathered before any is removed, so the fields are not changed while they are
    // walked.
    std::vector<std::string> dropped;
    for (const auto& [name, value] : next->allHTTPHeaderFields())
      if (!keptAcrossOrigins(name)) dropped.push_back(name);
    for (const auto& name : dropped) next->removeHTTPHeaderField(name);
    // The client identity speaks for the caller too: it is shown only to
    // the server it was meant for.
    next->setClientIdentity({});
  }
  return 0;
}

// What a load stopped at its byte limit says.
std::string tooLargeReason(const URLRequest& request) {
  // For example, with a limit of 1048576 this gives "The reply is larger than the 1048576 bytes
  // this request takes."
  return "The reply is larger than the " + std::to_string(request.effectiveMaximumBodyBytes()) +
         " bytes this request takes.";
}

// Wraps the response event so that the Set-Cookie lines are stored on the engine's thread before
// the inner handler runs. The cookies from a redirect response are therefore already in storage
// when the next request is built.
TransferEvents storeCookiesThen(const std::string& url, TransferEvents events) {
  auto inner = std::move(events.onResponse);
  events.onResponse = [url, inner](int status, HeaderFields headers,
                                   std::vector<std::string> setCookies) {
    CookieStorage::shared().setCookiesFromResponse(url, setCookies);
    inner(status, std::move(headers), std::move(setCookies));
  };
  return events;
}

}  // namespace

std::size_t URLRequest::effectiveMaximumBodyBytes() const {
  // A request limit of 0 means the device's reply limit applies.
  return maximumBodyBytes_ > 0 ? maximumBodyBytes_ : base::device()->replyByteLimit;
}

// The callbacks default to the creating thread's loop in the default mode until scheduleInRunLoop
// replaces that.
URLConnection::URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : original_(request),
      current_(std::move(request)),
      delegate_(std::move(delegate)),
      loop_(&rl::RunLoop::current()),
      modes_{rl::kDefaultMode} {}

URLConnection::~URLConnection() {
  // A connection destroyed mid-load stops its transfer in the engine.
  if (transfer_) CurlEngine::shared().cancel(transfer_);
}

std::shared_ptr<URLConnection> URLConnection::make(URLRequest request,
                                                   std::shared_ptr<URLConnectionDelegate> delegate,
                                                   bool startImmediately) {
  // The constructor is private, so the object is made with new rather than make_shared; it must be
  // owned by a shared_ptr because start() calls shared_from_this().
  std::shared_ptr<URLConnection> c(new URLConnection(std::move(request), std::move(delegate)));
  if (startImmediately) c->start();
  return c;
}

void URLConnection::scheduleInRunLoop(rl::RunLoop& loop, const rl::Mode& mode) {
  // The first call drops the default mode; later calls add modes. Calls after start are ignored.
  if (started_) return;
  if (!scheduled_) {
    loop_ = &loop;
    modes_.clear();
    scheduled_ = true;
  }
  modes_.push_back(mode);
}

void URLConnection::post(std::function<void()> block) {
  // A block runs only if the connection still exists and has not ended, so nothing reaches the
  // delegate after fail, finish or cancel.
  std::weak_ptr<URLConnection> weak = weak_from_this();
  loop_->perform(
      [weak, block = std::move(block)] {
        auto self = weak.lock();
        if (self && !self->ended_) block();
      },
      modes_);
}

void URLConnection::start() {
  if (started_) return;
  started_ = true;
  // Keeps the connection alive while loading, even if the caller drops its reference.
  self_ = shared_from_this();
  if (serveFromCache()) return;
  std::string why;
  // The failure is posted, not called directly, so no delegate callback ever runs inside start().
  if (int code = preflight(current_, &why)) {
    post([this, code, why] { fail(code, why); });
    return;
  }
  load(current_);
}

bool URLConnection::serveFromCache() {
  CachePolicy policy = current_.cachePolicy();
  if (current_.httpMethod() != "GET" || policy == CachePolicy::ReloadIgnoringLocalCacheData ||
      policy == CachePolicy::ReloadIgnoringLocalAndRemoteCacheData)
    return false;
  // Stored cookies are added before the lookup so that a response that varies on Cookie is matched
  // against the cookies the wire request would carry.
  auto cached = URLCache::shared().cachedResponseForRequest(withCookies(current_));
  if (!cached) {
    if (policy != CachePolicy::ReturnCacheDataDontLoad) return false;
    post([this] { fail(kURLErrorResourceUnavailable); });
    return true;
  }
  // Every policy other than UseProtocolCachePolicy (for example ReturnCacheDataElseLoad) accepts a
  // stale entry as it is.
  bool useAsIs = policy != CachePolicy::UseProtocolCachePolicy ||
                 URLCache::isFresh(*cached, rl::now());
  if (!useAsIs) {
    // Ask the server whether the stored copy still holds, unless the caller
    // makes its own conditional request.
    const HeaderFields& h = current_.allHTTPHeaderFields();
    if (!h.contains("If-None-Match") && !h.contains("If-Modified-Since")) {
      std::string etag = cached->response.valueForHeader("ETag");
      std::string modified = cached->response.valueForHeader("Last-Modified");
      // Without an ETag or Last-Modified there is nothing to ask about, so the load goes ahead
      // unconditionally.
      if (!etag.empty() || !modified.empty()) {
        revalidating_ = std::move(cached);
        if (!etag.empty()) current_.setValue(etag, "If-None-Match");
        if (!modified.empty()) current_.setValue(modified, "If-Modified-Since");
      }
    }
    return false;
  }
  if (cached->data.size() > current_.effectiveMaximumBodyBytes()) {
    post([this] { fail(kURLErrorDataLengthExceedsMaximum, tooLargeReason(current_)); });
    return true;
  }
  post([this, c = std::move(*cached)] {
    response_ = c.response;
    delegate_->didReceiveResponse(*this, c.response);
    // The delegate may cancel from inside each callback, so ended_ is checked before the next one.
    if (ended_) return;
    if (!c.data.empty()) delegate_->didReceiveData(*this, c.data);
    if (ended_) return;
    finish();
  });
  return true;
}

void URLConnection::load(const URLRequest& request) {
  // Each transfer gets a new generation number, so events still queued from a cancelled transfer,
  // such as one left by a redirect, are dropped in onResponse, onData and onEnd.
  std::uint64_t generation = ++generation_;
  std::weak_ptr<URLConnection> weak = weak_from_this();
  auto deliver = [this, weak](std::function<void(URLConnection&)> f) {
    // Runs on the engine's thread: only posts.
    if (weak.expired()) return;
    // post checks the weak pointer again on the loop thread, since the connection may be destroyed
    // between these two checks.
    post([this, f = std::move(f)] { f(*this); });
  };
  TransferEvents events;
  events.onResponse = [deliver, generation](int status, HeaderFields headers,
                                            std::vector<std::string>) {
    deliver([=](URLConnection& c) { c.onResponse(generation, status, headers); });
  };
  events.onData = [deliver, generation](std::string chunk) {
    deliver([generation, chunk = std::move(chunk)](URLConnection& c) {
      c.onData(generation, chunk);
    });
  };
  events.onEnd = [deliver, generation](int code, std::string) {
    deliver([=](URLConnection& c) { c.onEnd(generation, code); });
  };
  // This replaces any earlier transfer handle; onResponse cancels the old one before following a
  // redirect.
  transfer_ = CurlEngine::shared().start(withCookies(request),
                                         storeCookiesThen(request.url(), std::move(events)));
}

void URLConnection::onResponse(std::uint64_t generation, int status, HeaderFields headers) {
  if (generation != generation_) return;
  URLResponse response = URLResponse::http(current_.url(), status, headers);
  if (isRedirect(status) && headers.contains("Location") && !ignoreRedirect_) {
    // The count rises before the check, so 16 redirects are followed and the 17th fails; the
    // synchronous path stops at the same count.
    if (++redirects_ > kMaxRedirects) {
      fail(kURLErrorHTTPTooManyRedirects);
      return;
    }
    URLRequest next;
    if (int code =
            redirectedRequest(original_.url(), current_, status, headers.value("Location"), &next)) {
      fail(code);
      return;
    }
    std::optional<URLRequest> chosen = delegate_->willSendRequest(*this, next, response);
    if (ended_) return;
    if (chosen) {
      CurlEngine::shared().cancel(transfer_);
      revalidating_.reset();
      // The delegate may have changed the address; the same rule holds for it.
      bool downgrade = isDowngrade(original_.url(), current_.url(), chosen->url());
      current_ = std::move(*chosen);
      if (downgrade) {
        fail(kURLErrorSecureConnectionRequired);
        return;
      }
      std::string why;
      if (int code = preflight(current_, &why)) {
        fail(code, why);
        return;
      }
      load(current_);
      return;
    }
    // The redirect response then goes through the path below as the final answer of this transfer.
    ignoreRedirect_ = true;  // refused: the redirect response is the answer
  }
  if (status == 304 && revalidating_) {
    response = revalidating_->response;
    // Refreshing storedAt makes the stored entry fresh again from now; the stored body is
    // delivered in place of the 304's own body.
    revalidating_->storedAt = rl::now();
    URLCache::shared().storeCachedResponse(*revalidating_, withCookies(current_));
    response_ = response;
    delegate_->didReceiveResponse(*this, response);
    if (!ended_ && !revalidating_->data.empty()) delegate_->didReceiveData(*this, revalidating_->data);
    return;
  }
  revalidating_.reset();
  response_ = response;
  // The body is kept for the cache only while it may still fit one entry.
  const std::size_t limit = URLCache::shared().maximumEntrySize();
  const std::int64_t expected = response.expectedContentLength();
  // For example, with a largest entry of 1 MB, a Content-Length of 5 MB is not kept. An unknown
  // length (-1) is kept until onData finds it too big.
  cacheBody_ = URLCache::isCacheable(withCookies(current_), response) &&
               current_.cachePolicy() != CachePolicy::ReloadIgnoringLocalAndRemoteCacheData &&
               (expected < 0 || static_cast<std::uint64_t>(expected) <= limit);
  // Swapping with an empty buffer frees the capacity that an earlier response's body used.
  base::Data().swap(body_);
  if (cacheBody_ && expected > 0) body_.reserve(static_cast<std::size_t>(expected));
  delegate_->didReceiveResponse(*this, response);
}

void URLConnection::onData(std::uint64_t generation, std::string chunk) {
  if (generation != generation_ || chunk.empty()) return;
  // The body of a 304 served from the cache is not the resource.
  if (response_ && revalidating_ && response_->statusCode() != 304) return;
  base::Data data(chunk.begin(), chunk.end());
  // Once the body passes the cache's largest entry, the kept copy is freed, but delivery to the
  // delegate goes on.
  if (cacheBody_ && body_.size() + data.size() > URLCache::shared().maximumEntrySize()) {
    cacheBody_ = false;
    base::Data().swap(body_);
  }
  if (cacheBody_) body_.insert(body_.end(), data.begin(), data.end());
  delegate_->didReceiveData(*this, data);
}

void URLConnection::onEnd(std::uint64_t generation, int code) {
  if (generation != generation_) return;
  // An oversized body gets the fuller reason that names this request's limit.
  if (code == kURLErrorDataLengthExceedsMaximum) {
    fail(code, tooLargeReason(current_));
    return;
  }
  if (code != 0) {
    fail(code);
    return;
  }
  if (cacheBody_ && response_) {
    CachedURLResponse cached{*response_, std::move(body_), CacheStoragePolicy::Allowed, rl::now()};
    // The delegate may change the response or return nothing to keep it out of the cache.
    std::optional<CachedURLResponse> chosen = delegate_->willCacheResponse(*this, std::move(cached));
    if (ended_) return;
    if (chosen) URLCache::shared().storeCachedResponse(*chosen, withCookies(current_));
  }
  finish();
}

void URLConnection::fail(int code, const std::string& why) {
  // ended_ is set first, so blocks still queued and any later fail or finish calls do nothing.
  ended_ = true;
  if (transfer_) CurlEngine::shared().cancel(transfer_);
  transfer_.reset();
  // The delegate and the self reference are moved into locals, so the connection outlives the
  // callback and both are released only after it returns.
  auto delegate = std::move(delegate_);
  auto keep = std::move(self_);
  delegate->didFailWithError(
      *this, why.empty() ? urlError(code, current_.url()) : urlError(code, current_.url(), why));
}

void URLConnection::finish() {
  ended_ = true;
  // The transfer has already ended in the engine, so the handle is only released, not cancelled.
  transfer_.reset();
  auto delegate = std::move(delegate_);
  auto keep = std::move(self_);
  delegate->didFinishLoading(*this);
}

void URLConnection::cancel() {
  if (ended_) return;
  ended_ = true;
  if (transfer_) CurlEngine::shared().cancel(transfer_);
  transfer_.reset();
  delegate_.reset();
  // Released last: the caller may hold the only other reference.
  auto keep = std::move(self_);
}

base::Data URLConnection::sendSynchronousRequest(const URLRequest& request, URLResponse* response,
                                                 base::Error* error) {
  // Shared with the engine's callbacks, which may run on its thread after this function has
  // returned.
  struct Result {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    int code = 0;
    std::optional<URLResponse> response;
    base::Data data;
  };
  URLRequest current = request;
  // Returns an empty body and sets `error` if the caller asked for one.
  auto finishWith = [&](int code, const std::string& why = {}) {
    if (error)
      *error = why.empty() ? urlError(code, current.url()) : urlError(code, current.url(), why);
    return base::Data();
  };
  std::string why;
  if (int code = preflight(current, &why)) return finishWith(code, why);

  for (int redirects = 0;; ++redirects) {
    auto result = std::make_shared<Result>();
    TransferEvents events;
    std::string url = current.url();
    events.onResponse = [result, url](int status, HeaderFields headers, std::vector<std::string>) {
      std::lock_guard lock(result->mutex);
      result->response = URLResponse::http(url, status, std::move(headers));
      // Each response event starts the body over, so data received before it is not returned.
      result->data.clear();
    };
    events.onData = [result](std::string chunk) {
      std::lock_guard lock(result->mutex);
      result->data.insert(result->data.end(), chunk.begin(), chunk.end());
    };
    events.onEnd = [result](int code, std::string) {
      std::lock_guard lock(result->mutex);
      result->ended = true;
      result->code = code;
      result->done.notify_all();
    };
    auto transfer = CurlEngine::shared().start(withCookies(current),
                                               storeCookiesThen(current.url(), std::move(events)));
    std::unique_lock lock(result->mutex);
    // The predicate guards against spurious wakeups; the lock is held while the result is read.
    result->done.wait(lock, [&] { return result->ended; });
    if (result->code == kURLErrorDataLengthExceedsMaximum)
      return finishWith(result->code, tooLargeReason(current));
    if (result->code != 0) return finishWith(result->code);
    const URLResponse& r = *result->response;
    if (isRedirect(r.statusCode()) && r.allHeaderFields().contains("Location")) {
      if (redirects >= kMaxRedirects) return finishWith(kURLErrorHTTPTooManyRedirects);
      URLRequest next;
      // The origin passed is the first request's address, so the loopback exception to the
      // downgrade rule is judged as in the asynchronous path.
      if (int code = redirectedRequest(request.url(), current, r.statusCode(),
                                       r.valueForHeader("Location"), &next))
        return finishWith(code);
      current = std::move(next);
      if (int code = preflight(current, &why)) return finishWith(code, why);
      continue;
    }
    if (response) *response = r;
    return std::move(result->data);
  }
}

}  // namespace net
