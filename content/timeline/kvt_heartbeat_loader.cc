/*
 * Builds timeline feed addresses, sends one feed request at a time, gathers the reply body and
 * hands it to a delegate held weakly, and also lifts the "content" array out of a feed body. Each
 * load entry point checks the busy flag and builds a query, and start() records whether the answer
 * is a page back, clears the buffer and opens the connection. The connection's callbacks reach the
 * loader through a forwarder that holds it weakly. Those callbacks grow the buffer, then report
 * either the body or the error, clear the busy flag and hide the network activity indicator that
 * start() showed.
 */
#include "content/timeline/kvt_heartbeat_loader.h"

#include "content/loaders/kvt_conditional_loader.h"
#include "content/timeline/kvt_timeline_errors.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/util/application_network_activity.h"
#include "platform/base/bundle.h"
#include "platform/base/json.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "shell/model/kvt_config.h"

namespace {

// Forwards the connection's callbacks; the loader may go away meanwhile.
class HeartbeatConnectionDelegate : public net::URLConnectionDelegate {
 public:
  // The weak reference keeps the connection from extending the loader's life; once the loader is
  // gone, every callback is dropped.
  explicit HeartbeatConnectionDelegate(std::weak_ptr<KVTHeartbeatLoader> loader)
      : loader_(std::move(loader)) {}
  // Headers and status are ignored, so the delegate gets any body, whatever its HTTP status.
  void didReceiveResponse(net::URLConnection&, const net::URLResponse&) override {}
  void didReceiveData(net::URLConnection&, const base::Data& data) override {
    if (auto loader = loader_.lock()) loader->didReceiveData(data);
  }
  void didFinishLoading(net::URLConnection&) override {
    if (auto loader = loader_.lock()) loader->didFinishLoading();
  }
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    if (auto loader = loader_.lock()) loader->didFailWithError(error);
  }

 private:
  std::weak_ptr<KVTHeartbeatLoader> loader_;
};

// The query goes between the fixed path and the format and token parameters; the token is
// percent-encoded here, while the callers encode their own values. With no stored configuration
// the base is empty and the address starts at "/xml/latest".
std::string feedURL(const std::string& query) {
  return KVTHeartbeatLoader::heartbeatBaseURL() + "/xml/latest?" + query + "&format=json&_=" +
         KVTPercentEncodeQueryValue(KVTHeartbeatLoader::accessToken());
}

}  // namespace

// The indicator is hidden only when a load was still under way, which balances the one start()
// showed.
KVTHeartbeatLoader::~KVTHeartbeatLoader() {
  if (connection_) {
    connection_->cancel();
    if (loading_) hideNetworkActivityIndicator(*ui::Application::sharedApplication());
  }
}

std::string KVTHeartbeatLoader::heartbeatBaseURL() {
  // The configuration is looked up on every call, so a changed `heartbeatURI` applies to the next
  // request.
  auto config = std::dynamic_pointer_cast<KVTConfig>(ST_findFirst(KVTConfig::kEntityName));
  if (!config) return {};
  return config->heartbeatURI().value_or(std::string());
}

std::string KVTHeartbeatLoader::accessToken() {
  const base::Value& token =
      base::Bundle::mainBundle()->objectForInfoDictionaryKey(kHeartbeatAccessTokenInfoKey);
  // A missing key, a value that is not a string, or an empty string all fall back to the built-in
  // token.
  if (token.isString() && !token.string().empty()) return token.string();
  return kHeartbeatDefaultAccessToken;
}

// An empty since is refused: start() reports failedLoading and returns false. No since date is
// kept, so the answer comes through successfullyLoaded.
bool KVTHeartbeatLoader::loadContentSince(const std::string& since) {
  if (loading_) return false;
  return start(std::nullopt, !since.empty(),
               feedURL("since=" + KVTPercentEncodeQueryValue(since) +
                       "&per_page=" + std::to_string(kHeartbeatPerPage)));
}

