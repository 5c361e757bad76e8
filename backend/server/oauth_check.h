#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/expected.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace backend {

// The secrets a microblog-style server knows: consumer key -> consumer
// secret, access token -> token secret.
struct OAuthSecrets {
  std::map<std::string, std::string> consumers;
  std::map<std::string, std::string> tokens;
};

// How far a request's timestamp may be from the server's now, either way,
// and so how long its nonce is remembered.
inline constexpr double kOAuthWindowSeconds = 300;

// The nonces of signed requests taken within the window. Thread-safe.
class OAuthNonces {
 public:
  // Whether the nonce is new for this consumer and token; it is then
  // remembered. Entries the window has left are forgotten on the way.
  bool firstUse(const std::string& key, long long timestamp, double now1970);

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> seen_;  // consumer, token and nonce
  // The same keys by their timestamp: the old ones leave a second at a time,
  // without a scan.
  std::map<long long, std::vector<std::string>> byTime_;
};

// Checks the request's OAuth 1.0a HMAC-SHA1 signature as the server would
// recompute it: the URL as the client addressed it (Host header and path),
// the query and a form body's pairs, and every oauth_ parameter but the
// signature; then that its timestamp is within the window of `now1970`
// and that its nonce was not taken before (a replayed request). Fails
// with why not (for people). `body` is the body as received.
base::Expected<void> checkOAuthSignature(const httplib::Request& req, const std::string& body,
                                         const OAuthSecrets& secrets, double now1970,
                                         OAuthNonces& nonces);

}  // namespace backend
