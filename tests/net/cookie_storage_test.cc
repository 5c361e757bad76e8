/*
 * Tests the cookie store. A cookie is set as if received from one URL, and the test checks whether
 * the Cookie header built for another URL contains it. Each case starts from an empty store and
 * covers host-only versus Domain cookies, path scoping, Secure, expiry, public suffixes and IP
 * addresses. A second test checks that parse refuses cookies it cannot accept and that only
 * cookies with an expiry are reloaded from the backing file.
 */
#include "platform/net/cookie_storage.h"

#include <gtest/gtest.h>

#include "tests/kit/temp_dir.h"

namespace net {
namespace {

TEST(CookieStorageTest, ParsesAndMatchesByDomainPathAndScheme) {
  struct Case {
    const char* setBy;
    const char* setCookie;
    const char* askedURL;
    bool sent;
  };
  // The setting path is /x/page, so a cookie without a Path is scoped to /x: it is sent for /x/y
  // but not for /.
  const char* shop = "http://shop.example.com/x/page";
  const char* secureShop = "https://shop.example.com/x/page";
  // A Secure cookie received over http is dropped, while an upper-case HTTPS scheme is accepted. A
  // Domain that is a public suffix or a foreign host is refused, except that a suffix equal to the
  // host itself keeps the cookie host-only. On an IP address, only that exact address can be the
  // domain.
  const Case cases[] = {
      // Host-only unless a Domain is given.
      {shop, "a=1", "http://shop.example.com/x/y", true},
      {shop, "a=1", "http://other.example.com/", false},
      {shop, "a=1", "http://sub.shop.example.com/x/", false},
      {shop, "a=1; Domain=example.com", "http://other.example.com/x/", true},
      {shop, "a=1; Domain=.example.com", "http://example.com/x", true},
      {shop, "a=1; Domain=shop.example.com", "http://sub.shop.example.com/x/", true},
      // Path scoping.
      {shop, "a=1", "http://shop.example.com/", false},
      {shop, "a=1; Path=/x", "http://shop.example.com/xy", false},
      {shop, "a=1; Path=/x", "http://shop.example.com/x/z", true},
      {shop, "a=1; Path=/", "http://shop.example.com/", true},
      // Secure: only set and sent over https.
      {shop, "a=1; Secure", "https://shop.example.com/x/", false},
      {secureShop, "a=1; Secure", "http://shop.example.com/x/", false},
      {secureShop, "a=1; Secure", "https://shop.example.com/x/", true},
      {"HTTPS://shop.example.com/x/page", "a=1; Secure", "https://shop.example.com/x/", true},
      // Expiry.
      {shop, "a=1; Max-Age=0", "http://shop.example.com/x/", false},
      {shop, "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://shop.example.com/x/", false},
      // Public suffixes are no domain of anyone's.
      {shop, "a=1; Domain=com", "http://evil.com/x/", false},
      {shop, "a=1; Domain=com", "http://shop.example.com/x/", false},
      {"http://shop.example.co.uk/x/", "a=1; Domain=co.uk", "http://other.co.uk/x/", false},
      {"http://shop.example.co.uk/x/", "a=1; Domain=co.uk", "http://shop.example.co.uk/x/", false},
      {"http://shop.example.co.uk/x/", "a=1; Domain=example.co.uk", "http://www.example.co.uk/x/",
       true},
      // A public suffix that is the host itself keeps the cookie host-only.
      {"http://localhost/x/", "a=1; Domain=localhost", "http://localhost/x/", true},
      {"http://localhost/x/", "a=1; Domain=localhost", "http://sub.localhost/x/", false},
      // An address matches only itself.
      {"http://127.0.0.1/x/", "a=1; Domain=0.0.1", "http://127.0.0.1/x/", false},
      {"http://127.0.0.1/x/", "a=1; Domain=0.0.1", "http://10.0.0.1/x/", false},
      {"http://127.0.0.1/x/", "a=1; Domain=127.0.0.1", "http://127.0.0.1/x/", true},
      {"http://127.0.0.1/x/", "a=1", "http://127.0.0.1/x/", true},
      {shop, "a=1; Domain=127.0.0.1", "http://127.0.0.1/x/", false},
  };
  for (const auto& c : cases) {
    // A new store for each case, so no cookie from an earlier case can be sent.
    CookieStorage storage;
    storage.setCookiesFromResponse(c.setBy, {c.setCookie});
    // The header must be exactly "a=1": a missing cookie, or extra ones, count as not sent.
    EXPECT_EQ(storage.cookieHeaderForURL(c.askedURL) == "a=1", c.sent)
        << c.setCookie << " from " << c.setBy << " for " << c.askedURL;
  }
}

TEST(CookieStorageTest, RefusesForeignDomainsAndKeepsPersistentCookies) {
  // parse gives nothing for a Domain the setting host does not belong to, or for a cookie with no
  // '=' and value.
  EXPECT_FALSE(CookieStorage::parse("http://example.com/", "a=1; Domain=evil.org"));
  EXPECT_FALSE(CookieStorage::parse("http://example.com/", "novalue"));

  kit::TempDir dir;
  std::string file = (dir.path() / "Cookies.json").string();
  {
    CookieStorage storage(file);
    // Both are stored while this storage lives. Only the Max-Age cookie is expected to survive
    // into a new storage opened on the same file; the session cookie is not.
    storage.setCookiesFromResponse("http://example.com/", {"keep=1; Max-Age=3600", "session=2"});
  }
  CookieStorage reopened(file);
  EXPECT_EQ(reopened.cookieHeaderForURL("http://example.com/"), "keep=1");
}

}  // namespace
}  // namespace net
