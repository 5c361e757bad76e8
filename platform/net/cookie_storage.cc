/*
 * Keeps a mutex-guarded list of cookies: they are parsed from Set-Cookie values received for a URL
 * and later picked for outgoing requests by domain, path, scheme and expiry. parse turns one
 * header value into a Cookie. setCookie stores it in place of any cookie with the same name,
 * domain and path. cookiesForURL filters and orders the list, and cookieHeaderForURL joins the
 * result. Each change rewrites the JSON file, when one was given, through saveLocked under the
 * held mutex; load reads that file once, from the constructor.
 */
#include "platform/net/cookie_storage.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "platform/net/url_parts.h"
#include "platform/runloop/clock.h"

namespace net {

namespace {

// Strips the brackets of an IPv6 literal first, so "[::1]" counts as an address; "[]" is too short
// to strip and fails both parses.
bool isIPAddress(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Whether anyone may register names under the domain ("com", "co.uk"); a
// cookie for it would reach every site there. Without the list, every
// domain counts as one, so no cookie is shared across hosts.
bool isPublicSuffix(const std::string& domain) {
  // Chosen once, on the first call: the newest list libpsl finds on the system, else the one built
  // into the library.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  if (!list) return true;
  return psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

// Example: for a non-host-only cookie with domain "example.com", host "a.example.com" matches
// because host[13 - 11 - 1] is '.', while "badexample.com" fails that dot check.
bool domainMatches(const std::string& host, const Cookie& c) {
  if (host == c.domain) return true;
  // An address matches only itself: "0.0.1" is no parent of "127.0.0.1".
  if (c.hostOnly || isIPAddress(host)) return false;
  return host.size() > c.domain.size() &&
         host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0 &&
         host[host.size() - c.domain.size() - 1] == '.';
}

// Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx"; a cookie path ending in '/'
// matches every path that starts with it.
bool pathMatches(const std::string& path, const std::string& cookiePath) {
  if (path == cookiePath) return true;
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// The directory part of the request path: "/a/b/c" gives "/a/b", while "/a", "" and a path with no
// slash give "/".
std::string defaultPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The identity used for replacing and deleting; value, expiry and flags play no part.
bool sameCookie(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

std::unique_ptr<CookieStorage>& sharedStorage() {
  // Never destroyed: the transfer thread may still use it while the process exits.
  static auto* storage = new std::unique_ptr<CookieStorage>(std::make_unique<CookieStorage>());
  return *storage;
}

}  // namespace

CookieStorage::CookieStorage(std::string file) : file_(std::move(file)) { load(); }

CookieStorage& CookieStorage::shared() { return *sharedStorage(); }

void CookieStorage::resetShared(std::string file) {
  sharedStorage() = std::make_unique<CookieStorage>(std::move(file));
}

// Only the first ';'-separated item is the name=value pair. Attribute names ignore case, unknown
// ones are skipped, and a later attribute of the same kind overrides an earlier one.
std::optional<Cookie> CookieStorage::parse(const std::string& url, const std::string& setCookie) {
  URLParts u = splitURL(url);
  if (!u.valid || u.host.empty()) return std::nullopt;
  std::stringstream in(setCookie);
  std::string item;
  if (!std::getline(in, item, ';')) return std::nullopt;
  std::size_t eq = item.find('=');
  if (eq == std::string::npos) return std::nullopt;
  Cookie c;
  c.name = base::trimASCIIWhitespace(std::string_view(item).substr(0, eq));
  c.value = base::trimASCIIWhitespace(std::string_view(item).substr(eq + 1));
  if (c.name.empty()) return std::nullopt;
  c.domain = u.host;
  c.path = defaultPath(u.path);
  std::optional<double> maxAge;
  while (std::getline(in, item, ';')) {
    std::size_t e = item.find('=');
    std::string key = base::asciiLowercase(base::trimASCIIWhitespace(std::string_view(item).substr(0, e)));
    std::string value = e == std::string::npos ? "" : base::trimASCIIWhitespace(std::string_view(item).substr(e + 1));
    if (key == "domain" && !value.empty()) {
      // Example: from host "a.example.com", "Domain=.Example.com" becomes the non-host-only domain
      // "example.com", whereas "Domain=other.org" fails domainMatches and drops the whole cookie.
      std::string d = base::asciiLowercase(value[0] == '.' ? value.substr(1) : value);
      // A server may only set cookies for its own name or a parent of it,
      // never for an address it is not, nor for a public suffix (one that
      // is the host itself leaves the cookie host-only).
      if (isIPAddress(u.host) || isIPAddress(d) || isPublicSuffix(d)) {
        // A Domain naming the host itself is ignored here, so the cookie keeps u.host and stays
        // host-only.
        if (d == u.host) continue;
        return std::nullopt;
      }
      Cookie probe;
      probe.domain = d;
      probe.hostOnly = false;
      if (!domainMatches(u.host, probe)) return std::nullopt;
      c.domain = d;
      c.hostOnly = false;
    } else if (key == "path" && !value.empty() && value[0] == '/') {
      c.path = value;
    } else if (key == "expires") {
      // curl_getdate gives -1 for a date it cannot read; the Expires attribute is then ignored.
      time_t t = curl_getdate(value.c_str(), nullptr);
      if (t != -1) c.expiresDate = base::Date::fromTimeIntervalSince1970(static_cast<double>(t));
    } else if (key == "max-age") {
      char* end = nullptr;
      double n = std::strtod(value.c_str(), &end);
      // Accepted only when the whole value parses as a number, so "60s" is ignored.
      if (end && *end == '\0' && !value.empty()) maxAge = n;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.httpOnly = true;
    }
  }
  // Plain HTTP may not set what only secure connections may read.
  if (c.secure && u.scheme != "https") return std::nullopt;
  // Applied after the loop, so Max-Age wins over Expires in either order. Zero or a negative value
  // yields a date at or before now, and setCookie then deletes instead of storing.
  if (maxAge) c.expiresDate = rl::now().addingTimeInterval(*maxAge);
  return c;
}

void CookieStorage::setCookiesFromResponse(const std::string& url,
                                           const std::vector<std::string>& setCookies) {
  // Rejected values are skipped one at a time, and each accepted cookie triggers its own save.
  for (const auto& s : setCookies)
    if (auto c = parse(url, s)) setCookie(std::move(*c));
}

void CookieStorage::setCookie(Cookie cookie) {
  std::lock_guard lock(mutex_);
  // Removal comes before the expiry check, so an already-expired cookie still deletes the stored
  // one with the same identity.
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Cookie& c) { return sameCookie(c, cookie); }),
                 cookies_.end());
  bool expired = cookie.expiresDate && *cookie.expiresDate <= rl::now();
  if (!expired) cookies_.push_back(std::move(cookie));
  saveLocked();
}

// Expired cookies remain stored until replaced or deleted; they are only filtered out here.
std::vector<Cookie> CookieStorage::cookiesForURL(const std::string& url) const {
  URLParts u = splitURL(url);
  std::vector<Cookie> out;
  if (!u.valid) return out;
  base::Date now = rl::now();
  std::lock_guard lock(mutex_);
  for (const auto& c : cookies_) {
    if (c.expiresDate && *c.expiresDate <= now) continue;
    if (c.secure && u.scheme != "https") continue;
    if (domainMatches(u.host, c) && pathMatches(u.path, c.path)) out.push_back(c);
  }
  // Stable, so cookies with equally long paths keep their insertion order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
  return out;
}

std::string CookieStorage::cookieHeaderForURL(const std::string& url) const {
  std::string header;
  for (const auto& c : cookiesForURL(url)) {
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

std::vector<Cookie> CookieStorage::cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
  std::lock_guard lock(mutex_);
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Cookie& c) { return sameCookie(c, cookie); }),
                 cookies_.end());
  saveLocked();
}

