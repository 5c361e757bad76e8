#include "platform/net/url_cache.h"

#include <gtest/gtest.h>

#include "platform/runloop/clock.h"
#include "tests/kit/temp_dir.h"

namespace net {
namespace {

CachedURLResponse cached(const std::string& url, const std::string& cacheControl,
                         const std::string& body) {
  HeaderFields headers;
  headers.set("Content-Type", "text/plain");
  if (!cacheControl.empty()) headers.set("Cache-Control", cacheControl);
  return {URLResponse::http(url, 200, headers), base::Data(body.begin(), body.end()),
          CacheStoragePolicy::Allowed, rl::now()};
}

TEST(URLCacheTest, DiskCopiesSurviveANewCacheAndKeepBinaryBodies) {
  kit::TempDir dir;
  std::string body("line one\nline two\0 and a zero", 29);
  URLRequest request("http://example.com/feed");
  {
    URLCache cache(1 << 20, 1 << 20, dir.path().string());
    cache.storeCachedResponse(cached(request.url(), "max-age=60", body), request);
  }
  URLCache reopened(1 << 20, 1 << 20, dir.path().string());
  auto found = reopened.cachedResponseForRequest(request);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found->data.begin(), found->data.end()), body);
  EXPECT_EQ(found->response.valueForHeader("content-type"), "text/plain");
  EXPECT_TRUE(URLCache::isFresh(*found, rl::now()));
  EXPECT_FALSE(URLCache::isFresh(*found, rl::now().addingTimeInterval(61)));

  reopened.removeCachedResponseForRequest(request);
  EXPECT_FALSE(URLCache(1 << 20, 1 << 20, dir.path().string()).cachedResponseForRequest(request));
}

TEST(URLCacheTest, WhatMayBeStored) {
  struct Case {
    const char* method;
    int status;
    const char* cacheControl;
    bool cacheable;
  };
  const Case cases[] = {
      {"GET", 200, "", true},         {"GET", 200, "no-store", false},
      {"POST", 200, "", false},       {"GET", 404, "", false},
      {"GET", 200, "max-age=5", true}, {"GET", 200, "private, no-store", false},
  };
  for (const auto& c : cases) {
    URLRequest request("http://example.com/x");
    request.setHTTPMethod(c.method);
    HeaderFields headers;
    if (*c.cacheControl) headers.set("Cache-Control", c.cacheControl);
    EXPECT_EQ(URLCache::isCacheable(request, URLResponse::http(request.url(), c.status, headers)),
              c.cacheable)
        << c.method << " " << c.status << " " << c.cacheControl;
  }
}

}  // namespace
}  // namespace net
