#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/memory_cache.h"
#include "platform/base/value.h"
#include "platform/runloop/dispatch_queue.h"

struct sqlite3;
struct sqlite3_stmt;

// One entry of the cache index. Its access time and dirty mark are read on
// the database queue while the owner's thread registers accesses.
class FNCacheEntityInfo {
 public:
  FNCacheEntityInfo(std::string key, std::string uuid, double accessTime, std::uint32_t fileSize);

  const std::string& key() const { return key_; }
  const std::string& uuid() const { return uuid_; }
  double accessTime() const { return accessTime_.load(); }
  std::uint32_t fileSize() const { return fileSize_; }
  // The in-memory access time is newer than the database row.
  bool isDirty() const { return dirty_.load(); }
  void setDirty(bool dirty) { dirty_.store(dirty); }
  // Now (seconds since 2001), and dirty.
  void registerAccess();

 private:
  std::string key_;
  std::string uuid_;
  std::atomic<double> accessTime_;
  std::uint32_t fileSize_;
  std::atomic<bool> dirty_{false};
};

class FNCacheIndex;

// Writes and deletes the files the index names. Called on the owner's
// thread (writes) and on the database queue (deletions).
class FNCacheIndexFileDelegate {
 public:
  virtual ~FNCacheIndexFileDelegate() = default;
  virtual void cacheIndexWriteFileWithName(FNCacheIndex& index, const std::string& name,
                                           const base::Data& data) = 0;
  virtual void cacheIndexDeleteFileWithName(FNCacheIndex& index, const std::string& name) = 0;
};

// The bookkeeping half of the disk cache: cache key -> file name, with each
// entry's size and last access in "cache.db" (SQLite), keeping the total
// size under the capacity by dropping the least recently used entries.
// Public operations are called from one owner thread (never from the
// database queue, since some wait on it).
class FNCacheIndex {
 public:
  static constexpr const char* kDatabaseFileName = "cache.db";
  static constexpr std::size_t kDefaultEntryCacheCountLimit = 500;

  // Opens or creates the database in the folder; null when that fails.
  static std::unique_ptr<FNCacheIndex> initWithCacheFolder(const std::string& folderPath);
  ~FNCacheIndex();
  FNCacheIndex(const FNCacheIndex&) = delete;
  FNCacheIndex& operator=(const FNCacheIndex&) = delete;

  // The entry's file name (registering an access), or nullopt.
  std::optional<std::string> fileNameForKey(const std::string& key);
  // Indexes new data under the key and has its file written; the new file name.
  std::string storeFileForKey(const std::string& key, const base::Data& data);
  void removeEntryForKey(const std::string& key);
  // Every entry whose key holds (or, excluding, lacks) the fragment, taken
  // literally. Nothing for no fragment.
  void removeEntries(const std::optional<std::string>& fragment, bool excludingFragment);

  // Not retained.
  FNCacheIndexFileDelegate* delegate() const { return delegate_.load(); }
  void setDelegate(FNCacheIndexFileDelegate* delegate) { delegate_.store(delegate); }
  std::size_t entryCacheCountLimit() const { return cachedEntries_.countLimit(); }
  void setEntryCacheCountLimit(std::size_t limit) { cachedEntries_.setCountLimit(limit); }
  std::uint32_t currentDiskUsage() const { return currentDiskUsage_.load(); }
  std::uint32_t diskCapacity() const { return diskCapacity_.load(); }
  void setDiskCapacity(std::uint32_t capacity) { diskCapacity_.store(capacity); }
  const rl::QueuePtr& databaseQueue() const { return databaseQueue_; }

  // Waits for the queued database work (tests).
  void drainForTesting();

 private:
  using Entry = std::shared_ptr<FNCacheEntityInfo>;
  FNCacheIndex();

  Entry findEntryForKey(const std::string& key);
  void evicted(const Entry& entry);
  void removeEntryFromCache(const Entry& entry);

  // Database queue only.
  bool openDatabase(const std::string& path);
  void closeDatabase();
  bool check(int expected, int actual);
  sqlite3_stmt* held(sqlite3_stmt** slot, const char* sql);
  Entry selectByKey(const std::string& key);
  // Writes the entry; the size of the row it replaced, if any.
  std::optional<std::uint32_t> writeEntryInDatabase(const Entry& entry);
  void deleteRowForKey(const std::string& key);
  void fetchDiskUsage();
  void trimIfNeeded();
  void assertOnDatabaseQueue() const;

  std::atomic<FNCacheIndexFileDelegate*> delegate_{nullptr};
  base::MemoryCache<std::string, Entry> cachedEntries_;
  std::atomic<std::uint32_t> currentDiskUsage_{0};
  std::atomic<std::uint32_t> diskCapacity_{0};
  rl::QueuePtr databaseQueue_;

  sqlite3* database_ = nullptr;
  sqlite3_stmt* insertStatement_ = nullptr;
  sqlite3_stmt* updateStatement_ = nullptr;
  sqlite3_stmt* selectByKeyStatement_ = nullptr;
  sqlite3_stmt* selectByKeyFragmentStatement_ = nullptr;
  sqlite3_stmt* selectExcludingKeyFragmentStatement_ = nullptr;
  sqlite3_stmt* removeByKeyStatement_ = nullptr;
  sqlite3_stmt* trimStatement_ = nullptr;
};
