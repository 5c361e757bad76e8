/*
 * Caches response bytes by URL in two layers. The first is an in-memory cache keyed by the raw URL
 * and limited by total byte cost. The second is files on disk whose names come from an
 * FNCacheIndex keyed by the URL with access tokens replaced by digests. This class is the index's
 * file delegate and performs its writes and deletions on a serial background file queue. A single
 * shared instance is created on first use. Its folder is restricted to the owner, and if the index
 * cannot be opened only the memory layer works.
 */
#include "sdk/friendnet/data_disk_cache.h"

#include <filesystem>
#include <mutex>

#include "platform/base/digest.h"
#include "platform/base/file_manager.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/utility.h"

namespace {

constexpr std::string_view kTokenParameter = "access_token=";

// Two lowercase hex digits per byte, high nibble first. Example: byte 0x3a becomes "3a".
std::string hex(const base::Data& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

struct Shared {
  std::mutex mutex;
  std::unique_ptr<FNDataDiskCache> cache;
};

// Never destroyed: closing the index at exit would log through tables that
// may already be gone.
Shared& shared() {
  static auto* s = new Shared();
  return *s;
}

}  // namespace

std::string FNDataDiskCache::tokenDigest(const std::string& accessToken) {
  return "sha256-" + hex(base::sha256(accessToken));
}

// Replaces each access_token value, which ends at '&', '#' or the end of the URL, with its digest.
// Example: "p?access_token=T&x=1" becomes "p?access_token=sha256-<hex of T's hash>&x=1". An empty
// value is left empty.
std::string FNDataDiskCache::indexKeyForURL(const std::string& url) {
  std::string key;
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = url.find(kTokenParameter, pos);
    if (found == std::string::npos) break;
    std::size_t start = found + kTokenParameter.size();
    std::size_t end = url.find_first_of("&#", start);
    if (end == std::string::npos) end = url.size();
    key.append(url, pos, start - pos);
    if (end > start) key += tokenDigest(url.substr(start, end - start));
    pos = end;
  }
  key.append(url, pos, std::string::npos);
  return key;
}

FNDataDiskCache& FNDataDiskCache::sharedCache() {
  // The mutex makes the lazy creation happen only once across threads.
  std::lock_guard lock(shared().mutex);
  if (!shared().cache) {
    std::string caches = base::Sandbox::cachesDirectory();
    shared().cache = std::make_unique<FNDataDiskCache>(caches + "/" + kFolderName);
  }
  return *shared().cache;
}

void FNDataDiskCache::resetSharedCacheForTesting() {
  std::unique_ptr<FNDataDiskCache> old;
  {
    std::lock_guard lock(shared().mutex);
    // Moved out under the lock and drained outside it; the old cache is destroyed when this scope
    // ends.
    old = std::move(shared().cache);
  }
  if (old) old->drainForTesting();
}

