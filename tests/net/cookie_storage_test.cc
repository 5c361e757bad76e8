#include "platform/net/cookie_storage.h"

#include <gtest/gtest.h>

#include "tests/kit/temp_dir.h"

namespace net {
namespace {

TEST(CookieStorageTest, ParsesAndMatchesByDomainPathAndScheme) {
  struct Case {
    const char* setCookie;
    const char* askedURL;
    bool sent;
  };
  const Case cases[] = {
      {"a=1", "http://shop.example.com/x/y", true},
      {"a=1", "http://other.example.com/", false},
      {"a=1; Domain=example.com", "http://other.example.com/x/", true},
      {"a=1; Domain=.example.com", "http://example.com/x", true},
      {"a=1; Path=/x", "http://shop.example.com/xy", false},
      {"a=1; Path=/x", "http://shop.example.com/x/z", true},
      {"a=1; Secure", "http://shop.example.com/x/", false},
      {"a=1; Secure", "https://shop.example.com/x/", true},
      {"a=1; Max-Age=0", "http://shop.example.com/x/", false},
      {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://shop.example.com/x/", false},
  };
  for (const auto& c : cases) {
    CookieStorage storage;
    storage.setCookiesFromResponse("http://shop.example.com/x/page", {c.setCookie});
    EXPECT_EQ(storage.cookieHeaderForURL(c.askedURL) == "a=1", c.sent)
        << c.setCookie << " for " << c.askedURL;
  }
}

TEST(CookieStorageTest, RefusesForeignDomainsAndKeepsPersistentCookies) {
  EXPECT_FALSE(CookieStorage::parse("http://example.com/", "a=1; Domain=evil.org"));
  EXPECT_FALSE(CookieStorage::parse("http://example.com/", "novalue"));

  kit::TempDir dir;
  std::string file = (dir.path() / "Cookies.json").string();
  {
    CookieStorage storage(file);
    storage.setCookiesFromResponse("http://example.com/", {"keep=1; Max-Age=3600", "session=2"});
  }
  CookieStorage reopened(file);
  EXPECT_EQ(reopened.cookieHeaderForURL("http://example.com/"), "keep=1");
}

}  // namespace
}  // namespace net
