/*
 * Sends one or more FNRequests as a single HTTP call and tracks the connection's state. Requests
 * are added while Created. start first adds token-extension requests when it can, then builds the
 * URL request: a plain request when there is one, or a batch POST of JSON entries and numbered
 * files when there are several. The answer then comes from the disk cache, or from an
 * FNURLConnection whose handler caches HTTP 200 answers and calls completeWithResponse.
 * setUrlRequest can supply a prebuilt request instead. State moves Created, Serialized, then
 * Started or Cancelled, and each out-of-order call throws. The ready-made starts wrap FNRequest
 * factories.
 */
#include "sdk/friendnet/request_connection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/services/device_effects.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/internal.h"
#include "sdk/friendnet/json/json.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/url_connection.h"
#include "sdk/friendnet/utility.h"

using fn_internal::pointerText;

namespace {

// ASCII-only uppercasing, so "post" and "POST" compare equal.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Strings are used as they are; other values go through objectDescription.
std::string parameterText(const base::Value& v) {
  return v.isString() ? v.string() : base::objectDescription(v);
}

}  // namespace

// The timeout is given to every URL request built by requestWithBatch.
FNRequestConnection::FNRequestConnection(double timeout) : timeout_(timeout) {}

FNRequestConnection::~FNRequestConnection() {
  // An in-flight transfer is cancelled when the connection object is destroyed.
  if (connection_) connection_->cancel();
}

void FNRequestConnection::addRequest(std::shared_ptr<FNRequest> request, FNRequestHandler handler,
                                     std::optional<std::string> batchEntryName) {
  // Only in Created; after setUrlRequest (Serialized), start or cancel, adding throws.
  if (state_ != FNRequestConnectionState::Created) {
    throw base::Exception(base::kInternalInconsistencyException,
                          "Requests must be added before starting or cancelling.");
  }
  requests_.emplace_back(std::move(request), std::move(handler), std::move(batchEntryName));
}

std::string FNRequestConnection::userAgent() {
  // Built once and shared by every connection.
  static const std::string agent = base::format("%@.%@", "FNiOSSDK", "3.2.0.0");
  return agent;
}

std::string FNRequestConnection::description() const {
  std::string out = "<FNRequestConnection: " + pointerText(this) + ", " +
                    std::to_string(requests_.size()) + " request(s): (\n";
  for (std::size_t i = 0; i < requests_.size(); ++i)
    out += (i ? ",\n" : "") + requests_[i].description();
  return out + "\n)>";
}

net::URLRequest FNRequestConnection::urlRequest() {
  // A request given through setUrlRequest is sent as it is, except for the User-Agent header. It
  // is logged with no body size or parts. Otherwise the request is rebuilt from the added requests
  // on every call.
  if (internalUrlRequest_) {
    internalUrlRequest_->setValue(userAgent(), "User-Agent");
    logRequest(*internalUrlRequest_, 0, nullptr, nullptr);
    return *internalUrlRequest_;
  }
  return requestWithBatch(timeout_);
}

void FNRequestConnection::setUrlRequest(net::URLRequest request) {
  // Can be called repeatedly until start; the last request set wins.
  if (state_ != FNRequestConnectionState::Created &&
      state_ != FNRequestConnectionState::Serialized) {
    throw base::Exception(base::kInternalInconsistencyException,
                          "Cannot set urlRequest after starting or cancelling.");
  }
  state_ = FNRequestConnectionState::Serialized;
  internalUrlRequest_ = std::move(request);
}

void FNRequestConnection::start() { startWithCacheIdentity(std::nullopt, false); }

