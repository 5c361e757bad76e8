/*
 * Tests URLCache: disk copies that outlive the cache object, the rules for which responses may be
 * stored, Vary matching and the removal of Set-Cookie in both the memory and disk stores, and the
 * per-entry size limit. Responses come from the `cached` helper and are stored with the request
 * that fetched them. They are read back with cachedResponseForRequest, sometimes through a second
 * cache opened on the same folder, so that only a disk copy can answer.
 */
#include "platform/net/url_cache.h"

#include <gtest/gtest.h>

#include "platform/runloop/clock.h"
#include "tests/kit/temp_dir.h"

namespace net {
namespace {

// Builds an HTTP 200 text/plain response dated now. An empty cacheControl leaves the header out
// rather than sending it empty.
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
  // The explicit length of 29 keeps the embedded NUL and the 11 bytes after it. Built from the
  // literal alone, the string would stop at the NUL after 17 characters.
  std::string body("line one\nline two\0 and a zero", 29);
  URLRequest request("http://example.com/feed");
  {
    URLCache cache(1 << 20, 1 << 20, dir.path().string());
    cache.storeCachedResponse(cached(request.url(), "max-age=60", body), request);
  }
  // The first cache was destroyed when its block closed, so this one can find the entry only on
  // disk.
  URLCache reopened(1 << 20, 1 << 20, dir.path().string());
  auto found = reopened.cachedResponseForRequest(request);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found->data.begin(), found->data.end()), body);
  EXPECT_EQ(found->response.valueForHeader("content-type"), "text/plain");
  // With max-age=60 the entry is fresh now and stale 61 seconds later.
  EXPECT_TRUE(URLCache::isFresh(*found, rl::now()));
  EXPECT_FALSE(URLCache::isFresh(*found, rl::now().addingTimeInterval(61)));

  reopened.removeCachedResponseForRequest(request);
  // A third cache on the same folder finds nothing, so removal deleted the disk copy as well.
  EXPECT_FALSE(URLCache(1 << 20, 1 << 20, dir.path().string()).cachedResponseForRequest(request));
}

TEST(URLCacheTest, WhatMayBeStored) {
  struct Case {
    const char* method;
    int status;
    const char* cacheControl;
    const char* authorization;
    const char* vary;
    bool cacheable;
  };
  // Each row pairs a request and a response with whether they may be stored. Only GET with status
  // 200 qualifies. no-store refuses anywhere in the directive list. An Authorization header
  // refuses unless the response says public. A Vary of "*", even inside a list, refuses, while a
  // named field does not.
  const Case cases[] = {
      {"GET", 200, "", "", "", true},
      {"GET", 200, "no-store", "", "", false},
      {"POST", 200, "", "", "", false},
      {"GET", 404, "", "", "", false},
      {"GET", 200, "max-age=5", "", "", true},
      {"GET", 200, "private, no-store", "", "", false},
      {"GET", 200, "max-age=60", "Bearer a", "", false},
      {"GET", 200, "private, max-age=60", "Bearer a", "", false},
      {"GET", 200, "public, max-age=60", "Bearer a", "", true},
      {"GET", 200, "max-age=60", "", "Accept-Language", true},
      {"GET", 200, "max-age=60", "", "*", false},
      {"GET", 200, "max-age=60", "", "Accept, *", false},
  };
  for (const auto& c : cases) {
    URLRequest request("http://example.com/x");
    request.setHTTPMethod(c.method);
    // `*c.authorization` tests for a non-empty string. An empty column in the table means the
    // header is not set at all.
    if (*c.authorization) request.setValue(c.authorization, "Authorization");
    HeaderFields headers;
    if (*c.cacheControl) headers.set("Cache-Control", c.cacheControl);
    if (*c.vary) headers.set("Vary", c.vary);
    EXPECT_EQ(URLCache::isCacheable(request, URLResponse::http(request.url(), c.status, headers)),
              c.cacheable)
        << c.method << " " << c.status << " " << c.cacheControl << " " << c.authorization << " "
        << c.vary;
  }
}

