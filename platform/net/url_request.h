#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/text.h"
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
  // An empty value is sent as an empty header, not dropped. A value holding
  // CR, LF or NUL (or a name that is no HTTP token) is refused: the field is
  // not set, and a load of the request fails, naming the field, until the
  // field is set again validly or removed.
  void setValue(std::string_view value, std::string_view field) {
    noteHeader(field, headers_.set(field, value));
  }
  void addValue(std::string_view value, std::string_view field) {
    noteHeader(field, headers_.add(field, value));
  }
  void removeHTTPHeaderField(std::string_view field) {
    headers_.remove(field);
    noteHeader(field, true);
  }
  // The first field refused and not set again since, or nothing.
  const std::optional<std::string>& refusedHeaderField() const { return refusedHeader_; }

  // The byte body and the body stream exclude each other: setting one
  // clears the other.
  const base::Data& httpBody() const { return body_; }
  void setHTTPBody(base::Data body) {
    body_ = std::move(body);
    bodyStream_ = nullptr;
  }
  // A body produced in parts as it is sent; the outer function starts the
  // body again (a redirect that keeps the method sends it anew), each call of
  // what it returns gives the next part, and an empty part ends it.
  using BodyStream = std::function<std::function<base::Data()>()>;
  const BodyStream& httpBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(BodyStream stream) {
    bodyStream_ = std::move(stream);
    body_.clear();
  }

  // An idle time-out: the load fails with "timed out" when nothing has been
  // sent or received for this many seconds, however long the whole load takes.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  CachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(CachePolicy p) { cachePolicy_ = p; }
  bool HTTPShouldHandleCookies() const { return handleCookies_; }
  void setHTTPShouldHandleCookies(bool b) { handleCookies_ = b; }

  // The most body bytes the reply may bring, counted after decoding; the
  // load fails with kURLErrorDataLengthExceedsMaximum as soon as more
  // arrive. 0 takes the device's default (DeviceSettings::replyByteLimit).
  std::size_t maximumBodyBytes() const { return maximumBodyBytes_; }
  void setMaximumBodyBytes(std::size_t bytes) { maximumBodyBytes_ = bytes; }
  // The limit in force: this request's, else the device's default.
  std::size_t effectiveMaximumBodyBytes() const;

  // Work no user waits for (analytics, push registration): a device playing
  // a user's actions goes on without waiting for its reply.
  bool isBackgroundWork() const { return backgroundWork_; }
  void setBackgroundWork(bool background) { backgroundWork_ = background; }

  const ClientIdentity& clientIdentity() const { return identity_; }
  void setClientIdentity(ClientIdentity identity) { identity_ = std::move(identity); }

 private:
  void noteHeader(std::string_view field, bool ok) {
    if (!ok && !refusedHeader_) refusedHeader_ = std::string(field);
    if (ok && refusedHeader_ && base::equalsIgnoringASCIICase(*refusedHeader_, field))
      refusedHeader_.reset();
  }

  std::string url_;
  std::string method_ = "GET";
  HeaderFields headers_;
  std::optional<std::string> refusedHeader_;
  base::Data body_;
  BodyStream bodyStream_;
  CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
  double timeoutInterval_ = 60;
  bool handleCookies_ = true;
  std::size_t maximumBodyBytes_ = 0;
  bool backgroundWork_ = false;
  ClientIdentity identity_;
};

}  // namespace net
