#pragma once

#include <cstdint>
#include <string>

#include "platform/net/header_fields.h"

namespace net {

// A URL response. HTTP responses have a status and header fields; synthetic
// responses (built by callers) may have neither.
class URLResponse {
 public:
  URLResponse() = default;
  // A synthetic response.
  URLResponse(std::string url, std::string mimeType, std::int64_t expectedContentLength,
              std::string textEncodingName)
      : url_(std::move(url)),
        mimeType_(std::move(mimeType)),
        textEncodingName_(std::move(textEncodingName)),
        expectedContentLength_(expectedContentLength) {}
  // An HTTP response; the MIME type, encoding and length come from the headers.
  static URLResponse http(std::string url, int statusCode, HeaderFields headers);

  const std::string& url() const { return url_; }
  bool isHTTP() const { return statusCode_ != 0; }
  int statusCode() const { return statusCode_; }
  const HeaderFields& allHeaderFields() const { return headers_; }
  std::string valueForHeader(std::string_view name) const { return headers_.value(name); }
  const std::string& mimeType() const { return mimeType_; }
  const std::string& textEncodingName() const { return textEncodingName_; }
  // -1 when unknown.
  std::int64_t expectedContentLength() const { return expectedContentLength_; }
  // The file name a download would be saved under.
  std::string suggestedFilename() const;

 private:
  std::string url_;
  std::string mimeType_;
  std::string textEncodingName_;
  std::int64_t expectedContentLength_ = -1;
  int statusCode_ = 0;
  HeaderFields headers_;
};

}  // namespace net
