/*
 * Tests the web image cache: the scale rule read from the end of a key, the shared instance's
 * names and paths, how stores reach memory and disk, and how lookups answer. A memory hit answers
 * at once, while a disk hit comes later on the main loop. Other tests cover entries that are not
 * regular files, removal, and cleaning by age. Each fixture test runs in its own sandbox with the
 * shared manager and cache reset. Disk work goes through the cache's io queue, so tests call drain
 * before looking at files.
 */
#include "foundation/imagecache/web_image_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "foundation/imagecache/web_image_compat.h"
#include "platform/base/digest.h"
#include "platform/base/file_manager.h"
#include "platform/ui/application.h"
#include "tests/foundation_imagecache/image_fixture.h"
#include "tests/kit/bounded_read.h"
#include "tests/kit/files.h"
#include "tests/kit/manual_clock.h"

namespace {

using imagetest::SandboxTest;

// A key gets scale 2 only when it ends in @2x plus an extension. A query after it, nothing before
// @2x, or the six-letter extension give 1. The 4-pixel-wide image then reports width 4 / scale: 2
// for @2x keys, 4 otherwise.
TEST(WebImageScaleRule, ScaleComesFromTheKeysEnd) {
  struct Case {
    const char* key;
    double scale;
  } cases[] = {
      {"a@2x.png", 2}, {"http://h/pic@2x.jpeg", 2}, {"a@2x.png?x=1", 1},
      {"@2x.png", 1},  {"http://h/pic.png", 1},     {"@2x.abcdef", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(WebImageScaleForKey(c.key), c.scale);
    auto image = WebImageFromDataScaledForKey(c.key, imagetest::solid(4, 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), c.scale);
    EXPECT_EQ(image->size().width, 4 / c.scale);
  }
  // Bytes that don't decode and a null image both give no image.
  EXPECT_FALSE(WebImageFromDataScaledForKey("a.png", base::Data{1, 2, 3}));
  EXPECT_FALSE(WebImageFromDataScaledForKey("a.png", std::shared_ptr<gfx::Image>()));
}

using WebImageCacheTest = SandboxTest;

TEST_F(WebImageCacheTest, LayoutAndNames) {
  auto cache = WebImageCache::sharedImageCache();
  EXPECT_EQ(cache, WebImageCache::sharedImageCache());
  std::string name = std::string(kWebImageCacheIdentifier) + ".default";
  EXPECT_EQ(cache->memoryCacheName(), name);
  EXPECT_EQ(cache->diskCachePath(), base::Sandbox::cachesDirectory() + "/" + name);
  // 604800 seconds is the age bound that the cleaning test places files around.
  EXPECT_EQ(cache->maxCacheAge(), 604800);
  // The MD5 of the key as 32 lower-case hex digits, no extension.
  EXPECT_EQ(cache->cachePathForKey("abc"),
            cache->diskCachePath() + "/900150983cd24fb0d6963f7d28e17f72");
  // Made lazily, by the first store.
  EXPECT_FALSE(base::FileManager::fileExistsAtPath(cache->diskCachePath()));
}

// With data and true, the downloaded bytes are written unchanged; without data, the image is
// encoded as JPEG. The null image and the empty key store nothing, which leaves two files, two
// memory entries and a size equal to the two files' byte sum.
TEST_F(WebImageCacheTest, StoredBytesStayAsDownloadedElseJPEG) {
  auto cache = WebImageCache::initWithNamespace("test");
  std::string pngBytes = imagetest::png(3, 3);
  base::Data data(pngBytes.begin(), pngBytes.end());
  cache->storeImage(imagetest::solid(3, 3), data, "with-data", true);
  cache->storeImage(imagetest::solid(3, 3), "without-data");
  cache->storeImage(nullptr, "nothing");
  cache->storeImage(imagetest::solid(3, 3), "");
  drain(cache);
  auto kept = base::FileManager::contentsAtPath(cache->cachePathForKey("with-data"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, data);
  auto jpeg = base::FileManager::contentsAtPath(cache->cachePathForKey("without-data"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(gfx::sniffImageFormat(*jpeg), gfx::ImageFormat::JPEG);
  EXPECT_EQ(cache->getDiskCount(), 2);
  EXPECT_EQ(cache->getSize(), static_cast<std::int32_t>(kept->size() + jpeg->size()));
  EXPECT_EQ(cache->memoryCount(), 2u);
}

// A memory hit calls the block before queryDiskCacheForKey returns; an empty key answers at once
// with no image and type None.
TEST_F(WebImageCacheTest, MemoryHitIsSynchronousDiskHitComesOnMainLater) {
  auto cache = WebImageCache::initWithNamespace("test");
  auto image = imagetest::solid(5, 5);
  cache->storeImage(image, "k");
  drain(cache);

  std::shared_ptr<gfx::Image> got;
  int type = -1;
  cache->queryDiskCacheForKey("k", [&](auto i, WebImageCacheType t) {
    got = i;
    type = t;
  });
  EXPECT_EQ(got, image);
  EXPECT_EQ(type, WebImageCacheTypeMemory);

  cache->queryDiskCacheForKey("", [&](auto i, WebImageCacheType t) {
    got = i;
    type = t;
  });
  EXPECT_FALSE(got);
  EXPECT_EQ(type, WebImageCacheTypeNone);

  cache->clearMemory();
  type = -1;
  bool onMain = false;
  cache->queryDiskCacheForKey("k", [&](auto i, WebImageCacheType t) {
    got = i;
    type = t;
    onMain = base::isMainThread();
  });
  // Once memory is cleared, nothing has answered by the time the call returns. The disk read runs
  // on the io queue and the block is called on the main thread.
  EXPECT_EQ(type, -1);
  rl::RunLoop::main().runUntil([&] { return type != -1; });
  EXPECT_EQ(type, WebImageCacheTypeDisk);
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->pixelWidth(), 5);
  // The disk hit is now in memory.
  EXPECT_TRUE(cache->imageFromMemoryCacheForKey("k"));
}

// An entry on disk that is no file (a pipe, a link) is a miss at once:
// never waited on, never followed. The image fetched again takes its place.
TEST_F(WebImageCacheTest, AnEntryThatIsNoFileIsAMissAndTheNextStoreReplacesIt) {
  namespace fs = std::filesystem;
  auto cache = WebImageCache::initWithNamespace("test");
  // A pipe and a symlink are put at the paths two keys map to; the link points to a valid PNG
  // outside the cache.
  const fs::path outside = sandbox_->dir() / "outside.png";
  const std::string picture = imagetest::png(2, 2);
  std::ofstream(outside, std::ios::binary) << picture;
  const fs::path pipe = cache->cachePathForKey("pipe");
  const fs::path link = cache->cachePathForKey("link");
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(outside, link);

  std::map<std::string, std::shared_ptr<gfx::Image>> got;
  for (const char* key : {"pipe", "link"})
    cache->queryDiskCacheForKey(key,
                                [&got, key](auto image, WebImageCacheType) { got[key] = image; });
  // The io queue must empty within the bound. A cache that opened the pipe would wait there for a
  // writer.
  EXPECT_TRUE(kit::endsWithin(60, {pipe}, [&] { cache->ioQueue()->sync([] {}); }));
  rl::RunLoop::main().runUntil([&] { return got.size() == 2; });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got["pipe"]);
  // Even the link, whose target is a readable image, is a miss, so the link is not followed.
  EXPECT_FALSE(got["link"]);

  // Storing over those keys replaces the pipe and the link with regular files. symlink_status
  // checks the entry itself, and the unchanged outside file shows the write did not go through the
  // link.
  for (const char* key : {"pipe", "link"}) cache->storeImage(imagetest::solid(3, 3), key);
  drain(cache);
  cache->clearMemory();
  got.clear();
  for (const char* key : {"pipe", "link"})
    cache->queryDiskCacheForKey(key,
                                [&got, key](auto image, WebImageCacheType) { got[key] = image; });
  rl::RunLoop::main().runUntil([&] { return got.size() == 2; });
  for (const char* key : {"pipe", "link"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache->cachePathForKey(key))));
    ASSERT_TRUE(got[key]);
    EXPECT_EQ(got[key]->pixelWidth(), 3);
  }
  EXPECT_EQ(kit::readFile(outside), picture);
}

// A memory-only store followed by a memory warning leaves nothing. The disk query still answers on
// the main loop, with no image and type Disk.
TEST_F(WebImageCacheTest, MemoryOnlyStoreAfterClearAnswersNothingFromDisk) {
  auto cache = WebImageCache::initWithNamespace("test");
  cache->storeImage(imagetest::solid(2, 2), "mem", false);
  ui::Application::sharedApplication()->receiveMemoryWarning();
  EXPECT_FALSE(cache->imageFromMemoryCacheForKey("mem"));
  bool called = false;
  cache->queryDiskCacheForKey("mem", [&](auto i, WebImageCacheType t) {
    called = true;
    EXPECT_FALSE(i);
    EXPECT_EQ(t, WebImageCacheTypeDisk);
  });
  rl::RunLoop::main().runUntil([&] { return called; });
  EXPECT_TRUE(called);
}

// removeImageForKey deletes the file unless passed false, which drops only the memory entry.
// clearDisk empties the directory but keeps it.
TEST_F(WebImageCacheTest, RemoveAndClear) {
  auto cache = WebImageCache::initWithNamespace("test");
  cache->storeImage(imagetest::solid(2, 2), "a");
  cache->storeImage(imagetest::solid(2, 2), "b");
  cache->removeImageForKey("a");
  drain(cache);
  EXPECT_FALSE(cache->imageFromMemoryCacheForKey("a"));
  EXPECT_FALSE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("a")));
  EXPECT_TRUE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("b")));
  cache->removeImageForKey("b", false);
  drain(cache);
  EXPECT_TRUE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("b")));
  cache->clearDisk();
  drain(cache);
  EXPECT_EQ(cache->getDiskCount(), 0);
  EXPECT_TRUE(base::FileManager::fileExistsAtPath(cache->diskCachePath()));
}

