#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "sdk/friendnet/graph_object.h"

namespace gfx {
class Image;
}
namespace net {
class URLConnection;
class URLResponse;
}  // namespace net
class FNSession;
class FNRequest;
class FNRequestConnection;

// The answer of one request: the connection, the parsed result (a graph
// object, array or plain value) and the error, if any.
using FNRequestHandler = std::function<void(const std::shared_ptr<FNRequestConnection>& connection,
                                            const FNGraphValue& result, const base::Error* error)>;

// One request parameter: a value (string, number, data) or an image.
struct FNParameterValue {
  FNParameterValue() = default;
  FNParameterValue(base::Value v) : value(std::move(v)) {}
  FNParameterValue(const char* s) : value(s) {}
  FNParameterValue(std::string s) : value(std::move(s)) {}
  FNParameterValue(std::shared_ptr<const gfx::Image> i) : image(std::move(i)) {}

  bool isImage() const { return image != nullptr; }
  bool isData() const { return !image && value.isData(); }
  bool isString() const { return !image && value.isString(); }

  base::Value value;
  std::shared_ptr<const gfx::Image> image;
};

// Request parameters in the order they were set; setting a key again
// replaces its value in place.
class FNRequestParameters {
 public:
  using Entry = std::pair<std::string, FNParameterValue>;
  FNRequestParameters() = default;
  FNRequestParameters(std::initializer_list<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const FNParameterValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string_view key, FNParameterValue value);
  void remove(std::string_view key);
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Images shown as "<Image>", the access token masked.
  std::string description() const;

 private:
  std::vector<Entry> entries_;
};

// Legacy observer of a request, called by the request connection.
class FNRequestDelegate {
 public:
  virtual ~FNRequestDelegate() = default;
  virtual void requestLoading(FNRequest&) {}
  virtual void requestDidReceiveResponse(FNRequest&, const net::URLResponse&) {}
  virtual void requestDidFailWithError(FNRequest&, const base::Error&) {}
  virtual void requestDidLoad(FNRequest&, const FNGraphValue& /*result*/) {}
  virtual void requestDidLoadRawResponse(FNRequest&, const base::Data&) {}
};

// Legacy progress of a request followed by a delegate.
enum class FNRequestState : std::uint32_t { Ready = 0, Loading = 1, Complete = 2 };

// One call to the social network: a Graph path or a legacy REST method, an
// HTTP method, parameters, an optional graph object to post and the
// session whose token authorises it. Sent by a request connection. Main thread.
class FNRequest : public std::enable_shared_from_this<FNRequest> {
 public:
  static constexpr const char* kMigrationBundleKey = "migration_bundle";
  static constexpr const char* kMigrationBundleValue = "fnsdk:20130120";

  // Session, path, parameters (copied over the default "migration_bundle")
  // and method ("GET" when not given).
  FNRequest();
  FNRequest(std::shared_ptr<FNSession> session, std::optional<std::string> graphPath);
  FNRequest(std::shared_ptr<FNSession> session, std::optional<std::string> graphPath,
            const FNRequestParameters& parameters, std::optional<std::string> HTTPMethod);

  static std::shared_ptr<FNRequest> initForPostWithSession(
      std::shared_ptr<FNSession> session, std::string graphPath,
      std::shared_ptr<FNGraphObject> graphObject);
  static std::shared_ptr<FNRequest> initWithSessionRestMethod(
      std::shared_ptr<FNSession> session, std::string restMethod,
      const FNRequestParameters& parameters, std::optional<std::string> HTTPMethod);

