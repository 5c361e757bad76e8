/*
 * Checks FNCacheIndex and FNDataDiskCache against the SQLite file they keep. A recording delegate
 * stands in for file storage, and a separate read-only SQLite connection inspects the cache_index
 * table. Index work is deferred, so each test calls drainForTesting() before reading the database
 * or the delegate. The tests cover replacement, least-recently-used trimming, literal fragment
 * removal, deferred access times, reopening, and refusal of pipes and links. They also cover the
 * memory and disk layers of the data cache, token digests in keys, and the permissions of its
 * folder and files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/file_manager.h"
#include "platform/base/write_failure.h"
#include "sdk/friendnet/cache_index.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "tests/kit/bounded_read.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;
using fntest::TestSession;

// Keeps the files in memory and remembers deletions.
class RecordingDelegate : public FNCacheIndexFileDelegate {
 public:
  // Only the size of each written file is kept, keyed by name, so tests can count live files
  // without holding their bytes.
  void cacheIndexWriteFileWithName(FNCacheIndex&, const std::string& name,
                                   const base::Data& data) override {
    std::lock_guard lock(mutex);
    files[name] = data.size();
  }
  // A deletion removes the live entry and appends the name, so tests can check both which files
  // went and in what order.
  void cacheIndexDeleteFileWithName(FNCacheIndex&, const std::string& name) override {
    std::lock_guard lock(mutex);
    files.erase(name);
    deleted.push_back(name);
  }
  // Both callbacks take this mutex, so the two containers are never changed by two calls at once.
  std::mutex mutex;
  std::map<std::string, std::size_t> files;
  std::vector<std::string> deleted;
};

struct Row {
  std::string uuid;
  double accessTime;
  int size;
};

// The rows of cache.db, read with a connection of our own.
std::map<std::string, Row> rows(const std::filesystem::path& folder) {
  // The result maps each key (column 1) to its uuid, access time and file size.
  std::map<std::string, Row> out;
  sqlite3* db = nullptr;
  std::string path = (folder / "cache.db").string();
  // Opening read-only fails when cache.db does not exist, which gives an empty map rather than
  // creating the file.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT uuid, key, access_time, file_size FROM cache_index", -1, &s,
                     nullptr);
  // If prepare fails, for example because the table is missing, s stays null and the loop is
  // skipped. sqlite3_finalize accepts null.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    out[reinterpret_cast<const char*>(sqlite3_column_text(s, 1))] =
        Row{reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_double(s, 2),
            sqlite3_column_int(s, 3)};
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

class CacheIndexTest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    // The index is built on the fixture's temporary folder. The delegate is attached before any
    // store, so every file write and delete is recorded.
    index_ = FNCacheIndex::initWithCacheFolder(dir().string());
    ASSERT_TRUE(index_);
    index_->setDelegate(&delegate_);
    index_->setDiskCapacity(FNDataDiskCache::kDiskCapacity);
  }
  void TearDown() override {
    // The index is destroyed before the base fixture tears down its folder.
    index_.reset();
    FNTest::TearDown();
  }
  kit::ManualClockScope clock_;
  RecordingDelegate delegate_;
  std::unique_ptr<FNCacheIndex> index_;
};

TEST_F(CacheIndexTest, FreshFolderAndMissingKeys) {
  index_->drainForTesting();
  EXPECT_EQ(index_->currentDiskUsage(), 0u);
  EXPECT_TRUE(rows(dir()).empty());
  // 500 is the default limit on in-memory entries.
  EXPECT_EQ(index_->entryCacheCountLimit(), 500u);
  EXPECT_EQ(index_->fileNameForKey("nope"), std::nullopt);
  index_->removeEntryForKey("nope");
  // Removing a missing key, or removing with no fragment over an empty index, must not delete
  // anything.
  index_->removeEntries(std::nullopt, true);
  index_->drainForTesting();
  EXPECT_TRUE(delegate_.deleted.empty());
}

TEST_F(CacheIndexTest, StoringAKeyAgainReplacesRowFileAndSize) {
  // Storing the same key again gives a new file name, deletes the old file and replaces the row.
  // Usage drops from 100 to 30, not 130.
  std::string first = index_->storeFileForKey("k", base::Data(100));
  std::string second = index_->storeFileForKey("k", base::Data(30));
  index_->drainForTesting();
  auto r = rows(dir());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r["k"].uuid, second);
  EXPECT_EQ(r["k"].size, 30);
  EXPECT_EQ(delegate_.deleted, std::vector<std::string>{first});
  EXPECT_EQ(index_->currentDiskUsage(), 30u);  // the replaced entry no longer counts
  EXPECT_EQ(index_->fileNameForKey("k"), second);
  // The file name is 36 characters long, the length of a textual UUID.
  EXPECT_EQ(first.size(), 36u);
}

TEST_F(CacheIndexTest, TrimsLeastRecentlyUsedToEightyPercent) {
  const std::size_t mib = 1048576;
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) {
    // Each store is one second later than the one before, so the least-recently-used order is key0
    // first through key10 last.
    clock_.advance(1);
    names.push_back(index_->storeFileForKey("key" + std::to_string(i), base::Data(mib)));
  }
  index_->drainForTesting();
  // The eleventh store pushes usage over capacity. Trimming then removes the three oldest entries,
  // in age order, and leaves 8 MiB.
  EXPECT_EQ(index_->currentDiskUsage(), 8u * mib);
  auto r = rows(dir());
  EXPECT_EQ(r.size(), 8u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(r.count("key" + std::to_string(i)));
    EXPECT_FALSE(index_->fileNameForKey("key" + std::to_string(i)));
  }
  EXPECT_EQ(delegate_.deleted, (std::vector<std::string>{names[0], names[1], names[2]}));
}

TEST_F(CacheIndexTest, SameAccessTimeCountsOnlyItselfAndOlder) {
  // The capacity is 100 bytes, so trimming aims for 80.
  index_->setDiskCapacity(100);
  index_->storeFileForKey("a", base::Data(40));  // all at one instant
  index_->storeFileForKey("b", base::Data(40));
  index_->storeFileForKey("c", base::Data(40));
  index_->drainForTesting();
  // Usage 120, excess over 80 is 40: each entry's running total is 40, so all go.
  EXPECT_TRUE(rows(dir()).empty());
  EXPECT_EQ(index_->currentDiskUsage(), 0u);
}

TEST_F(CacheIndexTest, RemovesByLiteralFragment) {
  index_->storeFileForKey("https://h/a?access_token=x", base::Data(1));
  index_->storeFileForKey("https://h/b", base::Data(2));
  index_->storeFileForKey("https://h/abc", base::Data(4));
  index_->storeFileForKey("https://h/a_c", base::Data(8));
  index_->drainForTesting();
  // The fragment is matched literally. "a_c" matches only the key that contains it, and "abc"
  // stays.
  index_->removeEntries(std::string("a_c"), false);
  index_->drainForTesting();
  auto r = rows(dir());
  EXPECT_TRUE(r.count("https://h/abc"));  // '_' is no wildcard
  EXPECT_FALSE(r.count("https://h/a_c"));
  // With true, the fragment selects what to keep: only the key containing "access_token" survives,
  // with its 1 byte.
  index_->removeEntries(std::string("access_token"), true);
  index_->drainForTesting();
  r = rows(dir());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r.count("https://h/a?access_token=x"));
  EXPECT_EQ(index_->currentDiskUsage(), 1u);
  EXPECT_EQ(delegate_.files.size(), 1u);
}

TEST_F(CacheIndexTest, AccessTimesReachTheDatabaseOnEviction) {
  index_->storeFileForKey("a", base::Data(1));
  index_->drainForTesting();
  double stored = rows(dir())["a"].accessTime;
  clock_.advance(60);
  // A lookup refreshes the access time only in memory; the database row still holds the stored
  // value.
  ASSERT_TRUE(index_->fileNameForKey("a"));
  index_->drainForTesting();
  EXPECT_EQ(rows(dir())["a"].accessTime, stored);  // deferred
  // With a limit of one in-memory entry, storing "b" pushes "a" out of memory. That writes its
  // refreshed time, 60 seconds later, to the row.
  index_->setEntryCacheCountLimit(1);
  index_->storeFileForKey("b", base::Data(1));  // evicts "a"
  index_->drainForTesting();
  EXPECT_DOUBLE_EQ(rows(dir())["a"].accessTime, stored + 60);
}

TEST_F(CacheIndexTest, UsageIsRecomputedWhenReopened) {
  index_->storeFileForKey("a", base::Data(10));
  index_->storeFileForKey("b", base::Data(20));
  // The first index is closed without a drain. The reopened index must find both rows and add
  // their sizes up again, 10 + 20 = 30.
  index_.reset();
  auto reopened = FNCacheIndex::initWithCacheFolder(dir().string());
  ASSERT_TRUE(reopened);
  reopened->drainForTesting();
  EXPECT_EQ(reopened->currentDiskUsage(), 30u);
  EXPECT_EQ(rows(dir()).size(), 2u);
}

TEST_F(CacheIndexTest, UnopenableFolderGivesNoIndex) {
  // A folder that does not exist gives no index. The open failure and the unexpected result code
  // are each logged exactly once.
  auto missing = FNCacheIndex::initWithCacheFolder((dir() / "no" / "such").string());
  EXPECT_FALSE(missing);
  EXPECT_EQ(logged("SQL Lite open/exec error."), 1);
  EXPECT_EQ(logged("FNCacheIndex: Expecting result 0, actual"), 1);
}

// Anything but a file where the index goes (a pipe, a link) gives no
// index, at once, and is named as a store that cannot be written; the link's
// target is not opened.
TEST_F(CacheIndexTest, AnIndexInThePlaceOfNoFileIsNamed) {
  // The fixture's own index holds one row. The final check shows the link case neither changed nor
  // replaced it.
  index_->storeFileForKey("k", base::Data(10));
  index_->drainForTesting();
  const auto own = dir() / "cache.db";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    std::string why;
  } cases[] = {
      {"pipe", [](auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a pipe"},
      {"link", [&](auto& at) { std::filesystem::create_symlink(own, at); },
       "it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir() / c.name;
    const auto at = folder / "cache.db";
    std::filesystem::create_directories(folder);
    c.plant(at);
    // Any earlier noted write failure is taken first, so the one read afterwards comes from this
    // open.
    base::takeWriteFailure();
    std::unique_ptr<FNCacheIndex> index;
    // Opening a FIFO for reading can block. kit::endsWithin bounds the call so a hang fails the
    // case instead of stalling the run.
    EXPECT_TRUE(kit::endsWithin(
        60, {at}, [&] { index = FNCacheIndex::initWithCacheFolder(folder.string()); }));
    EXPECT_FALSE(index);
    auto failed = base::takeWriteFailure();
    // The noted failure must name the store, its path and the reason in exactly this form.
    EXPECT_EQ(failed ? failed->what + " " + failed->path + ": " + failed->message : "nothing noted",
              "the store " + at.string() + ": " + c.why);
  }
  EXPECT_EQ(rows(dir()).size(), 1u);
}

class DataDiskCacheTest : public FNTest {
 protected:
  kit::ManualClockScope clock_;
  // Builds n bytes that all hold c, so contents from different writes can be told apart.
  static base::Data bytes(std::size_t n, char c) {
    return base::Data(n, static_cast<std::uint8_t>(c));
  }
};

TEST_F(DataDiskCacheTest, MemoryThenDisk) {
  FNDataDiskCache& cache = FNDataDiskCache::sharedCache();
  std::string folder = base::Sandbox::cachesDirectory() + "/DataDiskCache";
  EXPECT_EQ(cache.dataCachePath(), folder);
  // The cache folder is readable, writable and searchable by its owner only.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(cache.dataForURL("https://cdn/none"));
  cache.drainForTesting();
  // A miss creates no data file; the folder holds only the index database.
  EXPECT_EQ(*base::FileManager::contentsOfDirectoryAtPath(folder),
            std::vector<std::string>{"cache.db"});

  cache.setDataForURL(bytes(10, 'a'), "https://cdn/a");
  cache.drainForTesting();
  auto name = cache.cacheIndex()->fileNameForKey("https://cdn/a");
  ASSERT_TRUE(name);
  // The data file is deleted, yet the lookup still returns the bytes, so the read was served from
  // memory.
  std::filesystem::remove(folder + "/" + *name);
  EXPECT_EQ(cache.dataForURL("https://cdn/a"), bytes(10, 'a'));  // from memory

  // With a 100-byte memory budget, two 80-byte entries cannot both stay. Storing "c" drops "b"
  // from memory.
  cache.setCacheSizeMemory(100);
  cache.setDataForURL(bytes(80, 'b'), "https://cdn/b");
  cache.setDataForURL(bytes(80, 'c'), "https://cdn/c");  // pushes b out of memory
  cache.drainForTesting();
  EXPECT_EQ(cache.dataForURL("https://cdn/b"), bytes(80, 'b'));  // read back from its file
  auto bName = cache.cacheIndex()->fileNameForKey("https://cdn/b");
  // After "b" is read from its file it is held in memory again, so deleting the file does not
  // cause a miss.
  std::filesystem::remove(folder + "/" + *bName);
  EXPECT_EQ(cache.dataForURL("https://cdn/b"), bytes(80, 'b'));  // and kept in memory again
}

// An entry whose file is a pipe is a miss at once, not a wait; the data
// stored again comes back, and the pipe goes with the entry it replaced.
TEST_F(DataDiskCacheTest, AnEntryThatIsAPipeIsAMiss) {
  const auto folder = dir() / "cache";
  const std::string url = "https://cdn/pic.png";
  std::string name;
  {
    // The first cache is destroyed at the end of this block, so the second instance starts with no
    // copy in memory and must go to disk.
    FNDataDiskCache cache(folder.string());
    cache.setDataForURL(bytes(10, 'a'), url);
    cache.drainForTesting();
    name = cache.cacheIndex()->fileNameForKey(url).value_or("");
  }
  ASSERT_FALSE(name.empty());
  const auto pipe = folder / name;
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  FNDataDiskCache cache(folder.string());
  // found starts non-empty, so the later check proves the lookup really returned nothing.
  std::optional<base::Data> found = bytes(1, '?');
  EXPECT_TRUE(kit::endsWithin(60, {pipe}, [&] { found = cache.dataForURL(url); }));
  EXPECT_FALSE(found);
  cache.setDataForURL(bytes(10, 'b'), url);
  cache.drainForTesting();
  FNDataDiskCache again(folder.string());
  EXPECT_EQ(again.dataForURL(url), bytes(10, 'b'));
  // symlink_status looks at the directory entry itself and never opens the FIFO, which could
  // block.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe)));
}

TEST_F(DataDiskCacheTest, TokensAreIndexedByDigestAndPurgedPerSession) {
  FNDataDiskCache cache((dir() / "cache").string());
  cache.setDataForURL(bytes(1, 'x'), "https://cdn/pic.png");
  // Keys that carry an access token are stored with the token replaced by tokenDigest of it. No
  // row may hold the raw token.
  cache.setDataForURL(bytes(1, 'y'), "FNRequestCache://id/https://graph/me?access_token=MINE&x=1");
  cache.setDataForURL(bytes(1, 'z'), "FNRequestCache://id/https://graph/me?access_token=THEIRS");
  cache.drainForTesting();
  auto r = rows(dir() / "cache");
  ASSERT_EQ(r.size(), 3u);
  for (const auto& [key, row] : r) {
    EXPECT_EQ(key.find("MINE"), std::string::npos);
    EXPECT_EQ(key.find("THEIRS"), std::string::npos);
  }
  EXPECT_TRUE(r.count("FNRequestCache://id/https://graph/me?access_token=" +
                      FNDataDiskCache::tokenDigest("MINE") + "&x=1"));

  TestSession noToken(FNSessionState::Open, nullptr);
  // A session without a token still takes one of the three rows, leaving two.
  cache.removeDataForSession(&noToken);
  cache.drainForTesting();
  EXPECT_EQ(rows(dir() / "cache").size(), 2u);

  TestSession mine(FNSessionState::Open,
                   FNAccessTokenData::createTokenFromString("MINE", {}, {}, {}, {}));
  cache.removeDataForSession(&mine);
  // After the session holding "MINE" and a null session, only the row for "THEIRS" is left.
  cache.removeDataForSession(nullptr);
  cache.drainForTesting();
  r = rows(dir() / "cache");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r.begin()->first.find(FNDataDiskCache::tokenDigest("THEIRS")), std::string::npos);
  // Memory is not purged; the disk entry is.
  EXPECT_TRUE(cache.dataForURL("FNRequestCache://id/https://graph/me?access_token=MINE&x=1"));
}

TEST_F(DataDiskCacheTest, RemoveDataForUrl) {
  FNDataDiskCache cache((dir() / "cache").string());
  cache.setDataForURL(bytes(3, 'q'), "https://cdn/q");
  // The removal is deferred like any other index work, so it is checked only after the drain.
  cache.removeDataForUrl("https://cdn/q");
  cache.drainForTesting();
  EXPECT_FALSE(cache.dataForURL("https://cdn/q"));
  EXPECT_TRUE(rows(dir() / "cache").empty());
  // Only cache.db remains in the folder; the entry's data file has been deleted.
  EXPECT_EQ(base::FileManager::contentsOfDirectoryAtPath((dir() / "cache").string())->size(),
            1u);
}

TEST_F(DataDiskCacheTest, FilesAreTheUsersAloneWhateverTheUmask) {
  // The cache sets modes itself: the folder is 0700 and every file 0600, whether the umask is 0000
  // or 0022.
  for (unsigned mask : {0000u, 0022u}) {
    kit::UmaskScope umask(mask);
    std::string folder = base::Sandbox::cachesDirectory() + "/Own" + std::to_string(mask);
    {
      // The cache is closed at the end of the block, so every file exists before the modes are
      // read.
      FNDataDiskCache cache(folder);
      cache.setDataForURL(bytes(10, 'a'), "https://cdn/a");
      cache.drainForTesting();
    }
    EXPECT_EQ(kit::modeOf(folder), 0700) << mask;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(kit::modeOf(entry.path()), 0600) << entry.path() << " umask " << mask;
  }
}

}  // namespace