void FNRequestConnection::startWithCacheIdentity(const std::optional<std::string>& cacheIdentity,
                                                 bool skipRoundtripIfCached) {
  // The legacy delegate path is used only for a lone request whose delegate is still alive.
  if (requests_.size() == 1 && requests_.front().request()->delegate()) {
    deprecatedRequest_ = requests_.front().request();
    deprecatedRequest_->setState(FNRequestState::Loading);
  }
  std::optional<net::URLRequest> request;
  std::optional<std::string> cacheKey;
  std::optional<base::Data> cached;
  if (cacheIdentity) {
    request = urlRequest();
    cacheKey = "FNRequestCache://" + *cacheIdentity + "/" + request->url();
    // The cache is read only when skipping the roundtrip is asked. Otherwise the network is used,
    // and a 200 answer refreshes the entry.
    if (skipRoundtripIfCached) cached = FNDataDiskCache::sharedCache().dataForURL(*cacheKey);
  }
  // On the cache path the URL request is already built, so no extension requests could join it. A
  // preset request ignores added requests anyway.
  if (!cacheIdentity && !internalUrlRequest_) addPiggybackRequests();
  if (!request) request = urlRequest();
  // The state is checked only after the request is built, so a second start still rebuilds before
  // throwing.
  if (state_ != FNRequestConnectionState::Created &&
      state_ != FNRequestConnectionState::Serialized) {
    throw base::Exception(base::kInternalInconsistencyException,
                          "Cannot call start again after calling start or cancel.");
  }
  state_ = FNRequestConnectionState::Started;
  requestStartTime_ = FNUtility::currentTimeInMilliseconds();

  auto self = shared_from_this();
  // A cache hit completes at once, with no response and no error, and the delegate's
  // requestLoading is not called.
  if (cached) {
    isResultFromCache_ = true;
    completeWithResponse(nullptr, &*cached, nullptr);
    return;
  }
  if (deprecatedRequest_) {
    if (auto d = deprecatedRequest_->delegate()) d->requestLoading(*deprecatedRequest_);
  }
  // What the application posts leaves the device as its social requests
  // do: one line in the device log, the address without its query.
  if (upper(request->httpMethod()) != "GET") {
    const std::string& url = request->url();
    services::logEffect(services::kLogSocialRequest,
                        upper(request->httpMethod()) + " " + url.substr(0, url.find_first_of("?#")));
  }
  // The handler keeps the connection alive until the answer is in.
  connection_ = FNURLConnection::initWithRequest(
      *request, false,
      [self, cacheKey](FNURLConnection&, const base::Error* error, const net::URLResponse* response,
                       const base::Data* data) {
        // Only an HTTP 200 answer with data is stored, and only when a cache key exists.
        if (cacheKey && response && response->isHTTP() && response->statusCode() == 200 && data)
          FNDataDiskCache::sharedCache().setDataForURL(*data, *cacheKey);
        self->completeWithResponse(response, data, error);
      });
}

void FNRequestConnection::cancel() {
  // Cancelling or resetting the URL connection can drop the handler that captured self. keep holds
  // this object until the state is set.
  auto keep = shared_from_this();
  if (auto c = connection_) c->cancel();
  connection_.reset();
  // Cancelled even when the connection never started; later start or addRequest calls throw.
  state_ = FNRequestConnectionState::Cancelled;
}

// --- Building ---

void FNRequestConnection::registerTokenToOmitFromLog(const std::string& token) const {
  // An empty token would match nothing worth masking. When access-token logging is enabled, tokens
  // stay visible on purpose.
  if (token.empty()) return;
  if (FNSettings::loggingBehavior().count(kFNLoggingBehaviorAccessTokens)) return;
  FNLogger::registerStringToReplace(token, kFNAccessTokenReplacement);
}

std::optional<std::string> FNRequestConnection::getBatchAppID() const {
  for (const auto& m : requests_) {
    const auto& session = m.request()->session();
    // The first session with a non-empty app ID wins; otherwise the default app ID is used, which
    // may be absent.
    if (session && session->appID() && !session->appID()->empty()) return session->appID();
  }
  return FNSession::defaultAppID();
}

void FNRequestConnection::addPiggybackRequests() {
  // Any REST request in the list means no extension requests are added.
  for (const auto& m : requests_)
    if (m.request()->restMethod()) return;
  auto appID = getBatchAppID();
  if (!appID || appID->empty()) return;
  std::vector<std::shared_ptr<FNSession>> sessions;
  for (const auto& m : requests_) {
    const auto& s = m.request()->session();
    // Each distinct session is listed once, compared by pointer.
    if (s && std::find(sessions.begin(), sessions.end(), s) == sessions.end())
      sessions.push_back(s);
  }
  for (const auto& session : sessions) {
    // The cap is checked before each addition. For example, 49 requests and three sessions due for
    // extension add one request and then stop at 50.
    if (requests_.size() >= 50) break;
    if (session->shouldExtendAccessToken()) addRequestToExtendTokenForSession(session, *this);
  }
}

