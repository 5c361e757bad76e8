#pragma once

#include <httplib.h>

#include <string>

#include "platform/runloop/clock.h"
#include "platform/services/oauth.h"

// Headers of a request signed as the device signs its microblog calls, with
// the sample content's consumer and account, at this time.
inline httplib::Headers twitterSignedAt(long long timestamp, const std::string& method,
                                        const std::string& url,
                                        const services::oauth::Parameters& form = {},
                                        const std::string& consumerSecret = "kvt-sample-secret") {
  const services::oauth::Credentials credentials{"kvt-sample-key", consumerSecret, "sample-token",
                                                 "sample-token-secret"};
  return {{"Authorization", services::oauth::authorizationHeader(
                                method, url, form, credentials, services::oauth::makeNonce(),
                                std::to_string(timestamp))}};
}

// The same at the process clock's now, or that many seconds from it (for a
// back end on that clock).
inline httplib::Headers twitterSigned(const std::string& method, const std::string& url,
                                      const services::oauth::Parameters& form = {},
                                      const std::string& consumerSecret = "kvt-sample-secret",
                                      long long secondsFromNow = 0) {
  const auto now = static_cast<long long>(rl::currentClock()->timeIntervalSince1970());
  return twitterSignedAt(now + secondsFromNow, method, url, form, consumerSecret);
}
