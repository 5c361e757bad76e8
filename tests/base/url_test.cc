#include "platform/base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using Opt = std::optional<std::string>;

TEST(URLTest, ParsesComponents) {
  struct Case {
    const char* text;
    Opt scheme, user, password, host;
    std::optional<int> port;
    std::string path;
    Opt query, fragment;
    std::string resourceSpecifier;
  };
  const Case cases[] = {
      {"http://example.com", "http", {}, {}, "example.com", {}, "", {}, {}, "//example.com"},
      {"https://u%40x:p%3Aw@Host.org:8443/a%20b/c/?q=1&r#top", "https", "u@x", "p:w", "Host.org",
       8443, "/a b/c", "q=1&r", "top", "//u%40x:p%3Aw@Host.org:8443/a%20b/c/?q=1&r#top"},
      {"http://[::1]:8080/x", "http", {}, {}, "::1", 8080, "/x", {}, {}, "//[::1]:8080/x"},
      {"http://h:/", "http", {}, {}, "h", {}, "/", {}, {}, "//h:/"},
      {"mailto:fan@example.com",
       "mailto",
       {},
       {},
       {},
       {},
       "fan@example.com",
       {},
       {},
       "fan@example.com"},
      {"tel:+4930123", "tel", {}, {}, {}, {}, "+4930123", {}, {}, "+4930123"},
      {"file:///tmp/a%23b.txt", "file", {}, {}, "", {}, "/tmp/a#b.txt", {}, {}, "///tmp/a%23b.txt"},
      {"/relative/path?x", {}, {}, {}, {}, {}, "/relative/path", "x", {}, "/relative/path?x"},
      {"?q[]=1#f[2]", {}, {}, {}, {}, {}, "", "q[]=1", "f[2]", "?q[]=1#f[2]"},
      {"//cdn.host/img.png", {}, {}, {}, "cdn.host", {}, "/img.png", {}, {}, "//cdn.host/img.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = URL::fromString(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->user(), c.user);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->resourceSpecifier(), c.resourceSpecifier);
    EXPECT_EQ(url->absoluteString(), c.text);
  }
}

TEST(URLTest, RejectsInvalidText) {
  for (const char* bad :
       {"", "http://a b", "http://x/\xC3\xA9", "http://x/\"q\"", "http://x/<", "http://x/{a}",
        "http://x/a|b", "http://x/a\\b", "http://x/%", "http://x/%4g", "http://x/#a#b",
        "http://x:port/", "http://x:65536/", "http://[::1/", "http://[zz]/", "http://x/[a]",
        "http://x/\n", "http://x^y/"}) {
    EXPECT_FALSE(URL::fromString(bad)) << bad;
  }
}

TEST(URLTest, ResolvesRelativeReferences) {
  // The examples of RFC 3986, section 5.4.
  auto base = URL::fromString("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [ref, expected] : cases) {
    auto url = URL::fromString(ref, *base);
    ASSERT_TRUE(url) << ref;
    EXPECT_EQ(url->absoluteString(), expected) << ref;
    EXPECT_EQ(url->relativeString(), ref);
    ASSERT_NE(url->baseURL(), nullptr);
    EXPECT_EQ(url->baseURL()->absoluteString(), "http://a/b/c/d;p?q");
  }
  auto noPath = URL::fromString("http://host");
  EXPECT_EQ(URL::fromString("img.png", *noPath)->absoluteString(), "http://host/img.png");
  EXPECT_FALSE(URL::fromString("a b", *base));
  auto rel = URL::fromString("x/y?z", *base);
  EXPECT_EQ(rel->host(), "a");
  EXPECT_EQ(rel->path(), "/b/c/x/y");
  EXPECT_EQ(rel->absoluteURL().baseURL(), nullptr);
}

TEST(URLTest, QueryItems) {
  auto url = URL::fromString("http://h/p?a=1&b=x%20y&c&d=&e=1=2&a=3&p=a+b");
  auto items = url->queryItems();
  ASSERT_TRUE(items);
  const std::vector<URLQueryItem> expected = {{"a", "1"},  {"b", "x y"}, {"c", std::nullopt},
                                              {"d", ""},   {"e", "1=2"}, {"a", "3"},
                                              {"p", "a+b"}};
  EXPECT_EQ(*items, expected);
  EXPECT_FALSE(URL::fromString("http://h/p")->queryItems());
  EXPECT_TRUE(URL::fromString("http://h/p?")->queryItems()->empty());

  // Setting items escapes what would change their meaning, so they round-trip.
  URLComponents c;
  c.setScheme("https");
  c.setHost("api.example.com");
  c.setPath("/v1/search me");
  const std::vector<URLQueryItem> tricky = {
      {"q", "rock & roll"}, {"a=b", "1+1=2"}, {"flag", std::nullopt}, {"\xC3\xA9", "#?/"}};
  c.setQueryItems(tricky);
  EXPECT_EQ(c.string(),
            "https://api.example.com/v1/search%20me?q=rock%20%26%20roll&a%3Db=1%2B1=2&flag&"
            "%C3%A9=%23?/");
  auto built = c.url();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->queryItems(), tricky);
  c.setQueryItems(std::nullopt);
  EXPECT_EQ(c.string(), "https://api.example.com/v1/search%20me");
}

