#pragma once

#include <map>
#include <string>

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

// Checks the request's OAuth 1.0a HMAC-SHA1 signature as the server would
// recompute it: the URL as the client addressed it (Host header and path),
// the query and a form body's pairs, and every oauth_ parameter but the
// signature. Empty when it holds, else why not (for people). `body` is
// the body as received.
std::string oauthSignatureFault(const httplib::Request& req, const std::string& body,
                                const OAuthSecrets& secrets);

}  // namespace backend
