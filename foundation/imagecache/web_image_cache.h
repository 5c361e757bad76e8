#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/memory_cache.h"
#include "platform/base/value.h"
#include "platform/gfx/image.h"
#include "platform/runloop/dispatch_queue.h"

// Where a query found its answer.
enum WebImageCacheType : int {
  WebImageCacheTypeNone = 0,  // no key was given
  WebImageCacheTypeDisk = 1,  // the disk was asked, found or not
  WebImageCacheTypeMemory = 2,
};

// The reverse-domain name of the cache: its queue label, and with "." and
// the namespace, its memory cache's and disk folder's name.
inline constexpr const char* kWebImageCacheIdentifier = "org.kvt.foundation.WebImageCache";

// Images loaded from URLs, by key: decoded in memory, and their downloaded
// bytes on disk under Caches (file name: MD5 of the key) for a week. Any
// thread; every disk access but getSize/getDiskCount runs in order on the
// serial input/output queue; disk answers arrive on the main queue.
class WebImageCache : public std::enable_shared_from_this<WebImageCache> {
 public:
  using QueryCompletedBlock = std::function<void(std::shared_ptr<gfx::Image>, WebImageCacheType)>;

  // The process-wide cache (namespace "default"); reset by tests.
  static std::shared_ptr<WebImageCache> sharedImageCache();
  static void resetSharedImageCache();

  // A cache for the namespace; it clears its memory on memory warnings and
  // cleans its disk when the application terminates.
  static std::shared_ptr<WebImageCache> initWithNamespace(const std::string& ns = "default");
  ~WebImageCache();
  WebImageCache(const WebImageCache&) = delete;
  WebImageCache& operator=(const WebImageCache&) = delete;

  // Keeps the image in memory and, with `toDisk`, its bytes (or, without
  // bytes, its JPEG encoding) in the key's file. Null image or empty key:
  // nothing.
  void storeImage(const std::shared_ptr<gfx::Image>& image, const std::optional<base::Data>& data,
                  const std::string& key, bool toDisk);
  void storeImage(const std::shared_ptr<gfx::Image>& image, const std::string& key) {
    storeImage(image, std::nullopt, key, true);
  }
  void storeImage(const std::shared_ptr<gfx::Image>& image, const std::string& key, bool toDisk) {
    storeImage(image, std::nullopt, key, toDisk);
  }

  std::shared_ptr<gfx::Image> imageFromMemoryCacheForKey(const std::string& key);
  // A memory hit, or an empty key, answers before this returns, on the
  // calling thread; otherwise the disk is read on the input/output queue
  // and the answer comes on the main queue.
  void queryDiskCacheForKey(const std::string& key, QueryCompletedBlock done);

  void removeImageForKey(const std::string& key, bool fromDisk = true);
  void clearMemory();
  void clearDisk();
  // Removes files modified at or before now minus maxCacheAge.
  void cleanDisk();
  // Total bytes and number of entries under the folder; synchronous.
  std::int32_t getSize() const;
  std::int32_t getDiskCount() const;
  std::string cachePathForKey(const std::string& key) const;

  const std::string& diskCachePath() const { return diskCachePath_; }
  const rl::QueuePtr& ioQueue() const { return ioQueue_; }
  std::int32_t maxCacheAge() const { return maxCacheAge_; }
  void setMaxCacheAge(std::int32_t seconds) { maxCacheAge_ = seconds; }
  std::size_t memoryCount() const { return memCache_.count(); }
  std::string memoryCacheName() const { return memCache_.name(); }

  // Memory cost of an image: points wide x points high x scale.
  static std::size_t costForImage(const gfx::Image& image);

 private:
  explicit WebImageCache(const std::string& ns);

  rl::QueuePtr ioQueue_;
  base::MemoryCache<std::string, std::shared_ptr<gfx::Image>> memCache_;
  std::string diskCachePath_;
  std::atomic<std::int32_t> maxCacheAge_{604800};
};