bool KVTHeartbeatLoader::loadContentSince(const std::string& since, const std::string& before) {
  if (loading_) return false;
  // Keeping since marks this as a page back, so didFinishLoading reports it through
  // successfullyLoadedSince. It is kept even when the arguments are refused.
  return start(since, !since.empty() && !before.empty(),
               feedURL("since=" + KVTPercentEncodeQueryValue(since) +
                       "&before=" + KVTPercentEncodeQueryValue(before) +
                       "&per_page=" + std::to_string(kHeartbeatPerPage)));
}

bool KVTHeartbeatLoader::loadContentPerPage(int page) {
  if (loading_) return false;
  // Only a negative page is refused.
  return start(std::nullopt, page >= 0,
               feedURL("per_page=" + std::to_string(kHeartbeatPerPage) +
                       "&page=" + std::to_string(page)));
}

bool KVTHeartbeatLoader::start(std::optional<std::string> sinceOfBeforeCall, bool argumentsValid,
                               const std::string& url) {
  // The buffer and the page-back marker are reset before validation, so a refused call also drops
  // anything left from an earlier request.
  sinceDateOfBeforeCall_ = std::move(sinceOfBeforeCall);
  loadedData_.clear();
  if (!argumentsValid) {
    // The refusal is reported synchronously, before this returns false and while loading_ is still
    // false.
    if (auto delegate = delegate_.lock()) delegate->failedLoading(KVTRefusedError());
    return false;
  }
  net::URLRequest request(url, net::CachePolicy::ReturnCacheDataElseLoad,
                          kHeartbeatRequestTimeout);
  request.setHTTPMethod("GET");
  request.setMaximumBodyBytes(KVTContentReplyLimit());
  connection_ = net::URLConnection::make(
      std::move(request), std::make_shared<HeartbeatConnectionDelegate>(weak_from_this()));
  // loading_ is set only after the connection exists, so a refused call leaves the loader free for
  // the next request.
  loading_ = true;
  showNetworkActivityIndicator(*ui::Application::sharedApplication());
  return true;
}

void KVTHeartbeatLoader::didReceiveData(const base::Data& data) {
  // Chunks are appended in arrival order, and start() clears the buffer first.
  loadedData_.insert(loadedData_.end(), data.begin(), data.end());
}

void KVTHeartbeatLoader::didFinishLoading() {
  // Holding a strong reference keeps the loader alive through the rest of this method, even if the
  // delegate drops its last reference during the callback.
  auto self = shared_from_this();
  // The body is copied, so the delegate's data stays valid whatever happens to the buffer
  // afterwards.
  const base::Data body = loadedData_;
  auto delegate = delegate_.lock();
  if (sinceDateOfBeforeCall_) {
    const std::string since = *sinceDateOfBeforeCall_;
    // The marker is cleared before the callback, so it never carries over to the next request.
    sinceDateOfBeforeCall_.reset();
    if (delegate) delegate->successfullyLoadedSince(body, since);
  } else if (delegate) {
    delegate->successfullyLoaded(body);
  }
  // The busy flag is cleared only after the delegate returns, so a new load started from inside
  // the callback is refused by the loading_ guard.
  loading_ = false;
  connection_.reset();
  hideNetworkActivityIndicator(*ui::Application::sharedApplication());
}

void KVTHeartbeatLoader::didFailWithError(const base::Error& error) {
  auto self = shared_from_this();
  // State is reset before the delegate hears of the failure, so the delegate can start a new
  // request at once.
  loading_ = false;
  loadedData_.clear();
  connection_.reset();
  if (auto delegate = delegate_.lock()) delegate->failedLoading(error);
  hideNetworkActivityIndicator(*ui::Application::sharedApplication());
}

std::optional<base::Array> KVTHeartbeatModelParser::createModelFromJSON(
    const base::Data& data) const {
  // Empty data is turned away before parsing.
  if (data.empty()) return std::nullopt;
  base::Error error;
  base::Value value = base::JSONSerialization::JSONObjectWithData(data, 0, &error);
  // Any parse failure, or a top level that is not an object, gives none; the error is not passed
  // on.
  if (!value.isDictionary()) return std::nullopt;
  // The parsed value is this call's alone: its list is taken, not copied.
  base::Value* content = value.mutableDictionary().find("content");
  if (!content || !content->isArray()) return std::nullopt;
  return std::move(content->mutableArray());
}
