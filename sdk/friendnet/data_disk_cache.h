#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/memory_cache.h"
#include "platform/base/value.h"
#include "platform/runloop/dispatch_queue.h"
#include "sdk/friendnet/cache_index.h"

class FNSession;

// The SDK's cache of response bytes by URL: in memory (up to 1 MiB) and on
// disk in Caches/DataDiskCache (up to 10 MiB, least recently used dropped),
// one file per answer. An access token inside a URL is indexed by its
// digest, never stored as it is. Main thread; files are written and deleted
// on the serial "File Cache Queue".
class FNDataDiskCache : public FNCacheIndexFileDelegate {
 public:
  static constexpr std::size_t kMemoryCapacity = 1048576;
  static constexpr std::uint32_t kDiskCapacity = 10485760;
  static constexpr const char* kFolderName = "DataDiskCache";

  // The shared cache in the sandbox's Caches folder, made on first use.
  static FNDataDiskCache& sharedCache();
  // A cache in the given folder (tests, or a second cache).
  explicit FNDataDiskCache(std::string folderPath);
  ~FNDataDiskCache() override;

  std::optional<base::Data> dataForURL(const std::string& url);
  void setDataForURL(const base::Data& data, const std::string& url);
  void removeDataForUrl(const std::string& url);
  // Drops answers fetched without a token and those of the session's token.
  void removeDataForSession(const FNSession* session);

  std::size_t cacheSizeMemory() const { return inMemoryCache_.totalCostLimit(); }
  void setCacheSizeMemory(std::size_t bytes) { inMemoryCache_.setTotalCostLimit(bytes); }
  const std::string& dataCachePath() const { return dataCachePath_; }
  const rl::QueuePtr& fileQueue() const { return fileQueue_; }
  // Null when the index could not be opened; the cache then keeps memory only.
  FNCacheIndex* cacheIndex() const { return cacheIndex_.get(); }

  // The index key of a URL: its text with each access token replaced by
  // its digest.
  static std::string indexKeyForURL(const std::string& url);
  // The text that stands for a token in index keys.
  static std::string tokenDigest(const std::string& accessToken);

  void cacheIndexWriteFileWithName(FNCacheIndex& index, const std::string& name,
                                   const base::Data& data) override;
  void cacheIndexDeleteFileWithName(FNCacheIndex& index, const std::string& name) override;

  // Waits for queued database and file work (tests).
  void drainForTesting();
  // Replaces the shared cache by one in the current sandbox (tests).
  static void resetSharedCacheForTesting();

 private:
  std::string dataCachePath_;
  base::MemoryCache<std::string, std::shared_ptr<const base::Data>> inMemoryCache_;
  rl::QueuePtr fileQueue_;
  std::unique_ptr<FNCacheIndex> cacheIndex_;  // last: goes first, while the queue is still here
};