void FNRequestConnection::addRequestToExtendTokenForSession(
    const std::shared_ptr<FNSession>& session, FNRequestConnection& connection) {
  auto request =
      FNRequest::initWithSessionRestMethod(session, "auth.extendSSOAccessToken", {}, std::nullopt);
  // Held weakly, so a pending extension answer does not keep the session alive.
  std::weak_ptr<FNSession> weak = session;
  connection.addRequest(request, [weak](const std::shared_ptr<FNRequestConnection>&,
                                        const FNGraphValue& result, const base::Error* error) {
    auto s = weak.lock();
    // Ignored on error, on a result that is not a graph object, or when the session is gone.
    if (!s || error || !result.graphObject()) return;
    base::Value token = result.graphObject()->objectForKey("access_token").toValue();
    base::Value expiresAt = result.graphObject()->objectForKey("expires_at").toValue();
    std::optional<std::string> tokenText;
    if (token.isString()) {
      tokenText = token.string();
    } else if (!token.isNil()) {
      return;  // a token that is no string: the expiry is not trusted either
    }
    if (expiresAt.isNil()) return;
    // A string expiry is parsed with atof; text such as "abc" gives 0 and is dropped by the next
    // check.
    const double seconds =
        expiresAt.isString() ? std::atof(expiresAt.string().c_str()) : expiresAt.doubleValue();
    if (seconds == 0) return;
    if (tokenText && !FNSettings::loggingBehavior().count(kFNLoggingBehaviorAccessTokens))
      FNLogger::registerStringToReplace(*tokenText, kFNAccessTokenReplacement);
    // The token argument is nullopt when the answer carried no token at all.
    s->refreshAccessToken(tokenText, base::Date::fromTimeIntervalSince1970(seconds));
  });
}

std::string FNRequestConnection::urlStringForSingleRequest(FNRequest& request, bool forBatch) {
  // These writes go into the request's own parameters and stay there. Because set replaces in
  // place, repeated builds keep one copy of each key.
  request.parameters().set("format", "json");
  request.parameters().set("sdk", "ios");
  if (const auto& session = request.session()) {
    // The session's token replaces any access_token the caller set.
    if (auto token = session->accessToken()) request.parameters().set("access_token", *token);
  }
  // Every token that travels, the caller's own included, stays out of the logs.
  if (const FNParameterValue* t = request.parameters().find("access_token"); t && t->isString())
    registerTokenToOmitFromLog(t->value.string());

  std::string base;
  if (request.restMethod()) {
    // Batch entries use relative addresses. For example, REST method "users.getInfo" becomes
    // "method/users.getInfo", and graph path "me" stays "me".
    base = forBatch ? "method/" + *request.restMethod()
                    : FNSettings::restBaseURL() + "/method/" + *request.restMethod();
  } else {
    const std::string path = request.graphPath().value_or("");
    base = forBatch ? path : FNSettings::graphBaseURL() + "/" + path;
  }
  // A POST carries its token in the body, never in the address.
  if (!forBatch && upper(request.HTTPMethod()) == "POST" &&
      request.parameters().contains("access_token")) {
    // A copy, so the request's own parameters still hold the token for the body.
    FNRequestParameters withoutToken = request.parameters();
    withoutToken.remove("access_token");
    return FNRequest::serializeURL(base, withoutToken, request.HTTPMethod());
  }
  return FNRequest::serializeURL(base, request.parameters(), request.HTTPMethod());
}

bool FNRequestConnection::isOpenGraphActionPath(const std::string& path) {
  // "me/app:cook" is an action path (colon at 6, no "?"). "me/:x" is not (colon at 3), and neither
  // is "me/feed?a=b:c" (the "?" comes before the colon).
  if (path.rfind("me/", 0) != 0 && path.rfind("/me/", 0) != 0) return false;
  const auto colon = path.find(':');
  if (colon == std::string::npos || colon <= 3) return false;
  const auto question = path.find('?');
  return question == std::string::npos || question > colon;
}

namespace {

void processProperty(const std::string& key, const FNGraphValue& value,
                     const FNRequestConnection::GraphObjectAction& action, bool passByValue) {
  // A graph object is either flattened into its keys or sent by its "id", else by its "url". With
  // neither, it is left out.
  if (auto object = value.graphObject()) {
    if (passByValue) {
      for (const auto& inner : object->keyEnumerator())
        processProperty(key + "[" + inner + "]", object->objectForKey(inner), action, false);
      return;
    }
    base::Value id = object->objectForKey("id").toValue();
    if (!id.isNil()) {
      // An id that is neither string nor number is sent as its description text.
      action(key, id.isString() || id.isNumber() ? id : base::Value(id.description()));
      return;
    }
    base::Value url = object->objectForKey("url").toValue();
    if (!url.isNil()) action(key, url);
    return;
  }
  if (auto array = value.graphArray()) {
    int index = 0;
    // Indexes start at 0, e.g. "tags[0]", "tags[1]", and pass-by-value carries through to the
    // elements.
    for (const auto& element : array->objectEnumerator())
      processProperty(key + "[" + std::to_string(index++) + "]", element, action, passByValue);
    return;
  }
  const base::Value& v = value.value();
  // Plain values that are neither strings nor numbers are dropped.
  if (v.isString() || v.isNumber()) action(key, v);
}

}  // namespace

