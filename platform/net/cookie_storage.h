#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/net/header_fields.h"

namespace net {

// One HTTP cookie.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // without a leading dot; hostOnly says whether subdomains match
  std::string path = "/";
  std::optional<base::Date> expiresDate;  // none: a session cookie
  bool secure = false;
  bool httpOnly = false;
  bool hostOnly = true;
  bool operator==(const Cookie&) const = default;
};

// The cookies shared by every connection and the web view. Persisted in the
// sandbox (Library/Cookies/Cookies.json) when a file is given. Any thread.
class CookieStorage {
 public:
  explicit CookieStorage(std::string file = {});
  static CookieStorage& shared();
  // Replaces the shared storage (tests); the file is read if it exists.
  static void resetShared(std::string file = {});

  // Reads every Set-Cookie header of a response for the URL.
  void setCookiesFromResponse(const std::string& url, const std::vector<std::string>& setCookies);
  void setCookie(Cookie cookie);
  // Unexpired cookies that the URL would carry, longest path first.
  std::vector<Cookie> cookiesForURL(const std::string& url) const;
  // The "Cookie" header value for the URL, empty when none.
  std::string cookieHeaderForURL(const std::string& url) const;
  std::vector<Cookie> cookies() const;
  void deleteCookie(const Cookie& cookie);
  void deleteAllCookies();

  // Parses one Set-Cookie value received from the URL; nothing when invalid,
  // when its Domain does not cover the URL's host or is a public suffix or
  // an address other than the host, or when it is Secure and the URL is not
  // https.
  static std::optional<Cookie> parse(const std::string& url, const std::string& setCookie);

 private:
  void removeExpiredLocked();
  void saveLocked() const;
  void load();

  std::string file_;
  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

}  // namespace net
