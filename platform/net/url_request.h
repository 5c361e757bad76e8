#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/net/header_fields.h"

namespace net {

enum class CachePolicy {
  UseProtocolCachePolicy,
  ReloadIgnoringLocalCacheData,
  ReloadIgnoringLocalAndRemoteCacheData,
  ReturnCacheDataElseLoad,
  ReturnCacheDataDontLoad,
};

// A client identity for TLS client authentication: PEM files, or PKCS#12 data.
struct ClientIdentity {
  std::string certificatePEMFile;
  std::string privateKeyPEMFile;
  base::Data pkcs12;
  std::string pkcs12Password;
  bool empty() const { return certificatePEMFile.empty() && pkcs12.empty(); }
};

// A URL request: a plain value, built on any thread.
class URLRequest {
 public:
  URLRequest() = default;
  explicit URLRequest(std::string url, CachePolicy policy = CachePolicy::UseProtocolCachePolicy,
                      double timeoutInterval = 60)
      : url_(std::move(url)), cachePolicy_(policy), timeoutInterval_(timeoutInterval) {}

  const std::string& url() const { return url_; }
  void setURL(std::string url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = std::move(method); }

  const HeaderFields& allHTTPHeaderFields() const { return headers_; }
  std::string valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
  // An empty value is sent as an empty header, not dropped.
  void setValue(std::string_view value, std::string_view field) { headers_.set(field, value); }
  void addValue(std::string_view value, std::string_view field) { headers_.add(field, value); }
  void removeHTTPHeaderField(std::string_view field) { headers_.remove(field); }

  const base::Data& httpBody() const { return body_; }
  void setHTTPBody(base::Data body) { body_ = std::move(body); }
  // A body produced in parts as it is sent; each call returns the next part,
  // an empty part ends it. Replaces the byte body.
  using BodyStream = std::function<std::function<base::Data()>()>;
  const BodyStream& httpBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(BodyStream stream) { bodyStream_ = std::move(stream); }

  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  CachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(CachePolicy p) { cachePolicy_ = p; }
  bool HTTPShouldHandleCookies() const { return handleCookies_; }
  void setHTTPShouldHandleCookies(bool b) { handleCookies_ = b; }

  const ClientIdentity& clientIdentity() const { return identity_; }
  void setClientIdentity(ClientIdentity identity) { identity_ = std::move(identity); }

 private:
  std::string url_;
  std::string method_ = "GET";
  HeaderFields headers_;
  base::Data body_;
  BodyStream bodyStream_;
  CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
  double timeoutInterval_ = 60;
  bool handleCookies_ = true;
  ClientIdentity identity_;
};

}  // namespace net
