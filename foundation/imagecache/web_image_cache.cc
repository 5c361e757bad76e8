/*
 * Two-level image cache: decoded images sit in a named memory cache, and encoded bytes sit in
 * files named by the MD5 hex of the key under a per-namespace caches folder. Stores, removals,
 * clears and disk queries hand their file work to one serial queue, so that work happens in call
 * order. A disk hit is decoded on that queue, put back in memory, and handed to the caller on the
 * main queue. The shared instance is created lazily under a mutex, and each instance hears memory
 * warnings and termination only through weak references.
 */
#include "foundation/imagecache/web_image_cache.h"

#include <mutex>

#include "foundation/imagecache/image_force_decode.h"
#include "foundation/imagecache/web_image_compat.h"
#include "platform/base/digest.h"
#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"

namespace {

std::mutex cacheMutex;
// Never destroyed: its destructor would run at exit after the notification
// centre and queues it talks to.
std::shared_ptr<WebImageCache>& sharedCacheSlot() {
  static auto* slot = new std::shared_ptr<WebImageCache>();
  return *slot;
}

// Gives 32 lowercase hex characters, two per digest byte with the high nibble first; for example,
// byte 0xa7 gives "a7".
std::string md5Name(const std::string& key) {
  // The key's bytes up to a terminating zero, as a C string would give them.
  std::string bytes = key.substr(0, key.find('\0'));
  base::Data digest = base::md5(bytes);
  static const char* hex = "0123456789abcdef";
  std::string name;
  for (std::uint8_t b : digest) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name;
}

// Caps sizes and counts at INT32_MAX for the 32-bit getters; for example, 3000000000 bytes is
// reported as 2147483647.
std::int32_t clamp32(std::uint64_t v) {
  return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

}  // namespace

std::shared_ptr<WebImageCache> WebImageCache::sharedImageCache() {
  std::lock_guard lock(cacheMutex);
  if (!sharedCacheSlot()) sharedCacheSlot() = initWithNamespace("default");
  return sharedCacheSlot();
}

void WebImageCache::resetSharedImageCache() {
  std::lock_guard lock(cacheMutex);
  // Later calls to sharedImageCache build a new instance, while holders of the old one keep it
  // alive.
  sharedCacheSlot() = nullptr;
}

WebImageCache::WebImageCache(const std::string& ns)
    : ioQueue_(rl::DispatchQueue::serial(kWebImageCacheIdentifier)) {
  // For example, namespace "default" gives the identifier plus ".default", used as both the memory
  // cache name and the folder name.
  std::string fullName = std::string(kWebImageCacheIdentifier) + "." + ns;
  memCache_.setName(fullName);
  diskCachePath_ = base::Sandbox::cachesDirectory() + "/" + fullName;
}

std::shared_ptr<WebImageCache> WebImageCache::initWithNamespace(const std::string& ns) {
  // The constructor is private, so make_shared cannot reach it. The cache must be owned by a
  // shared_ptr for shared_from_this in queryDiskCacheForKey.
  std::shared_ptr<WebImageCache> cache(new WebImageCache(ns));
  std::weak_ptr<WebImageCache> weak = cache;
  auto center = base::NotificationCenter::defaultCenter();
  // The observers capture only a weak pointer, so the centre never keeps the cache alive; the
  // destructor removes them by this pointer.
  center->addObserver(cache.get(), ui::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                      [weak](const base::Notification&) {
                        if (auto self = weak.lock()) self->clearMemory();
                      });
  center->addObserver(cache.get(), ui::kApplicationWillTerminateNotification, nullptr,
                      [weak](const base::Notification&) {
                        if (auto self = weak.lock()) self->cleanDisk();
                      });
  return cache;
}

WebImageCache::~WebImageCache() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

std::size_t WebImageCache::costForImage(const gfx::Image& image) {
  gfx::Size size = image.size();
  // For example, 100 x 50 points at scale 2 gives a cost of 10000; a zero or negative product
  // yields 0.
  float cost = static_cast<float>(size.width) * static_cast<float>(size.height) *
               static_cast<float>(image.scale());
  return cost > 0 ? static_cast<std::size_t>(cost) : 0;
}

std::string WebImageCache::cachePathForKey(const std::string& key) const {
  return diskCachePath_ + "/" + md5Name(key);
}

void WebImageCache::storeImage(const std::shared_ptr<gfx::Image>& image,
                               const std::optional<base::Data>& data, const std::string& key,
                               bool toDisk) {
  if (!image || key.empty()) return;
  // Memory is updated at once on the calling thread; only the disk write waits on the queue.
  memCache_.setObject(key, image, costForImage(*image));
  if (!toDisk) return;
  std::string dir = diskCachePath_;
  std::string path = cachePathForKey(key);
  // Captures copies of the folder and path rather than this, so the queued write does not touch
  // the cache object.
  ioQueue_->async([image, data, dir, path] {
    std::optional<base::Data> bytes = data;
    // Without the original bytes, the image is JPEG-encoded at full quality; if that fails,
    // nothing is written.
    if (!bytes) bytes = gfx::encodeJPEG(*image, 1.0);
    if (!bytes) return;
    if (!base::FileManager::fileExistsAtPath(dir))
      base::FileManager::createDirectoryAtPath(dir, true);
    // Atomic, so a reader on another cache object never sees half a file.
    base::FileManager::writeData(path, *bytes, true);
  });
}

std::shared_ptr<gfx::Image> WebImageCache::imageFromMemoryCacheForKey(const std::string& key) {
  return memCache_.objectForKey(key).value_or(nullptr);
}

void WebImageCache::queryDiskCacheForKey(const std::string& key, QueryCompletedBlock done) {
  if (!done) return;
  if (key.empty()) {
    done(nullptr, WebImageCacheTypeNone);
    return;
  }
  if (auto image = imageFromMemoryCacheForKey(key)) {
    done(image, WebImageCacheTypeMemory);
    return;
  }
  auto self = shared_from_this();
  std::string path = cachePathForKey(key);
  // Holds a shared pointer to itself so the memory cache it fills stays alive until the read ends.
  ioQueue_->async([self, key, path, done = std::move(done)] {
    std::shared_ptr<gfx::Image> image;
    if (auto bytes = base::FileManager::contentsAtPath(path)) {
      // Bytes from disk get the key's scale and are decoded here, off the main thread, before they
      // go into memory.
      image = decodedImageWithImage(WebImageFromDataScaledForKey(key, *bytes));
      if (image) self->memCache_.setObject(key, image, costForImage(*image));
    }
    // Reported as a disk answer whether or not a file or a decodable image was found; a miss gives
    // a null image.
    rl::mainQueue()->async([done, image] { done(image, WebImageCacheTypeDisk); });
  });
}

void WebImageCache::removeImageForKey(const std::string& key, bool fromDisk) {
  if (key.empty()) return;
  memCache_.removeObjectForKey(key);
  if (!fromDisk) return;
  std::string path = cachePathForKey(key);
  // Queued behind any pending write of the same key, so a store followed by a remove leaves no
  // file.
  ioQueue_->async([path] { base::FileManager::removeItemAtPath(path); });
}

void WebImageCache::clearMemory() { memCache_.removeAllObjects(); }

void WebImageCache::clearDisk() {
  std::string dir = diskCachePath_;
  ioQueue_->async([dir] {
    base::FileManager::removeItemAtPath(dir);
    base::FileManager::createDirectoryAtPath(dir, true);
  });
}

void WebImageCache::cleanDisk() {
  std::string dir = diskCachePath_;
  // Read now, so a later change to the age does not affect this clean.
  std::int32_t maxAge = maxCacheAge_;
  ioQueue_->async([dir, maxAge] {
    // With the default 604800 seconds, anything last modified a week or more ago is removed.
    double expiration = rl::now().timeIntervalSinceReferenceDate() - maxAge;
    auto paths = base::FileManager::subpathsOfDirectoryAtPath(dir);
    if (!paths) return;
    // Deepest first, so a folder's files are looked at before the folder.
    for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
      std::string path = dir + "/" + *it;
      auto attributes = base::FileManager::attributesOfItemAtPath(path);
      // Items that vanished or whose attributes cannot be read are skipped.
      if (!attributes) continue;
      if (attributes->modificationDate.timeIntervalSinceReferenceDate() <= expiration)
        base::FileManager::removeItemAtPath(path);
    }
  });
}

std::int32_t WebImageCache::getSize() const {
  std::uint64_t total = 0;
  // Runs on the caller's thread, not the queue, so it can miss writes or clears that are still
  // queued.
  auto paths = base::FileManager::subpathsOfDirectoryAtPath(diskCachePath_);
  if (!paths) return 0;
  for (const std::string& p : *paths) {
    auto attributes = base::FileManager::attributesOfItemAtPath(diskCachePath_ + "/" + p);
    if (attributes) total += attributes->size;
  }
  return clamp32(total);
}

std::int32_t WebImageCache::getDiskCount() const {
  auto paths = base::FileManager::subpathsOfDirectoryAtPath(diskCachePath_);
  return paths ? clamp32(paths->size()) : 0;
}