// File times are set relative to the manual clock: one minute past the age, exactly at it, and one
// second short. Termination triggers cleaning, which removes files at the age as well as those
// beyond it.
TEST_F(WebImageCacheTest, CleanDiskRemovesFilesAtOrBeyondTheAgeOnTermination) {
  kit::ManualClockScope clock;
  auto cache = WebImageCache::initWithNamespace("test");
  for (const char* key : {"old", "exact", "fresh"}) cache->storeImage(imagetest::solid(2, 2), key);
  drain(cache);
  double now = clock.now().timeIntervalSince1970();
  auto touch = [&](const char* key, double age) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - age);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, cache->cachePathForKey(key).c_str(), times, 0), 0);
  };
  touch("old", 604800 + 60);
  touch("exact", 604800);
  touch("fresh", 604800 - 1);
  ui::Application::sharedApplication()->terminate();
  drain(cache);
  EXPECT_FALSE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("old")));
  EXPECT_FALSE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("exact")));
  EXPECT_TRUE(base::FileManager::fileExistsAtPath(cache->cachePathForKey("fresh")));

  // A day later on the clock the last one expires too.
  clock.advance(24 * 3600);
  // After a day on the clock the last file is past the age too, and a direct cleanDisk removes it.
  cache->cleanDisk();
  drain(cache);
  EXPECT_EQ(cache->getDiskCount(), 0);
}

}  // namespace
