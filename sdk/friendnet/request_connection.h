#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_body.h"
#include "sdk/friendnet/settings.h"

class FNURLConnection;
class FNGraphObject;

// Progress of a request connection.
enum class FNRequestConnectionState : std::int32_t {
  Created = 0,
  Serialized = 1,  // a URL request was supplied
  Started = 2,
  Completed = 3,
  Cancelled = 4,
};

// Sends one request as a plain call or several as one batch, and calls
// each request's handler once with its result or error, on the thread that
// started it (which must run its run loop). May add a token-extension
// request for a session that needs one. Misuse of the order (adding after
// start, starting twice) raises an internal-inconsistency exception. Made
// with make_shared; stays alive while its transfer runs.
class FNRequestConnection : public std::enable_shared_from_this<FNRequestConnection> {
 public:
  FNRequestConnection() : FNRequestConnection(180.0) {}
  explicit FNRequestConnection(double timeout);
  ~FNRequestConnection();

  void addRequest(std::shared_ptr<FNRequest> request, FNRequestHandler handler,
                  std::optional<std::string> batchEntryName = std::nullopt);
  void start();
  // With a cache identity the answer is kept in (and with skip-round-trip
  // served from) the data disk cache.
  void startWithCacheIdentity(const std::optional<std::string>& cacheIdentity,
                              bool skipRoundtripIfCached);
  // A started connection completes with the cancelled error first.
  void cancel();

  // The supplied request, or one built from the requests on each call.
  net::URLRequest urlRequest();
  void setUrlRequest(net::URLRequest request);
  const std::optional<net::URLResponse>& urlResponse() const { return urlResponse_; }
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }
  bool isResultFromCache() const { return isResultFromCache_; }
  FNRequestConnectionState state() const { return state_; }
  const std::vector<FNRequestMetadata>& requests() const { return requests_; }

  // "FNiOSSDK.3.2.0.0"
  static std::string userAgent();
  std::string description() const;

  // Ready-made starts; each returns the started connection.
  static std::shared_ptr<FNRequestConnection> startForMeWithCompletionHandler(
      FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForMyFriendsWithCompletionHandler(
      FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForUploadPhoto(
      std::shared_ptr<const gfx::Image> photo, FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForPostStatusUpdate(std::string message,
                                                                       FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForPostStatusUpdate(
      std::string message, const std::optional<base::Value>& place,
      const std::vector<base::Value>& tags, FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForPlacesSearchAtCoordinate(
      FNRequest::Coordinate coordinate, int radiusInMeters, int resultsLimit,
      const std::string& searchText, FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startWithGraphPath(std::string graphPath,
                                                                 FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startForPostWithGraphPath(
      std::string graphPath, std::shared_ptr<FNGraphObject> graphObject, FNRequestHandler handler);
  static std::shared_ptr<FNRequestConnection> startWithGraphPath(
      std::string graphPath, const FNRequestParameters& parameters,
      std::optional<std::string> HTTPMethod, FNRequestHandler handler);

  // Adds the "auth.extendSSOAccessToken" request whose answer refreshes the
  // session's token.
  static void addRequestToExtendTokenForSession(const std::shared_ptr<FNSession>& session,
                                                FNRequestConnection& connection);

  // Posts a graph object as form values: action(key, value text or number).
  using GraphObjectAction = std::function<void(const std::string& key, const base::Value& value)>;
  static void processGraphObject(FNGraphObject& object, const std::string& path,
                                 const GraphObjectAction& action);
  static bool isOpenGraphActionPath(const std::string& path);

  // The answer's entry point (the transfer's handler, or start on a cache hit).
  void completeWithResponse(const net::URLResponse* response, const base::Data* data,
                            const base::Error* error);

 private:
  net::URLRequest requestWithBatch(double timeout);
  std::string urlStringForSingleRequest(FNRequest& request, bool forBatch);
  base::Dictionary batchEntry(const FNRequestMetadata& metadata, FNRequestParameters& attachments);
  std::optional<std::string> getBatchAppID() const;
  void addPiggybackRequests();
  void logRequest(const net::URLRequest& request, std::size_t bodyLengthKB,
                  const FNLogger* bodyLogger, const FNLogger* attachmentLogger);
  void registerTokenToOmitFromLog(const std::string& token) const;

  base::Array parseJSONResponse(const base::Data* data, std::optional<base::Error>& error,
                                int statusCode);
  base::Value parseJSONOrOtherwise(const std::string& text, std::optional<base::Error>& error);
  void completeWithResults(const base::Array& results, const base::Error* error);
  void completeDeprecatedWithData(const base::Data* data, const base::Array& results,
                                  const base::Error* error);
  std::optional<base::Error> errorFromResult(const base::Value& result) const;
  base::Error errorWithCode(std::int64_t code, int statusCode, const base::Value* parsed,
                            const base::Error* inner,
                            const std::optional<std::string>& message) const;
  std::optional<base::Error> checkConnectionError(const base::Error* error, int statusCode,
                                                  const base::Value* parsed) const;
  std::optional<base::Error> unpackIndividualJSONResponseError(const base::Error* error) const;

  std::shared_ptr<FNURLConnection> connection_;
  std::vector<FNRequestMetadata> requests_;
  FNRequestConnectionState state_ = FNRequestConnectionState::Created;
  double timeout_ = 180.0;
  std::optional<net::URLRequest> internalUrlRequest_;
  std::optional<net::URLResponse> urlResponse_;
  std::shared_ptr<FNRequest> deprecatedRequest_;
  FNLogger logger_{kFNLoggingBehaviorFNRequests};
  unsigned long requestStartTime_ = 0;
  bool isResultFromCache_ = false;
};

// Tests of an error's Graph code and subcode (result `index`).
bool FNIsInsufficientPermissionError(const base::Error& error, std::size_t index);
bool FNIsInvalidSessionError(const base::Error& error, std::size_t index);
bool FNIsPasswordChangeError(const base::Error& error, std::size_t index);
bool FNIsExpiredTokenError(const base::Error& error, std::size_t index);