void FNRequestConnection::processGraphObject(FNGraphObject& object, const std::string& path,
                                             const GraphObjectAction& action) {
  const bool isOGAction = isOpenGraphActionPath(path);
  // Only the "image" property of an Open Graph action path is flattened; every other property goes
  // by reference.
  for (const auto& key : object.keyEnumerator())
    processProperty(key, object.objectForKey(key), action, isOGAction && key == "image");
}

base::Dictionary FNRequestConnection::batchEntry(const FNRequestMetadata& metadata,
                                                 FNRequestParameters& attachments) {
  FNRequest& request = *metadata.request();
  base::Dictionary entry;
  if (metadata.batchEntryName()) entry.set("name", *metadata.batchEntryName());
  // The relative URL carries the query parameters; files are left out by serializeURL and listed
  // below instead.
  const std::string relativeURL = urlStringForSingleRequest(request, true);
  entry.set("relative_url", relativeURL);
  entry.set("method", request.HTTPMethod());
  std::string attachmentNames;
  for (const auto& [key, value] : request.parameters()) {
    if (!value.isImage() && !value.isData()) continue;
    // Names count across the whole batch through the shared list: two images in the first request
    // become file0 and file1, and one in the next becomes file2.
    const std::string name = "file" + std::to_string(attachments.size());
    attachments.set(name, value);
    if (!attachmentNames.empty()) attachmentNames += ",";
    attachmentNames += name;
  }
  // The graph object is form-encoded into one "key=value&..." string, not into multipart parts.
  if (request.graphObject()) {
    std::string body;
    processGraphObject(
        *request.graphObject(), relativeURL,
        [&body](const std::string& key, const base::Value& value) {
          if (!body.empty()) body += "&";
          body += key + "=" + FNUtility::stringByURLEncodingString(base::objectDescription(value));
        });
    entry.set("body", body);
  }
  if (!attachmentNames.empty()) entry.set("attached_files", attachmentNames);
  return entry;
}

net::URLRequest FNRequestConnection::requestWithBatch(double timeout) {
  FNRequestBody body;
  // Separate loggers keep text fields and file parts apart in the request log.
  FNLogger bodyLogger(logger_.loggingBehavior());
  FNLogger attachmentLogger(logger_.loggingBehavior());
  if (requests_.empty()) {
    FNRaiseInvalidOperation(
        "FNRequestConnection: Must have at least one request or urlRequest not specified.");
  }
  net::URLRequest request;
  if (requests_.size() == 1) {
    FNRequest& single = *requests_.front().request();
    // The address already holds every non-file parameter; the local cache is bypassed.
    request = net::URLRequest(urlStringForSingleRequest(single, false),
                              net::CachePolicy::ReloadIgnoringLocalCacheData, timeout);
    const std::string method = upper(single.HTTPMethod());
    request.setHTTPMethod(method);
    std::string refused;
    // Text fields are written only for POST; a GET sends its strings in the address alone. A
    // refused key is logged, and the request is still built without it.
    if (!FNRequestBody::appendAttachments(single.parameters(), body, method == "POST",
                                          &attachmentLogger, &refused)) {
      FNLogger::singleShotLogEntry(
          kFNLoggingBehaviorDeveloperErrors,
          "FNRequestConnection: parameter '" + refused + "' cannot be sent in a multipart body");
    }
    if (single.graphObject()) {
      // The action-path check sees only the graph path here, while batch entries test their
      // relative URL.
      const std::string path = single.graphPath().value_or("");
      processGraphObject(*single.graphObject(), path,
                         [&body, &bodyLogger](const std::string& key, const base::Value& value) {
                           // The result is ignored, so a value containing the boundary is silently
                           // left out.
                           body.appendWithKey(key, parameterText(value), &bodyLogger);
                         });
    }
  } else {
    auto appID = getBatchAppID();
    // A batch needs an app ID from a session or from the default.
    if (!appID || appID->empty()) {
      FNRaiseInvalidOperation(
          "FNRequestConnection: At least one request in a batch must have an open FNSession, or "
          "a default app ID must be specified.");
    }
    // Part order is batch_app_id, then batch, then the files.
    body.appendWithKey("batch_app_id", *appID, &bodyLogger);
    FNRequestParameters attachments;
    base::Array entries;
    for (const auto& m : requests_) entries.emplace_back(batchEntry(m, attachments));
    FNJSON writer;
    auto json = writer.stringWithObject(base::Value(entries));
    // If JSON writing fails, an empty batch "[]" is sent.
    body.appendWithKey("batch", json.value_or("[]"), &bodyLogger);
    // Form data is off because string parameters already sit in each entry's relative_url.
    FNRequestBody::appendAttachments(attachments, body, false, &attachmentLogger);
    request = net::URLRequest(FNSettings::graphBaseURL(),
                              net::CachePolicy::ReloadIgnoringLocalCacheData, timeout);
    request.setHTTPMethod("POST");
  }
  // The multipart Content-Type is set even when the body is empty, as for a GET without files.
  request.setHTTPBody(body.data());
  request.setValue(userAgent(), "User-Agent");
  request.setValue(FNRequestBody::mimeContentType(), "Content-Type");
  // Integer kB: a body under 1024 bytes logs 0, and the size line is then skipped.
  logRequest(request, body.data().size() / 1024, &bodyLogger, &attachmentLogger);
  return request;
}

