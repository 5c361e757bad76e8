/*
 * Builds the config address and runs one conditional GET at a time, collecting the body under a
 * byte limit and reporting to a weakly held delegate. loadConfig resets the per-request state and
 * sets loading_; didReceiveResponse records the status and ETag, and didReceiveData appends.
 * didFinishLoading or didFailWithError ends the load and reports one outcome, while refuseTooLarge
 * cancels mid-transfer and reports the failure itself.
 */
#include "shell/config/kvt_config_loader.h"

#include "foundation/util/application_network_activity.h"
#include "platform/base/device_settings.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/net/url_error.h"
#include "platform/net/url_parts.h"
#include "platform/net/url_request.h"

std::string KVTConfigLoader::configURL() {
  std::string backend = base::device()->backendURL;
  if (backend.find("://") == std::string::npos) backend = "https://" + backend;
  auto parts = base::URLComponents::fromString(backend);
  // Text that is no URL goes out as it is, and the connection reports it.
  if (!parts || !parts->host()) return backend + kConfigPath;
  // Schemes are case-insensitive: "HTTP://" is plain http too.
  std::string scheme = base::asciiLowercase(parts->scheme().value_or(""));
  // Plain http is upgraded unless the host is loopback; any other scheme, such as ftp, passes
  // through lowercased.
  if (scheme == "http" && !net::isLoopbackHost(*parts->host())) scheme = "https";
  parts->setScheme(scheme);
  std::string base = parts->percentEncodedPath();
  while (!base.empty() && base.back() == '/') base.pop_back();
  parts->setPercentEncodedPath(base + kConfigPath);
  // The setting's query and fragment are not sent.
  parts->setQuery(std::nullopt);
  parts->setFragment(std::nullopt);
  return parts->string();
}

void KVTConfigLoader::storeEtag(const std::optional<std::string>& etag) {
  auto defaults = base::UserDefaults::standardUserDefaults();
  if (etag)
    defaults->setObject(kConfigEtagDefaultsKey, base::Value(*etag));
  else
    defaults->removeObjectForKey(kConfigEtagDefaultsKey);
}

void KVTConfigLoader::loadConfig() {
  // A call while a load is running is ignored; it does not restart the load.
  if (loading_) return;
  loadedData_.clear();
  cachedResponse_ = false;
  statusCode_ = 0;
  std::string etag =
      base::UserDefaults::standardUserDefaults()->stringForKey(kConfigEtagDefaultsKey);
  net::URLRequest request(configURL(), net::CachePolicy::ReloadIgnoringLocalCacheData,
                          kConfigRequestTimeout);
  request.setHTTPMethod("GET");
  // The limit is read again on each load, so a changed default takes effect on the next request.
  request.setMaximumBodyBytes(static_cast<std::size_t>(maxReplyBytes()));
  // Sent also when empty: the back end then answers with the whole document.
  request.setValue(etag, "If-None-Match");
  // Set before the connection starts, so a re-entrant loadConfig is refused.
  loading_ = true;
  net::URLConnection::make(std::move(request), shared_from_this());
  showNetworkActivityIndicator(*ui::Application::sharedApplication());
}

std::int64_t KVTConfigLoader::maxReplyBytes() {
  auto value = base::UserDefaults::standardUserDefaults()->objectForKey(kConfigMaxBytesDefaultsKey);
  if (value.isInteger() && value.integerValue() > 0) return value.integerValue();
  return kConfigDefaultMaxBytes;
}

void KVTConfigLoader::refuseTooLarge(net::URLConnection& connection) {
  // self keeps the loader alive through the cancel and the delegate call.
  auto self = shared_from_this();
  std::string url = connection.currentRequest().url();
  connection.cancel();
  loadedData_.clear();
  // With loading_ now false, any data that still arrives is ignored by didReceiveData.
  endLoading();
  base::Error error = net::urlError(net::kURLErrorBadServerResponse, url);
  error.mutableUserInfo().set("maxBytes", base::Value(maxReplyBytes()));
  if (auto delegate = delegate_.lock()) delegate->failedLoading(error);
}

void KVTConfigLoader::didReceiveResponse(net::URLConnection& connection,
                                         const net::URLResponse& response) {
  // Refused before any of it is read when the reply says its length.
  if (response.expectedContentLength() > maxReplyBytes()) {
    refuseTooLarge(connection);
    return;
  }
  statusCode_ = response.statusCode();
  // A redirect's or a retried reply's bytes do not belong to this one.
  loadedData_.clear();
  // tmpEtag_ changes only on 200, and a missing header clears it; a 304 keeps the previous value,
  // and other statuses leave cachedResponse_ false.
  if (statusCode_ == 200) {
    const std::string* etag = response.allHeaderFields().find("Etag");
    tmpEtag_ = etag ? std::optional<std::string>(*etag) : std::nullopt;
    cachedResponse_ = false;
  } else if (statusCode_ == 304) {
    cachedResponse_ = true;
  }
}

void KVTConfigLoader::didReceiveData(net::URLConnection& connection, const base::Data& data) {
  if (!loading_) return;
  // Checked before appending: with the 4 MB default, 4 MB already held plus a 1-byte chunk is
  // refused.
  if (static_cast<std::int64_t>(loadedData_.size() + data.size()) > maxReplyBytes()) {
    refuseTooLarge(connection);
    return;
  }
  loadedData_.insert(loadedData_.end(), data.begin(), data.end());
}

void KVTConfigLoader::didFinishLoading(net::URLConnection& connection) {
  auto self = shared_from_this();
  // The state is copied and the body moved out before endLoading, since endLoading clears
  // cachedResponse_.
  const bool stillValid = cachedResponse_;
  const int status = statusCode_;
  base::Data body = std::move(loadedData_);
  loadedData_.clear();
  endLoading();
  auto delegate = delegate_.lock();
  // With no delegate the body is dropped.
  if (!delegate) return;
  if (stillValid) {
    delegate->configStillValid();
  } else if (status == 200) {
    delegate->successfullyLoaded(body);
  } else {
    // Any other status is no configuration: the stored one stays in use.
    base::Error error =
        net::urlError(net::kURLErrorBadServerResponse, connection.currentRequest().url());
    error.mutableUserInfo().set("statusCode", base::Value(status));
    delegate->failedLoading(error);
  }
}

void KVTConfigLoader::didFailWithError(net::URLConnection&, const base::Error& error) {
  auto self = shared_from_this();
  loadedData_.clear();
  endLoading();
  if (auto delegate = delegate_.lock()) delegate->failedLoading(error);
}

// Each path that ends a load passes here, hiding the indicator that loadConfig showed.
void KVTConfigLoader::endLoading() {
  loading_ = false;
  cachedResponse_ = false;
  hideNetworkActivityIndicator(*ui::Application::sharedApplication());
}
