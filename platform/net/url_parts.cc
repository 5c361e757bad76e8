/*
 * Splits absolute URLs with libcurl's URL API into a lower-cased scheme and host, a path and an
 * explicit port. sameOrigin compares two such splits, and isLoopbackHost checks a bare host string
 * as a name, then as IPv4 text, then as IPv6 text.
 */
#include "platform/net/url_parts.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace net {

namespace {

// Gives an empty string when curl reports an error or no value; for example, a URL without a port
// yields "". The string curl allocated is freed here.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(u, which, &s, flags) != CURLUE_OK || !s) return {};
  std::string out(s);
  curl_free(s);
  return out;
}

}  // namespace

URLParts splitURL(const std::string& url) {
  URLParts p;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // CURLU_NON_SUPPORT_SCHEME lets schemes curl cannot fetch still parse; on failure the default
  // parts, with valid false, come back.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return p;
  p.scheme = part(u.get(), CURLUPART_SCHEME);
  p.host = part(u.get(), CURLUPART_HOST);
  for (auto& c : p.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : p.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  p.path = part(u.get(), CURLUPART_PATH);
  if (p.path.empty()) p.path.push_back('/');
  std::string port = part(u.get(), CURLUPART_PORT);
  p.port = port.empty() ? 0 : std::atoi(port.c_str());
  p.valid = !p.scheme.empty();
  return p;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  URLParts x = splitURL(a);
  URLParts y = splitURL(b);
  auto port = [](const URLParts& u) {
    if (u.port) return u.port;
    return u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : 0;
  };
  return x.valid && y.valid && x.scheme == y.scheme && x.host == y.host && port(x) == port(y);
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "localhost.") return true;
  in_addr v4{};
  // Any 127.x.y.z address counts: the top octet of the host-order value must be 127.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0) return true;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0 && v6.s6_addr[12] == 127;
}

}  // namespace net
