#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"

// What the feed loader reports. Main thread.
class KVTHeartbeatLoaderDelegate {
 public:
  virtual ~KVTHeartbeatLoaderDelegate() = default;
  // The body of a newer-items or numbered-page request (any HTTP status).
  virtual void successfullyLoaded(const base::Data& data) = 0;
  // The body of a paging request, with the since date it was asked with.
  virtual void successfullyLoadedSince(const base::Data& data, const std::string& since) = 0;
  // The arguments were refused (code 500 of kKVTErrorDomain) or the
  // connection failed.
  virtual void failedLoading(const base::Error& error) = 0;
};

// Items a feed page holds at most.
inline constexpr int kHeartbeatPerPage = 50;
// Seconds a feed request may take.
inline constexpr double kHeartbeatRequestTimeout = 32.0;
// The bundle's Info.plist key of the feed's access token, and the token used
// when the bundle names none.
inline constexpr const char* kHeartbeatAccessTokenInfoKey = "KVTHeartbeatAccessToken";
inline constexpr const char* kHeartbeatDefaultAccessToken = "Qm3xTr8Lp2";

// Requests one page of the timeline feed at the configuration's
// `heartbeatURI` and hands the raw body to its delegate. One request at a
// time: a request made while one runs is ignored without a callback.
// Main thread; callbacks arrive on the main run loop.
class KVTHeartbeatLoader : public std::enable_shared_from_this<KVTHeartbeatLoader> {
 public:
  KVTHeartbeatLoader() = default;
  ~KVTHeartbeatLoader();

  // Newer items since a reload date ("yyyy-MM-dd HH:mm:ss"). True when a
  // connection started (a refused argument reports failedLoading at once).
  bool loadContentSince(const std::string& since);
  // One page back between two reload dates; reported through
  // successfullyLoadedSince.
  bool loadContentSince(const std::string& since, const std::string& before);
  // A numbered page (page 0 or more).
  bool loadContentPerPage(int page);

  // `heartbeatURI` of the stored configuration, read afresh; empty for none.
  static std::string heartbeatBaseURL();
  // The access token of every feed address.
  static std::string accessToken();

  bool loading() const { return loading_; }
  void setLoading(bool loading) { loading_ = loading; }
  const base::Data& loadedData() const { return loadedData_; }
  const std::optional<std::string>& sinceDateOfBeforeCall() const { return sinceDateOfBeforeCall_; }
  std::shared_ptr<KVTHeartbeatLoaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTHeartbeatLoaderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Connection callbacks.
  void didReceiveData(const base::Data& data);
  void didFinishLoading();
  void didFailWithError(const base::Error& error);

 private:
  bool start(std::optional<std::string> sinceOfBeforeCall, bool argumentsValid,
             const std::string& url);

  bool loading_ = false;
  base::Data loadedData_;
  std::optional<std::string> sinceDateOfBeforeCall_;
  std::weak_ptr<KVTHeartbeatLoaderDelegate> delegate_;
  std::shared_ptr<net::URLConnection> connection_;
};

// Reads a feed body. Stateless; any thread.
class KVTHeartbeatModelParser {
 public:
  // The "content" array of a feed body; none for empty data, text that is
  // no JSON, a top level that is no object, or no "content" array.
  std::optional<base::Array> createModelFromJSON(const base::Data& data) const;
};
