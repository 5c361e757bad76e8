#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

namespace net {
class URLConnection;
}

class FNURLConnection;

// The single answer of a URL connection: an error, or a response (absent on
// a cache hit) and its bytes.
using FNURLConnectionHandler =
    std::function<void(FNURLConnection& connection, const base::Error* error,
                       const net::URLResponse* response, const base::Data* responseData)>;

// The one place where the SDK moves bytes over HTTP: one load, one handler
// call (answer, failure, cache hit or cancellation), every transfer logged,
// answers from content delivery hosts kept in the data disk cache. It stays
// alive while loading. Made and used on a thread with a run loop; callbacks
// arrive there in the default mode.
class FNURLConnection : public std::enable_shared_from_this<FNURLConnection> {
 public:
  // A plain GET of the URL that may be answered from the disk cache.
  static std::shared_ptr<FNURLConnection> initWithURL(const std::string& url,
                                                      FNURLConnectionHandler handler);
  // On a cache hit (when allowed) the handler runs before this returns.
  static std::shared_ptr<FNURLConnection> initWithRequest(const net::URLRequest& request,
                                                          bool skipRoundTripIfCached,
                                                          FNURLConnectionHandler handler);
  ~FNURLConnection();

  // Stops the load; a handler not yet called gets the SDK's error code 1.
  void cancel();

  // The host is one of the content delivery hosts or below one (whole labels).
  static bool isCDNURL(const std::string& url);

  std::uint32_t loggerSerialNumber() const { return loggerSerialNumber_; }
  bool skipRoundtripIfCached() const { return skipRoundtripIfCached_; }

  // Platform connection callbacks (through an adapter).
  std::optional<net::URLRequest> willSendRequest(net::URLRequest request,
                                                 const net::URLResponse& redirectResponse);
  void didReceiveResponse(const net::URLResponse& response);
  void didReceiveData(const base::Data& data);
  void didFinishLoading();
  void didFailWithError(const base::Error& error);

  FNURLConnection() = default;  // use the factories

 private:
  class Adapter;
  void invokeHandler(const base::Error* error, const net::URLResponse* response,
                     const base::Data* responseData);

  std::shared_ptr<net::URLConnection> connection_;
  std::shared_ptr<Adapter> adapter_;
  base::Data data_;
  FNURLConnectionHandler handler_;
  std::uint32_t loggerSerialNumber_ = 0;
  unsigned long requestStartTime_ = 0;
  std::optional<net::URLResponse> response_;
  bool skipRoundtripIfCached_ = false;
};
