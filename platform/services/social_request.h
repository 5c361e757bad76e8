#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/services/accounts.h"

namespace services {

enum class SocialRequestMethod { GET = 0, POST = 1, DELETE = 2 };

// A request to the Twitter API signed with a device account's OAuth
// credentials (OAuth 1.0a, HMAC-SHA1) and the application's consumer key
// and secret from the service settings. Requests are signed only for the
// configured API address, so the account's token never reaches another
// host. Build on one thread; the handler runs on a global queue.
class SocialRequest {
 public:
  // body, HTTP response (empty when none arrived), error (transport errors,
  // or account errors when the request could not be signed).
  using Handler =
      std::function<void(const base::Data& responseData, const net::URLResponse& urlResponse,
                         std::optional<base::Error> error)>;

  // Parameters go into the query for GET and DELETE, into a form body for
  // POST (or into form-data parts when parts were added).
  SocialRequest(std::string url, base::Dictionary parameters,
                SocialRequestMethod method = SocialRequestMethod::GET);

  const std::string& url() const { return url_; }
  const base::Dictionary& parameters() const { return parameters_; }
  SocialRequestMethod requestMethod() const { return method_; }
  // The account that signs the request; without one it goes unsigned.
  const AccountPtr& account() const { return account_; }
  void setAccount(AccountPtr account) { account_ = std::move(account); }
  // Adds a part of a multipart/form-data body.
  void addMultipartData(base::Data data, std::string name, std::string type);

  // The request as it will be sent, signed; none with `error` set when the
  // URL is unusable or the account's or application's credentials are missing.
  std::optional<net::URLRequest> signedURLRequest(base::Error* error = nullptr) const;
  // Sends the request on a global queue and calls the handler there.
  void performRequestWithHandler(Handler handler) const;

  // The configured API address followed by `path` ("/1.1/users/show.json").
  static std::string apiURL(const std::string& path);

 private:
  struct Part {
    base::Data data;
    std::string name;
    std::string type;
  };
  std::string url_;
  base::Dictionary parameters_;
  SocialRequestMethod method_;
  AccountPtr account_;
  std::vector<Part> parts_;
};

}  // namespace services