TEST(URLTest, ComposesFromComponents) {
  URLComponents c;
  EXPECT_FALSE(c.setScheme("1http"));
  EXPECT_TRUE(c.setScheme("http"));
  c.setUser("a@b");
  c.setPassword("p:w");
  c.setHost("::1");
  EXPECT_FALSE(c.setPort(70000));
  EXPECT_TRUE(c.setPort(8080));
  c.setPath("/x#y");
  c.setFragment("frag ment");
  EXPECT_EQ(c.string(), "http://a%40b:p:w@[::1]:8080/x%23y#frag%20ment");
  auto url = c.url();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->user(), "a@b");
  EXPECT_EQ(url->password(), "p:w");
  EXPECT_EQ(url->host(), "::1");
  EXPECT_EQ(url->path(), "/x#y");
  EXPECT_EQ(url->fragment(), "frag%20ment");

  EXPECT_FALSE(c.setPercentEncodedPath("/a b"));
  EXPECT_FALSE(c.setPercentEncodedQuery("%zz"));
  URLComponents noSlash;
  noSlash.setHost("h");
  noSlash.setPath("relative");
  EXPECT_FALSE(noSlash.url());  // a host needs an absolute path
  URLComponents colon;
  colon.setPath("a:b");
  EXPECT_FALSE(colon.url());  // would read as a scheme

  auto parsed = URLComponents::fromString("http://h/p?q#f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->string(), "http://h/p?q#f");
  EXPECT_FALSE(URLComponents::fromString("http://h/ p"));
}

TEST(URLTest, FileURLsAndPathOperations) {
  URL file = URL::fileURL("/tmp/my files/a#1.txt");
  EXPECT_EQ(file.absoluteString(), "file:///tmp/my%20files/a%231.txt");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.path(), "/tmp/my files/a#1.txt");
  EXPECT_EQ(file.lastPathComponent(), "a#1.txt");
  EXPECT_EQ(file.pathExtension(), "txt");
  EXPECT_EQ(file.pathComponents(), (std::vector<std::string>{"/", "tmp", "my files", "a#1.txt"}));
  EXPECT_FALSE(file.hasDirectoryPath());
  URL dir = URL::fileURL("/var/data", true);
  EXPECT_EQ(dir.absoluteString(), "file:///var/data/");
  EXPECT_TRUE(dir.hasDirectoryPath());
  EXPECT_EQ(dir.path(), "/var/data");
  EXPECT_TRUE(URL::fileURL("relative.txt").path().ends_with("/relative.txt"));

  auto web = URL::fromString("http://h/api?x=1#f");
  EXPECT_EQ(web->appendingPathComponent("v1").appendingPathComponent("a b/c?").absoluteString(),
            "http://h/api/v1/a%20b/c%3F?x=1#f");
  EXPECT_EQ(web->appendingPathComponent("dir", true).absoluteString(), "http://h/api/dir/?x=1#f");
  EXPECT_EQ(URL::fromString("http://h")->appendingPathComponent("x").absoluteString(),
            "http://h/x");
  EXPECT_EQ(URL::fromString("http://h/a/")->appendingPathComponent("/b").absoluteString(),
            "http://h/a/b");
  EXPECT_EQ(URL::fromString("http://h/a/b.tar.gz")->deletingPathExtension().absoluteString(),
            "http://h/a/b.tar");
  EXPECT_EQ(URL::fromString("http://h/a/b")->appendingPathExtension("png").absoluteString(),
            "http://h/a/b.png");
  EXPECT_EQ(URL::fromString("http://h/a/b/")->deletingLastPathComponent().absoluteString(),
            "http://h/a/");
  EXPECT_EQ(URL::fromString("http://h/")->deletingLastPathComponent().absoluteString(),
            "http://h/");
  EXPECT_EQ(URL::fromString("http://h/.hidden")->pathExtension(), "");
}

TEST(URLTest, Equality) {
  auto base = URL::fromString("http://a/b/");
  EXPECT_EQ(*URL::fromString("http://a/b/c"), *URL::fromString("http://a/b/c"));
  EXPECT_FALSE(*URL::fromString("c", *base) == *URL::fromString("http://a/b/c"));
  EXPECT_EQ(URL::fromString("c", *base)->absoluteURL(), *URL::fromString("http://a/b/c"));
}

}  // namespace
}  // namespace base
