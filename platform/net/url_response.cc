/*
 * Builds HTTP responses by reading the MIME type, charset and expected length out of the header
 * fields, and derives a download file name from the URL.
 */
#include "platform/net/url_response.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/text.h"

namespace net {

URLResponse URLResponse::http(std::string url, int statusCode, HeaderFields headers) {
  URLResponse r;
  r.url_ = std::move(url);
  r.statusCode_ = statusCode;
  std::string type = headers.value("Content-Type");
  std::size_t semi = type.find(';');
  // "Text/HTML; charset=UTF-8" gives "text/html"; with no ';' the whole value is used.
  r.mimeType_ = base::asciiLowercase(base::trimASCIIWhitespace(type.substr(0, semi)));
  if (semi != std::string::npos) {
    std::string params = base::asciiLowercase(type.substr(semi + 1));
    std::size_t cs = params.find("charset=");
    if (cs != std::string::npos) {
      // Skips the eight characters of "charset=", keeps text up to the next ';', trims it and
      // drops quotes, so charset="utf-8" gives utf-8.
      std::string v = params.substr(cs + 8);
      v = base::trimASCIIWhitespace(v.substr(0, v.find(';')));
      v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
      r.textEncodingName_ = v;
    }
  }
  const std::string* length = headers.find("Content-Length");
  // With a Content-Encoding the header counts encoded bytes, so the length stays -1. It also stays
  // -1 unless the whole value parses as a non-negative decimal.
  if (length && !length->empty() && !headers.contains("Content-Encoding")) {
    char* end = nullptr;
    long long n = std::strtoll(length->c_str(), &end, 10);
    if (end && *end == '\0' && n >= 0) r.expectedContentLength_ = n;
  }
  r.headers_ = std::move(headers);
  return r;
}

std::string URLResponse::suggestedFilename() const {
  std::string path = url_.substr(0, url_.find_first_of("?#"));
  std::size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  // With no '/', rfind's npos plus one wraps to 0 and the whole string is taken.
  std::string name = path.substr(path.rfind('/') + 1);
  return name.empty() ? "Unknown" : name;
}

}  // namespace net
