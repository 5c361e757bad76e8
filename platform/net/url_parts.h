#pragma once

#include <string>

namespace net {

// The pieces of an absolute URL that connections, cookies and the cache need.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string path;    // "/" when empty
  int port = 0;        // 0 when the scheme's default
  bool valid = false;
};

URLParts splitURL(const std::string& url);

// Whether two absolute URLs share scheme, host and port (a default port
// counts as written); false when either is not a URL.
bool sameOrigin(const std::string& a, const std::string& b);

// Whether a host names this machine's loopback interface ("localhost",
// 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6).
bool isLoopbackHost(const std::string& host);

}  // namespace net
