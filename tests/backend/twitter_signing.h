#pragma once

#include <httplib.h>

#include <string>

#include "platform/services/oauth.h"

// Headers of a request signed as the device signs its microblog calls, with
// the sample content's consumer and account.
inline httplib::Headers twitterSigned(const std::string& method, const std::string& url,
                                      const services::oauth::Parameters& form = {},
                                      const std::string& consumerSecret = "kvt-sample-secret") {
  const services::oauth::Credentials credentials{"kvt-sample-key", consumerSecret, "sample-token",
                                                 "sample-token-secret"};
  return {{"Authorization",
           services::oauth::authorizationHeader(method, url, form, credentials,
                                                services::oauth::makeNonce(), "1399748400")}};
}