void FNRequestConnection::logRequest(const net::URLRequest& request, std::size_t bodyLengthKB,
                                     const FNLogger* bodyLogger, const FNLogger* attachmentLogger) {
  // Nothing is built or emitted while the logger is inactive.
  if (!logger_.isActive()) return;
  logger_.appendFormat("Request <#%d>:\n", static_cast<int>(logger_.loggerSerialNumber()));
  logger_.appendKey("URL", request.url());
  logger_.appendKey("Method", request.httpMethod());
  logger_.appendKey("UserAgent", request.valueForHTTPHeaderField("User-Agent"));
  logger_.appendKey("MIME", request.valueForHTTPHeaderField("Content-Type"));
  if (bodyLengthKB != 0) logger_.appendKey("Body Size", std::to_string(bodyLengthKB) + " kB");
  if (bodyLogger) logger_.appendKey("Body (w/o attachments)", bodyLogger->contents());
  if (attachmentLogger) logger_.appendKey("Attachments", attachmentLogger->contents());
  logger_.appendString("\n");
  logger_.emitToNSLog();
}

// --- Ready-made starts ---

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForMeWithCompletionHandler(
    FNRequestHandler handler) {
  // Each ready-made start builds the request through its FNRequest factory and sends it alone on a
  // new connection, returning that connection.
  return FNRequest::requestForMe()->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForMyFriendsWithCompletionHandler(
    FNRequestHandler handler) {
  return FNRequest::requestForMyFriends()->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForUploadPhoto(
    std::shared_ptr<const gfx::Image> photo, FNRequestHandler handler) {
  return FNRequest::requestForUploadPhoto(std::move(photo))
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForPostStatusUpdate(
    std::string message, FNRequestHandler handler) {
  return FNRequest::requestForPostStatusUpdate(std::move(message))
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForPostStatusUpdate(
    std::string message, const std::optional<base::Value>& place,
    const std::vector<base::Value>& tags, FNRequestHandler handler) {
  return FNRequest::requestForPostStatusUpdate(std::move(message), place, tags)
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForPlacesSearchAtCoordinate(
    FNRequest::Coordinate coordinate, int radiusInMeters, int resultsLimit,
    const std::string& searchText, FNRequestHandler handler) {
  return FNRequest::requestForPlacesSearchAtCoordinate(coordinate, radiusInMeters, resultsLimit,
                                                       searchText)
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startWithGraphPath(
    std::string graphPath, FNRequestHandler handler) {
  return FNRequest::requestWithGraphPath(std::move(graphPath), {}, std::nullopt)
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startForPostWithGraphPath(
    std::string graphPath, std::shared_ptr<FNGraphObject> graphObject, FNRequestHandler handler) {
  return FNRequest::requestForPostWithGraphPath(std::move(graphPath), std::move(graphObject))
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequestConnection::startWithGraphPath(
    std::string graphPath, const FNRequestParameters& parameters,
    std::optional<std::string> HTTPMethod, FNRequestHandler handler) {
  return FNRequest::requestWithGraphPath(std::move(graphPath), parameters, std::move(HTTPMethod))
      ->startWithCompletionHandler(std::move(handler));
}

std::shared_ptr<FNRequestConnection> FNRequest::startWithCompletionHandler(
    FNRequestHandler handler) {
  // A fresh connection per call, so the request is never batched with others.
  auto connection = std::make_shared<FNRequestConnection>();
  // shared_from_this requires the request to be owned by a shared_ptr, as every factory here makes
  // it.
  connection->addRequest(shared_from_this(), std::move(handler));
  connection->start();
  return connection;
}