void CookieStorage::deleteAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
  saveLocked();
}

// Runs with mutex_ held by the caller. An empty file name disables persistence, and a failed
// serialisation leaves the previous file as it was.
void CookieStorage::saveLocked() const {
  if (file_.empty()) return;
  base::Value list = base::Array{};
  for (const auto& c : cookies_) {
    // Session cookies end with the process.
    if (!c.expiresDate) continue;
    list.push_back(base::Dictionary{{"name", c.name},
                                    {"value", c.value},
                                    {"domain", c.domain},
                                    {"path", c.path},
                                    {"expires", c.expiresDate->timeIntervalSince1970()},
                                    {"secure", c.secure},
                                    {"httpOnly", c.httpOnly},
                                    {"hostOnly", c.hostOnly}});
  }
  auto text = base::JSONSerialization::dataWithJSONObject(list);
  if (!text) return;
  base::FileManager::createDirectoryAtPath(std::filesystem::path(file_).parent_path(), true);
  base::FileManager::writeData(file_, *text, true);
}

// Runs only from the constructor, before any other thread can reach the object, so it takes no
// lock. A missing or unreadable file leaves the list empty. Every loaded cookie gets an expiry,
// since only such cookies are saved, and entries without a name or domain are dropped.
void CookieStorage::load() {
  if (file_.empty()) return;
  auto bytes = base::FileManager::contentsAtPath(file_);
  if (!bytes) return;
  base::Value list = base::JSONSerialization::JSONObjectWithData(*bytes);
  for (const auto& v : list.array()) {
    Cookie c;
    c.name = v["name"].string();
    c.value = v["value"].string();
    c.domain = v["domain"].string();
    c.path = v["path"].string();
    c.expiresDate = base::Date::fromTimeIntervalSince1970(v["expires"].doubleValue());
    c.secure = v["secure"].boolValue();
    c.httpOnly = v["httpOnly"].boolValue();
    c.hostOnly = v["hostOnly"].boolValue();
    if (!c.name.empty() && !c.domain.empty()) cookies_.push_back(std::move(c));
  }
}

}  // namespace net
