/*
 * Builds requests to the social network and the parameter lists they carry. FNRequestParameters is
 * an ordered key/value list: setting a key again replaces its value where it already stands. Every
 * FNRequest constructor first sets "migration_bundle" and then copies the caller's parameters, so
 * a caller can override it. The static factories take the active open session at creation time and
 * fill in path, parameters and HTTP method. serializeURL turns a list into a query string, and
 * description gives a masked text for logs. Request connections later add format, sdk and token
 * parameters to these lists.
 */
#include "sdk/friendnet/request.h"

#include <cstdio>

#include "platform/base/format.h"
#include "platform/base/url.h"
#include "platform/gfx/image.h"
#include "sdk/friendnet/internal.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

using fn_internal::pointerText;

FNRequestParameters::FNRequestParameters(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

// A linear scan that returns the first match; set never leaves two entries with the same key, so
// the first match is the only one.
const FNParameterValue* FNRequestParameters::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// Replacement keeps the entry's position. For example, setting a, then b, then a again leaves the
// order a, b with the new value for a.
void FNRequestParameters::set(std::string_view key, FNParameterValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

void FNRequestParameters::remove(std::string_view key) {
  // Removes every entry with the key; an absent key is a no-op.
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
}

// Keys keep their insertion order in the text. Data values are shown through their own value, and
// only images and the access token are replaced.
std::string FNRequestParameters::description() const {
  base::Dictionary shown;
  for (const auto& [key, value] : entries_) {
    if (value.isImage()) {
      shown.set(key, base::Value("<Image>"));
    } else if (key == "access_token") {
      shown.set(key, base::Value(kFNAccessTokenReplacement));
    } else {
      shown.set(key, value.value);
    }
  }
  return base::Value(std::move(shown)).description();
}

// No session, no path and method "GET". Only the migration bundle parameter is set.
FNRequest::FNRequest() : FNRequest(nullptr, std::nullopt, {}, std::nullopt) {}

FNRequest::FNRequest(std::shared_ptr<FNSession> session, std::optional<std::string> graphPath)
    : FNRequest(std::move(session), std::move(graphPath), {}, std::nullopt) {}

FNRequest::FNRequest(std::shared_ptr<FNSession> session, std::optional<std::string> graphPath,
                     const FNRequestParameters& parameters, std::optional<std::string> HTTPMethod)
    : session_(std::move(session)),
      graphPath_(std::move(graphPath)),
      HTTPMethod_(HTTPMethod.value_or("GET")) {
  // Set first, so it leads the order, and a caller's "migration_bundle" key replaces it in place.
  parameters_.set(kMigrationBundleKey, kMigrationBundleValue);
  for (const auto& [key, value] : parameters) parameters_.set(key, value);
}

std::shared_ptr<FNRequest> FNRequest::initForPostWithSession(
    std::shared_ptr<FNSession> session, std::string graphPath,
    std::shared_ptr<FNGraphObject> graphObject) {
  auto request = std::make_shared<FNRequest>(std::move(session), std::move(graphPath),
                                             FNRequestParameters{}, std::string("POST"));
  // setGraphObject forces "POST" again, whatever method was passed.
  request->setGraphObject(std::move(graphObject));
  return request;
}

std::shared_ptr<FNRequest> FNRequest::initWithSessionRestMethod(
    std::shared_ptr<FNSession> session, std::string restMethod,
    const FNRequestParameters& parameters, std::optional<std::string> HTTPMethod) {
  auto request = std::make_shared<FNRequest>(std::move(session), std::nullopt, parameters,
                                             std::move(HTTPMethod));
  // The graph path stays nullopt, so the connection builds a REST address ("method/...") for this
  // request.
  request->setRestMethod(std::move(restMethod));
  return request;
}

void FNRequest::setGraphObject(std::shared_ptr<FNGraphObject> object) {
  graphObject_ = std::move(object);
  // The method becomes "POST" even when the object is null, and it overrides any method set
  // before.
  HTTPMethod_ = "POST";
}

std::shared_ptr<FNRequest> FNRequest::requestForMe() {
  // The session is read once, here, not when the request is sent.
  return std::make_shared<FNRequest>(FNSession::activeSessionIfOpen(), "me");
}

std::shared_ptr<FNRequest> FNRequest::requestForMyFriends() {
  return std::make_shared<FNRequest>(
      FNSession::activeSessionIfOpen(), "me/friends",
      FNRequestParameters{{"fields", "id,name,username,first_name,last_name"}}, std::string("GET"));
}

std::shared_ptr<FNRequest> FNRequest::requestForUploadPhoto(
    std::shared_ptr<const gfx::Image> photo) {
  // An image value is never put into the URL; it travels as a multipart part of the POST body.
  return std::make_shared<FNRequest>(
      FNSession::activeSessionIfOpen(), "me/photos",
      FNRequestParameters{{"picture", FNParameterValue(std::move(photo))}}, std::string("POST"));
}

std::shared_ptr<FNRequest> FNRequest::requestForGraphPath(std::string graphPath) {
  return std::make_shared<FNRequest>(FNSession::activeSessionIfOpen(), std::move(graphPath));
}

std::shared_ptr<FNRequest> FNRequest::requestForPostWithGraphPath(
    std::string graphPath, std::shared_ptr<FNGraphObject> graphObject) {
  return initForPostWithSession(FNSession::activeSessionIfOpen(), std::move(graphPath),
                                std::move(graphObject));
}

std::shared_ptr<FNRequest> FNRequest::requestForPostStatusUpdate(std::string message) {
  return requestForPostStatusUpdate(std::move(message), std::nullopt, {});
}

std::shared_ptr<FNRequest> FNRequest::requestForPostStatusUpdate(
    std::string message, const std::optional<base::Value>& place,
    const std::vector<base::Value>& tags) {
  FNRequestParameters params{{"message", std::move(message)}};
  // An absent or nil place adds no "place" key.
  if (place && !place->isNil()) params.set("place", FNUtility::stringFNIDFromObject(*place));
  std::string tagText;
  for (const auto& tag : tags) {
    if (!tagText.empty() || &tag != &tags.front()) tagText += ",";
    tagText += FNUtility::stringFNIDFromObject(tag);
  }
  // With no tags there is no "tags" key at all, rather than an empty one.
  if (!tagText.empty()) params.set("tags", tagText);
  return std::make_shared<FNRequest>(FNSession::activeSessionIfOpen(), "me/feed", params,
                                     std::string("POST"));
}

std::shared_ptr<FNRequest> FNRequest::requestWithGraphPath(std::string graphPath,
                                                           const FNRequestParameters& parameters,
                                                           std::optional<std::string> HTTPMethod) {
  return std::make_shared<FNRequest>(FNSession::activeSessionIfOpen(), std::move(graphPath),
                                     parameters, std::move(HTTPMethod));
}

std::shared_ptr<FNRequest> FNRequest::requestForPlacesSearchAtCoordinate(
    Coordinate coordinate, int radiusInMeters, int resultsLimit, const std::string& searchText) {
  char center[96];
  // %lf prints six decimals. For example, latitude 37.5 and longitude -122.25 give
  // "37.500000,-122.250000", well within 96 bytes.
  std::snprintf(center, sizeof center, "%lf,%lf", coordinate.latitude, coordinate.longitude);
  FNRequestParameters params{{"type", "place"},
                             {"limit", std::to_string(resultsLimit)},
                             {"center", std::string(center)},
                             {"distance", std::to_string(radiusInMeters)}};
  // An empty search text sends no "q" key.
  if (!searchText.empty()) params.set("q", searchText);
  return std::make_shared<FNRequest>(FNSession::activeSessionIfOpen(), "search", params,
                                     std::string("GET"));
}

std::string FNRequest::serializeURL(const std::string& baseUrl, const FNRequestParameters& params,
                                    std::string_view httpMethod) {
  auto parsed = base::URL::fromString(baseUrl);
  // "&" only when the base parses and already has a query; an unparsable base also gets "?". With
  // no parameters the result still ends in the separator, e.g. "G/me?".
  const char* separator = parsed && parsed->query() ? "&" : "?";
  std::string query;
  for (const auto& [key, value] : params) {
    // Files never enter the URL. With GET they are dropped and the loss is logged; with other
    // methods they reach the server through the multipart body.
    if (value.isImage() || value.isData()) {
      if (httpMethod == "GET") {
        FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                                     "can not use GET to upload a file");
      }
      continue;
    }
    if (!query.empty()) query += "&";
    query += key;
    query += "=";
    // Each value is first turned into text by objectDescription, then URL-encoded. For example,
    // {a: "1", b: "2"} on base "G/me" gives "G/me?a=1&b=2".
    query += FNUtility::stringByURLEncodingString(base::objectDescription(value.value));
  }
  return baseUrl + separator + query;
}

std::string FNRequest::description() const {
  std::string out =
      "<FNRequest: " + pointerText(this) + ", session: " + pointerText(session_.get());
  if (graphPath_) out += ", graphPath: " + *graphPath_;
  if (graphObject_) {
    out += ", graphObject: " + graphObject_->description();
    FNGraphValue id = graphObject_->objectForKey("id");
    // The object's id is added only when it has one.
    if (!id.isNil()) out += " (id=" + base::objectDescription(id.toValue()) + ")";
  }
  if (restMethod_) out += ", restMethod: " + *restMethod_;
  if (!HTTPMethod_.empty()) out += ", HTTPMethod: " + HTTPMethod_;
  out += ", parameters: " + parameters_.description() + ">";
  return out;
}
