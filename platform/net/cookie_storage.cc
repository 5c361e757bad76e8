#include "platform/net/cookie_storage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "platform/runloop/clock.h"
#include "platform/net/url_parts.h"

namespace net {

namespace {

bool domainMatches(const std::string& host, const Cookie& c) {
  if (host == c.domain) return true;
  if (c.hostOnly) return false;
  return host.size() > c.domain.size() &&
         host.compare(host.size() - c.domain.size(), c.domain.size(), c.domain) == 0 &&
         host[host.size() - c.domain.size() - 1] == '.';
}

bool pathMatches(const std::string& path, const std::string& cookiePath) {
  if (path == cookiePath) return true;
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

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
      std::string d = base::asciiLowercase(value[0] == '.' ? value.substr(1) : value);
      Cookie probe;
      probe.domain = d;
      probe.hostOnly = false;
      // A server may only set cookies for its own domain or a parent of it.
      if (!domainMatches(u.host, probe)) return std::nullopt;
      c.domain = d;
      c.hostOnly = false;
    } else if (key == "path" && !value.empty() && value[0] == '/') {
      c.path = value;
    } else if (key == "expires") {
      time_t t = curl_getdate(value.c_str(), nullptr);
      if (t != -1) c.expiresDate = base::Date::fromTimeIntervalSince1970(static_cast<double>(t));
    } else if (key == "max-age") {
      char* end = nullptr;
      double n = std::strtod(value.c_str(), &end);
      if (end && *end == '\0' && !value.empty()) maxAge = n;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.httpOnly = true;
    }
  }
  if (maxAge) c.expiresDate = rl::now().addingTimeInterval(*maxAge);
  return c;
}

void CookieStorage::setCookiesFromResponse(const std::string& url,
                                           const std::vector<std::string>& setCookies) {
  for (const auto& s : setCookies)
    if (auto c = parse(url, s)) setCookie(std::move(*c));
}

void CookieStorage::setCookie(Cookie cookie) {
  std::lock_guard lock(mutex_);
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Cookie& c) { return sameCookie(c, cookie); }),
                 cookies_.end());
  bool expired = cookie.expiresDate && *cookie.expiresDate <= rl::now();
  if (!expired) cookies_.push_back(std::move(cookie));
  saveLocked();
}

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