TEST(URLCacheTest, VaryAndSetCookieInMemoryAndOnDisk) {
  kit::TempDir dir;
  const std::string url = "http://example.com/feed";
  for (bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "disk" : "memory");
    // The empty folder path is the memory-only round. The same checks then run against the disk
    // store.
    URLCache cache(1 << 20, 1 << 20, onDisk ? dir.path().string() : "");
    CachedURLResponse german = cached(url, "max-age=60", "Hallo");
    HeaderFields headers = german.response.allHeaderFields();
    headers.set("Vary", "Accept-Language, X-Client");
    headers.add("Set-Cookie", "session=s1");
    german.response = URLResponse::http(url, 200, headers);
    URLRequest de(url);
    de.setValue("de", "Accept-Language");
    cache.storeCachedResponse(german, de);

    // A new cache reads the disk copy only.
    URLCache reopened(1 << 20, 1 << 20, dir.path().string());
    // In the memory round, `reopened` has nothing on disk to read, so the original cache answers.
    // In the disk round, only the reopened cache is read.
    const URLCache& reader = onDisk ? reopened : cache;
    auto found = reader.cachedResponseForRequest(de);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->data.begin(), found->data.end()), "Hallo");
    // Set-Cookie is stripped from the stored copy, while Vary is kept because lookups compare
    // against it.
    EXPECT_FALSE(found->response.allHeaderFields().contains("Set-Cookie"));
    EXPECT_EQ(found->response.valueForHeader("Vary"), "Accept-Language, X-Client");

    URLRequest en(url);
    en.setValue("en", "Accept-Language");
    // The stored request had Accept-Language "de" and no X-Client. A different language misses
    // here; the next lines show that a missing language, or an X-Client field that is present
    // though empty, also miss.
    EXPECT_FALSE(reader.cachedResponseForRequest(en));
    EXPECT_FALSE(reader.cachedResponseForRequest(URLRequest(url)));  // no Accept-Language
    URLRequest extra = de;
    extra.setValue("", "X-Client");  // present, though empty
    EXPECT_FALSE(reader.cachedResponseForRequest(extra));
    URLRequest spelled(url);
    spelled.setValue("de", "accept-language");
    // Header names compare without regard to case, so the lower-case spelling still matches the
    // stored "de".
    EXPECT_TRUE(reader.cachedResponseForRequest(spelled));
    // Empties this cache so that the next round starts from empty stores.
    cache.removeAllCachedResponses();
  }
}

TEST(URLCacheTest, EntriesLargerThanATwentiethAreNotKept) {
  kit::TempDir dir;
  // The memory limit is 20,000 bytes and the disk limit 200,000. The maximum entry size is a
  // twentieth of the disk limit, 10,000. A twentieth of the memory limit is 1,000, so both the
  // 5,000-byte and the 10,000-byte bodies go to disk only.
  URLCache cache(20 * 1000, 20 * 10000, dir.path().string());
  EXPECT_EQ(cache.maximumEntrySize(), 10000u);
  URLRequest small("http://example.com/small");
  URLRequest large("http://example.com/large");
  cache.storeCachedResponse(cached(small.url(), "", std::string(5000, 's')), small);
  // A body of exactly 10,000 bytes equals the maximum and is still kept, so the limit is
  // inclusive.
  cache.storeCachedResponse(cached(large.url(), "", std::string(10000, 'l')), large);
  EXPECT_TRUE(cache.cachedResponseForRequest(small));
  EXPECT_TRUE(cache.cachedResponseForRequest(large));
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);  // both over the memory limit: on disk only
  // A replacement too large for either store also removes the older copy.
  cache.storeCachedResponse(cached(large.url(), "", std::string(10001, 'L')), large);
  // One byte over the 10,000 limit is enough to refuse the entry, and afterwards no copy of the
  // URL answers.
  EXPECT_FALSE(cache.cachedResponseForRequest(large));
}

}  // namespace
}  // namespace net
