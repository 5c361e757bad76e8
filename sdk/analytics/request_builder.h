#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/net/url_request.h"

class ANAHit;

// Turns a stored hit into its form-encoded POST. Main thread (the hit's context).
class ANARequestBuilder {
 public:
  // Takes the user agent once.
  ANARequestBuilder();
  virtual ~ANARequestBuilder() = default;

  const std::string& userAgent() const { return userAgent_; }
  void setUserAgent(std::string agent) { userAgent_ = std::move(agent); }

  // "name=value" with the value form-encoded; the name alone for an empty value.
  std::string encodeParameter(const std::string& name, const std::string& value) const;
  // Every pair except the cache buster, in the dictionary's order.
  std::vector<std::string> encodeParameters(const base::Dictionary& parameters) const;
  // The request: the hit's parameters, then hit time, queue time and cache
  // buster. This builder makes one for every hit; none means the hit cannot
  // be sent at all.
  virtual std::optional<net::URLRequest> requestForHit(const ANAHit& hit) const;

 private:
  std::string userAgent_;
};
