/*
 * Fetches one configured content resource over GET and reports success with the body, "not
 * modified", or failure. With a conditional resource it sends the stored ETag in If-None-Match,
 * and a 304 counts as cached rather than as an error. ETags live in user defaults under one key,
 * or under one key per event when the resource is per-event. The start, then response, then data,
 * then finish or fail order is driven by the connection, and loading_ blocks overlapping starts.
 */
#include "content/loaders/kvt_conditional_loader.h"

#include "foundation/util/application_network_activity.h"
#include "platform/base/device_settings.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/net/url_error.h"
#include "platform/net/url_parts.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "shell/config/kvt_config_loader.h"

namespace {

// The events that can hold a per-event ETag, walked by deleteOtherEtags.
constexpr const char* kShowEvents[] = {"sf1", "sf2", "fin"};

// Replaces only the first "%@". A format without one is returned unchanged, whatever the event.
std::string pathForEvent(const std::string& format, const std::string& event) {
  std::string path = format;
  auto at = path.find("%@");
  // The event comes from the configuration: escaped, it stays one segment.
  if (at != std::string::npos) path.replace(at, 2, base::percentEscapedStrict(event));
  return path;
}

}  // namespace

// The configured byte cap, applied to each request's body in start.
std::size_t KVTContentReplyLimit() {
  return static_cast<std::size_t>(KVTConfigLoader::maxReplyBytes());
}

std::string KVTContentURL(const std::string& path) {
  std::string backend = base::device()->backendURL;
  if (backend.find("://") == std::string::npos) backend = "https://" + backend;
  auto parts = base::URLComponents::fromString(backend);
  if (!parts || !parts->host()) return backend + path;
  std::string scheme = base::asciiLowercase(parts->scheme().value_or(""));
  if (scheme == "http" && !net::isLoopbackHost(*parts->host())) scheme = "https";
  parts->setScheme(scheme);
  std::string prefix = parts->percentEncodedPath();
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  parts->setPercentEncodedPath(prefix + path);
  parts->setQuery(std::nullopt);
  parts->setFragment(std::nullopt);
  return parts->string();
}

// Per-event keys append the event to the base key, so base "k" and event "sf1" give "ksf1".
std::string KVTConditionalLoader::etagKeyForEvent(const std::string& event) const {
  return resource_.perEvent ? resource_.etagKey + event : resource_.etagKey;
}

// With no ETag the key is removed, so the next request asks for the whole resource. Either way,
// the other events' ETags are then cleared.
void KVTConditionalLoader::storeEtag(const std::optional<std::string>& etag) {
  if (!resource_.conditional) return;
  auto defaults = base::UserDefaults::standardUserDefaults();
  const std::string key = etagKeyForEvent(eventName_);
  if (etag)
    defaults->setObject(key, base::Value(*etag));
  else
    defaults->removeObjectForKey(key);
  deleteOtherEtags();
}

void KVTConditionalLoader::deleteOtherEtags() {
  if (!resource_.conditional || !resource_.perEvent) return;
  auto defaults = base::UserDefaults::standardUserDefaults();
  for (const char* event : kShowEvents)
    if (eventName_ != event) defaults->removeObjectForKey(etagKeyForEvent(event));
}

// A second start while a load is running is ignored; reloads go through reloadPending_ instead.
// All per-load state is reset before the request goes out.
void KVTConditionalLoader::start(const std::string& eventName) {
  if (loading_) return;
  if (resource_.perEvent && eventName.empty()) {
    reportFailure(base::Error(kKVTErrorDomain, 500));
    return;
  }
  loadedData_.clear();
  cachedResponse_ = false;
  statusCode_ = 0;
  eventName_ = eventName;
  net::URLRequest request(KVTContentURL(pathForEvent(resource_.pathFormat, eventName)),
                          net::CachePolicy::ReloadIgnoringLocalCacheData, kContentRequestTimeout);
  request.setHTTPMethod("GET");
  sentEtag_ = false;
  reloadPending_ = false;
  request.setMaximumBodyBytes(KVTContentReplyLimit());
  if (resource_.conditional) {
    // Sent also when empty: the back end then answers with the whole resource.
    const std::string etag =
        base::UserDefaults::standardUserDefaults()->stringForKey(etagKeyForEvent(eventName));
    // Set only for a non-empty ETag, which reloadUnconditionally requires.
    sentEtag_ = !etag.empty();
    request.setValue(etag, "If-None-Match");
  }
  loading_ = true;
  net::URLConnection::make(std::move(request), shared_from_this());
  showNetworkActivityIndicator(*ui::Application::sharedApplication());
}

void KVTConditionalLoader::didReceiveResponse(net::URLConnection&,
                                              const net::URLResponse& response) {
  statusCode_ = response.statusCode();
  // A redirect's bytes do not belong to this reply.
  loadedData_.clear();
  if (!resource_.conditional) return;
  if (statusCode_ == 200) {
    // The new ETag is only kept in tmpEtag_ here; stored defaults change only through storeEtag.
    // Statuses other than 200 and 304 leave cachedResponse_ false from start.
    if (const std::string* etag = response.allHeaderFields().find("Etag")) tmpEtag_ = *etag;
    cachedResponse_ = false;
  } else if (statusCode_ == 304) {
    cachedResponse_ = true;
  }
}

void KVTConditionalLoader::didReceiveData(net::URLConnection&, const base::Data& data) {
  loadedData_.insert(loadedData_.end(), data.begin(), data.end());
}

void KVTConditionalLoader::didFinishLoading(net::URLConnection& connection) {
  // Holds a strong reference, so the report callbacks cannot destroy the loader while this method
  // is still running.
  auto self = shared_from_this();
  const int status = statusCode_;
  if (!cachedResponse_ && status != 200) {
    // An error page is no resource: the stored copy stays in use.
    loadedData_.clear();
    endLoading();
    base::Error error =
        net::urlError(net::kURLErrorBadServerResponse, connection.currentRequest().url());
    error.mutableUserInfo().set("statusCode", base::Value(status));
    reportFailure(error);
    return;
  }
  if (cachedResponse_) {
    reportNotModified();
  } else {
    // The handler gets its own copy, so clearing loadedData_ below, or a restart, cannot change
    // it.
    const base::Data body = loadedData_;
    reportSuccess(body);
  }
  loadedData_.clear();
  endLoading();
  // Comes after endLoading has cleared loading_; otherwise start would return at its first check.
  if (reloadPending_) {
    reloadPending_ = false;
    start(eventName_);
  }
}

// Valid only during a conditional load that sent an ETag and got a 304. The stored ETag is
// removed, so the restart in didFinishLoading sends an empty one and gets the full resource.
// Returns false in every other case.
bool KVTConditionalLoader::reloadUnconditionally() {
  if (!resource_.conditional || !loading_ || !cachedResponse_ || !sentEtag_) return false;
  base::UserDefaults::standardUserDefaults()->removeObjectForKey(etagKeyForEvent(eventName_));
  reloadPending_ = true;
  return true;
}

// Unlike didFinishLoading, a failure does not start the pending reload, and cachedResponse_ stays
// as it was until the next start resets it.
void KVTConditionalLoader::didFailWithError(net::URLConnection&, const base::Error& error) {
  auto self = shared_from_this();
  loadedData_.clear();
  loading_ = false;
  reportFailure(error);
  hideNetworkActivityIndicator(*ui::Application::sharedApplication());
}

// Hides the activity indicator that start showed, so each finished load hides it once.
void KVTConditionalLoader::endLoading() {
  loading_ = false;
  cachedResponse_ = false;
  hideNetworkActivityIndicator(*ui::Application::sharedApplication());
}
