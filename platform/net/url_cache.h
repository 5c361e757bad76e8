#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

namespace net {

enum class CacheStoragePolicy { Allowed, AllowedInMemoryOnly, NotAllowed };

// A response with its body as kept by the cache.
struct CachedURLResponse {
  URLResponse response;
  base::Data data;
  CacheStoragePolicy storagePolicy = CacheStoragePolicy::Allowed;
  base::Date storedAt;
};

// Responses to GET requests, in memory and on disk, keyed by URL. Follows
// HTTP's rules on what may be stored (status 200, no "no-store", nothing
// answering a request with credentials unless "public", no "Vary: *") and
// when a stored response is still fresh (max-age, Expires). A response that
// names request fields in Vary is served only to a request that carries the
// same values of them. Set-Cookie fields are never stored. An entry larger
// than a twentieth of a capacity is not kept there. Any thread.
class URLCache {
 public:
  URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath);
  static URLCache& shared();
  // Replaces the shared cache (tests, and the device when it sets the sandbox up).
  static void resetShared(std::size_t memoryCapacity, std::size_t diskCapacity,
                          std::string diskPath);

  std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request) const;
  void storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request);
  void removeCachedResponseForRequest(const URLRequest& request);
  void removeAllCachedResponses();

  // The largest body that either store would keep.
  std::size_t maximumEntrySize() const;
  std::size_t currentMemoryUsage() const;
  std::size_t currentDiskUsage() const;

  // Whether HTTP allows storing the response to the request.
  static bool isCacheable(const URLRequest& request, const URLResponse& response);
  // Whether a stored response may be used without asking the server.
  static bool isFresh(const CachedURLResponse& cached, base::Date now);

 private:
  std::string fileFor(const std::string& url) const;
  void trimMemoryLocked();
  void trimDiskLocked();

  mutable std::mutex mutex_;
  std::size_t memoryCapacity_;
  std::size_t diskCapacity_;
  std::string diskPath_;
  std::size_t memoryUsage_ = 0;
  // Least recently used at the front.
  struct Entry {
    CachedURLResponse cached;
    // The values the storing request had of the fields the response's Vary names.
    HeaderFields varied;
  };
  mutable std::list<std::pair<std::string, Entry>> memory_;
  mutable std::unordered_map<std::string, decltype(memory_)::iterator> index_;
};

}  // namespace net
