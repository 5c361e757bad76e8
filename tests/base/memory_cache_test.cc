/*
 * Tests MemoryCache eviction. When the count limit or the total cost limit is exceeded, entries
 * leave in least recently used order. Each removal, whether by a limit or by an explicit call,
 * passes the key and value to the eviction callback. Replacing a value under an existing key is
 * not an eviction. The last test checks that the limits and the eviction count stay consistent
 * under four threads at once.
 */
#include "platform/base/memory_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

using Cache = MemoryCache<std::string, int>;

// Collects evicted keys in callback order. The callback captures this, so the Recorder must
// outlive any eviction the cache reports.
struct Recorder {
  std::vector<std::string> evicted;
  void attach(Cache& c) {
    c.setEvictionCallback([this](const std::string& k, const int&) { evicted.push_back(k); });
  }
};

TEST(MemoryCacheTest, CountLimitEvictsLeastRecentlyUsed) {
  Cache cache;
  Recorder r;
  r.attach(cache);
  cache.setCountLimit(2);
  cache.setObject("a", 1);
  cache.setObject("b", 2);
  ASSERT_EQ(cache.objectForKey("a"), 1);  // a is now the most recent
  // The read on the line before makes b the least recent of the two, so adding c past the limit of
  // two evicts b.
  cache.setObject("c", 3);
  EXPECT_EQ(r.evicted, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(cache.objectForKey("b").has_value());
  EXPECT_EQ(cache.objectForKey("a"), 1);
  EXPECT_EQ(cache.count(), 2u);
  // Replacing keeps one entry and tells nobody.
  cache.setObject("c", 30);
  EXPECT_EQ(cache.objectForKey("c"), 30);
  EXPECT_EQ(r.evicted.size(), 1u);
  // Lowering the limit trims at once.
  cache.setCountLimit(1);
  // c was written after a was read, so a is now the older entry and goes when the limit drops to
  // one.
  EXPECT_EQ(r.evicted, (std::vector<std::string>{"b", "a"}));
}

TEST(MemoryCacheTest, CostLimit) {
  Cache cache;
  Recorder r;
  r.attach(cache);
  cache.setTotalCostLimit(100);
  cache.setObject("a", 1, 40);
  cache.setObject("b", 2, 40);
  cache.setObject("c", 3, 40);  // 120 > 100: a goes
  EXPECT_EQ(r.evicted, (std::vector<std::string>{"a"}));
  EXPECT_EQ(cache.totalCost(), 80u);
  // Replacing b swaps its cost of 40 for 10: 80 - 40 + 10 = 50.
  cache.setObject("b", 20, 10);  // replacement changes the cost
  EXPECT_EQ(cache.totalCost(), 50u);
  // 50 + 101 = 151, so c (40, the oldest) goes, then b (10). At 101 the new entry alone still
  // exceeds 100, so it is evicted too, leaving a cost of 0.
  cache.setObject("huge", 4, 101);  // alone over the limit: not kept
  EXPECT_FALSE(cache.objectForKey("huge").has_value());
  EXPECT_EQ(r.evicted, (std::vector<std::string>{"a", "c", "b", "huge"}));
  EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(MemoryCacheTest, RemovalTellsTheCallbackWhichMayReenter) {
  Cache cache;
  std::vector<std::string> evicted;
  cache.setEvictionCallback([&](const std::string& k, const int& v) {
    evicted.push_back(k + "=" + std::to_string(v));
    // The callback runs outside the lock and may use the cache.
    if (k == "a") cache.setObject("from-callback", 9);
  });
  cache.setObject("a", 1);
  cache.setObject("b", 2);
  cache.removeObjectForKey("a");
  // Removing a missing key calls nothing. removeAllObjects below reports each remaining entry, b
  // before from-callback.
  cache.removeObjectForKey("missing");
  EXPECT_EQ(cache.objectForKey("from-callback"), 9);
  cache.removeAllObjects();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(evicted, (std::vector<std::string>{"a=1", "b=2", "from-callback=9"}));
}

TEST(MemoryCacheTest, LimitsHoldUnderConcurrentUse) {
  MemoryCache<int, int> cache;
  cache.setCountLimit(50);
  cache.setTotalCostLimit(400);
  std::atomic<int> evictions{0};
  cache.setEvictionCallback([&](const int&, const int&) { ++evictions; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        cache.setObject(t * 1000 + i, i, static_cast<std::size_t>(i % 10));
        // Reading an earlier key of the same thread changes the recency order while writes go on.
        cache.objectForKey(t * 1000 + i / 2);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.count(), 50u);
  EXPECT_LE(cache.totalCost(), 400u);
  // Keys t*1000+i are unique across threads because i stays below 1000. So 2000 entries go in, and
  // each one was either evicted or is still cached.
  EXPECT_EQ(static_cast<std::size_t>(evictions.load()) + cache.count(), 2000u);
}

}  // namespace
}  // namespace base