FNDataDiskCache::FNDataDiskCache(std::string folderPath)
    : dataCachePath_(std::move(folderPath)),
      fileQueue_(rl::DispatchQueue::serial("File Cache Queue",
                                           rl::DispatchQueue::global(rl::Priority::Background))) {
  base::FileManager::createDirectoryAtPath(dataCachePath_, true);
  // Answers may hold private data: only the owner may list or read them.
  std::error_code ignored;
  std::filesystem::permissions(dataCachePath_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  // Null when the database cannot be opened. Every disk path below checks for that.
  cacheIndex_ = FNCacheIndex::initWithCacheFolder(dataCachePath_);
  if (cacheIndex_) {
    cacheIndex_->setDiskCapacity(kDiskCapacity);
    cacheIndex_->setDelegate(this);
  }
  // The cost is each item's byte size, as passed where items are set.
  inMemoryCache_.setTotalCostLimit(kMemoryCapacity);
}

FNDataDiskCache::~FNDataDiskCache() {
  // Lets queued database work finish before the index goes. Then the file queue is drained, so
  // pending writes and deletions complete.
  if (cacheIndex_) cacheIndex_->drainForTesting();
  cacheIndex_.reset();
  fileQueue_->sync([] {});
}

std::optional<base::Data> FNDataDiskCache::dataForURL(const std::string& url) {
  std::optional<base::Data> found;
  try {
    // A memory hit still looks up the index below, so that the access is recorded on disk as well.
    if (auto inMemory = inMemoryCache_.objectForKey(url)) found = **inMemory;
    std::optional<std::string> name;
    if (cacheIndex_) name = cacheIndex_->fileNameForKey(indexKeyForURL(url));
    // The disk file is read only on a memory miss. A readable file is then put into the memory
    // cache.
    if (!found && name) {
      std::string path = dataCachePath_ + "/" + *name;
      if (base::FileManager::fileExistsAtPath(path)) {
        if (auto bytes = base::FileManager::contentsAtPath(path)) {
          auto shared = std::make_shared<const base::Data>(std::move(*bytes));
          inMemoryCache_.setObject(url, shared, shared->size());
          found = *shared;
        }
      }
    }
  } catch (const std::exception& e) {
    FNLogger::consoleLog(std::string("FNDiskCache error: ") + e.what());
  }
  return found;
}

void FNDataDiskCache::setDataForURL(const base::Data& data, const std::string& url) {
  try {
    // The index picks the file name and asks this class to write the file.
    if (cacheIndex_) cacheIndex_->storeFileForKey(indexKeyForURL(url), data);
    inMemoryCache_.setObject(url, std::make_shared<const base::Data>(data), data.size());
  } catch (const std::exception& e) {
    FNLogger::consoleLog(std::string("FNDiskCache error: ") + e.what());
  }
}

void FNDataDiskCache::removeDataForUrl(const std::string& url) {
  try {
    inMemoryCache_.removeObjectForKey(url);
    if (cacheIndex_) cacheIndex_->removeEntryForKey(indexKeyForURL(url));
  } catch (const std::exception& e) {
    FNLogger::consoleLog(std::string("FNDiskCache error: ") + e.what());
  }
}

// First removes every entry whose key lacks "access_token". Then it removes the entries carrying
// this session's token digest, in raw and percent-encoded form; the second pass is skipped when
// both digests are equal. A session without a token stops after the first step.
void FNDataDiskCache::removeDataForSession(const FNSession* session) {
  if (!session || !cacheIndex_) return;
  cacheIndex_->removeEntries(std::string("access_token"), true);
  auto token = session->accessToken();
  if (!token || token->empty()) return;
  std::string digest = tokenDigest(*token);
  cacheIndex_->removeEntries(digest, false);
  // Tokens travel percent-encoded in URLs.
  std::string encodedDigest = tokenDigest(FNUtility::stringByURLEncodingString(*token));
  if (encodedDigest != digest) cacheIndex_->removeEntries(encodedDigest, false);
}

void FNDataDiskCache::cacheIndexWriteFileWithName(FNCacheIndex&, const std::string& name,
                                                  const base::Data& data) {
  std::string path = dataCachePath_ + "/" + name;
  // The data is captured by value, so the write does not depend on the caller's buffer.
  fileQueue_->async([path, data] { base::FileManager::writeData(path, data, true); });
}

void FNDataDiskCache::cacheIndexDeleteFileWithName(FNCacheIndex&, const std::string& name) {
  std::string path = dataCachePath_ + "/" + name;
  fileQueue_->async([path] { base::FileManager::removeItemAtPath(path); });
}

// Index work can queue file deletions, so the file queue is drained after the index queue. A
// second round covers work queued during the first.
void FNDataDiskCache::drainForTesting() {
  if (cacheIndex_) cacheIndex_->drainForTesting();
  fileQueue_->sync([] {});
  if (cacheIndex_) cacheIndex_->drainForTesting();
  fileQueue_->sync([] {});
}
