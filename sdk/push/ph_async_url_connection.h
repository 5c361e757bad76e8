#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

inline constexpr const char* kPushHubErrorDomain = "PushHub";
inline constexpr const char* kPushHubErrorBodyKey = "Error";

// The push library's one-shot request: a form-encoded POST (or a plain GET)
// that calls exactly one of its two blocks: `complete` for a 2xx answer,
// `error` for a transport failure or any other status (domain "PushHub",
// code the status, the body under "Error"). The transfer runs on the main
// run loop whichever thread starts it, so its answer is handled even while
// the starting thread turns no loop; the blocks run on the main thread.
// Any thread may create and cancel it.
class PHAsyncURLConnection : public net::URLConnectionDelegate,
                             public std::enable_shared_from_this<PHAsyncURLConnection> {
 public:
  using CompleteBlock =
      std::function<void(const net::URLResponse& response, const base::Data& body)>;
  using ErrorBlock = std::function<void(const std::optional<net::URLResponse>& response,
                                        const base::Error& error)>;

  // Started at once: POST with "Content-Length" and "Content-Type"
  // "application/x-www-form-urlencoded", the fields as the form body. The
  // URL is used as it stands.
  static std::shared_ptr<PHAsyncURLConnection> requestUsingPOST(const std::string& url,
                                                                const base::Dictionary& postDict,
                                                                CompleteBlock completeBlock,
                                                                ErrorBlock errorBlock);
  // Started at once: the request as it stands.
  static std::shared_ptr<PHAsyncURLConnection> requestWithURLRequest(net::URLRequest request,
                                                                     CompleteBlock completeBlock,
                                                                     ErrorBlock errorBlock);
  // Started at once: a default GET of the URL.
  static std::shared_ptr<PHAsyncURLConnection> request(const std::string& url,
                                                       CompleteBlock completeBlock,
                                                       ErrorBlock errorBlock);

  // The form body of the fields: "key=value" pairs joined by "&", in the
  // dictionary's order, keys and values in standard form encoding, so no
  // value can add or override a field. Empty for no fields.
  static std::string formBody(const base::Dictionary& fields);
  // Standard form encoding (UTF-8): letters, digits and "-._~" stay, a
  // blank becomes "+", every other byte "%XX" (upper-case hexadecimal).
  static std::string formEncode(std::string_view text);
  // A field value as text: strings as they are, numbers in their shortest
  // form, anything else by its description.
  static std::string textOf(const base::Value& value);

  // After this no block is called.
  void cancel();

  const net::URLRequest& urlRequest() const { return request_; }

  // Transfer callbacks (main thread).
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
  void didReceiveData(net::URLConnection&, const base::Data& data) override;
  std::optional<net::CachedURLResponse> willCacheResponse(net::URLConnection&,
                                                          net::CachedURLResponse) override {
    return std::nullopt;
  }
  void didFinishLoading(net::URLConnection&) override;
  void didFailWithError(net::URLConnection&, const base::Error& error) override;

  PHAsyncURLConnection(net::URLRequest request, CompleteBlock completeBlock, ErrorBlock errorBlock);
  ~PHAsyncURLConnection() override;

 private:
  void start();
  void startOnMain();
  // Takes both blocks, once; none after a cancel.
  bool takeBlocks(CompleteBlock& complete, ErrorBlock& error);

  net::URLRequest request_;
  std::mutex mutex_;
  bool cancelled_ = false;
  CompleteBlock completeBlock_;
  ErrorBlock errorBlock_;
  std::shared_ptr<net::URLConnection> connection_;  // main thread
  std::optional<net::URLResponse> response_;        // main thread
  base::Data data_;                                 // main thread
};