  // Ready-made requests, bound to the active session when it is open.
  static std::shared_ptr<FNRequest> requestForMe();
  static std::shared_ptr<FNRequest> requestForMyFriends();
  static std::shared_ptr<FNRequest> requestForUploadPhoto(std::shared_ptr<const gfx::Image> photo);
  static std::shared_ptr<FNRequest> requestForGraphPath(std::string graphPath);
  static std::shared_ptr<FNRequest> requestForPostWithGraphPath(
      std::string graphPath, std::shared_ptr<FNGraphObject> graphObject);
  static std::shared_ptr<FNRequest> requestForPostStatusUpdate(std::string message);
  // `place` and `tags` are graph objects (their "id") or IDs.
  static std::shared_ptr<FNRequest> requestForPostStatusUpdate(
      std::string message, const std::optional<base::Value>& place,
      const std::vector<base::Value>& tags);
  static std::shared_ptr<FNRequest> requestWithGraphPath(std::string graphPath,
                                                         const FNRequestParameters& parameters,
                                                         std::optional<std::string> HTTPMethod);
  struct Coordinate {
    double latitude = 0;
    double longitude = 0;
  };
  static std::shared_ptr<FNRequest> requestForPlacesSearchAtCoordinate(
      Coordinate coordinate, int radiusInMeters, int resultsLimit, const std::string& searchText);

  // base + ("&" when it has a query, else "?") + "key=value&..." of the
  // parameters; images and data are left out (and with "GET" that is logged).
  static std::string serializeURL(const std::string& baseUrl, const FNRequestParameters& params,
                                  std::string_view httpMethod = "GET");

  const std::shared_ptr<FNSession>& session() const { return session_; }
  void setSession(std::shared_ptr<FNSession> s) { session_ = std::move(s); }
  const std::optional<std::string>& graphPath() const { return graphPath_; }
  void setGraphPath(std::optional<std::string> p) { graphPath_ = std::move(p); }
  const std::optional<std::string>& restMethod() const { return restMethod_; }
  void setRestMethod(std::optional<std::string> m) { restMethod_ = std::move(m); }
  const std::string& HTTPMethod() const { return HTTPMethod_; }
  void setHTTPMethod(std::string m) { HTTPMethod_ = std::move(m); }
  FNRequestParameters& parameters() { return parameters_; }
  const FNRequestParameters& parameters() const { return parameters_; }
  void setParams(FNRequestParameters p) { parameters_ = std::move(p); }
  const std::shared_ptr<FNGraphObject>& graphObject() const { return graphObject_; }
  // Also makes the method "POST", even for a null object.
  void setGraphObject(std::shared_ptr<FNGraphObject> object);

  // Legacy fields.
  std::shared_ptr<FNRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FNRequestDelegate> d) { delegate_ = std::move(d); }
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> u) { url_ = std::move(u); }
  const std::shared_ptr<net::URLConnection>& connection() const { return connection_; }
  void setConnection(std::shared_ptr<net::URLConnection> c) { connection_ = std::move(c); }
  const base::Data& responseText() const { return responseText_; }
  void setResponseText(base::Data d) { responseText_ = std::move(d); }
  FNRequestState state() const { return state_; }
  void setState(FNRequestState s) { state_ = s; }
  bool loading() const { return state_ == FNRequestState::Loading; }
  const std::optional<base::Error>& error() const { return error_; }
  void setError(std::optional<base::Error> e) { error_ = std::move(e); }
  bool sessionDidExpire() const { return sessionDidExpire_; }
  void setSessionDidExpire(bool b) { sessionDidExpire_ = b; }

  // Sends the request alone on a new connection; returns the started
  // connection. The handler runs once, on this thread's run loop.
  std::shared_ptr<FNRequestConnection> startWithCompletionHandler(FNRequestHandler handler);

  // Names the request's fields; the access token is masked.
  std::string description() const;

 private:
  std::weak_ptr<FNRequestDelegate> delegate_;
  std::optional<std::string> url_;
  std::shared_ptr<net::URLConnection> connection_;
  base::Data responseText_;
  FNRequestState state_ = FNRequestState::Ready;
  std::optional<base::Error> error_;
  bool sessionDidExpire_ = false;
  std::shared_ptr<FNGraphObject> graphObject_;
  FNRequestParameters parameters_;
  std::shared_ptr<FNSession> session_;
  std::optional<std::string> graphPath_;
  std::optional<std::string> restMethod_;
  std::string HTTPMethod_ = "GET";
};
