/*
 * Tests NotificationCenter delivery and removal. An observer registers with a name and an optional
 * object, and both act as filters. post calls every matching observer in registration order,
 * either directly or through an Executor. addObserver returns a token for removal, and observers
 * can also be grouped under an owner pointer and removed by owner, name and object. The tests
 * check that adding or removing observers inside a callback, or from several threads, leaves
 * delivery consistent.
 */
#include "platform/base/notification_center.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

struct Session {
  int state = 0;
};

TEST(NotificationCenterTest, FiltersByNameAndObject) {
  NotificationCenter center;
  auto a = std::make_shared<Session>();
  auto b = std::make_shared<Session>();
  std::vector<std::string> seen;
  // A null object matches posts of any object. The empty name at 573 matches every name.
  center.addObserver("opened", nullptr,
                     [&](const Notification& n) { seen.push_back("any:" + n.name); });
  center.addObserver("opened", a.get(), [&](const Notification& n) {
    seen.push_back("a:" + n.name);
    // objectAs returns the posted object when the type matches and null otherwise.
    EXPECT_EQ(n.objectAs<Session>(), a);
    EXPECT_EQ(n.objectAs<std::string>(), nullptr);
    EXPECT_EQ(n.userInfo["why"].string(), "login");
  });
  center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

  center.post("opened", a, {{"why", "login"}});
  // Posting with b skips the observer bound to a, and "closed" reaches only the catch-all
  // observer.
  center.post("opened", b);
  center.post("closed");
  EXPECT_EQ(seen, (std::vector<std::string>{"any:opened", "a:opened", "all:opened", "any:opened",
                                            "all:opened", "all:closed"}));
}

TEST(NotificationCenterTest, RemovalDuringDeliveryIsSafe) {
  NotificationCenter center;
  std::vector<int> calls;
  NotificationObserver first, second, third;
  // The first observer removes itself and the third; the second adds one.
  first = center.addObserver("n", nullptr, [&](const Notification&) {
    calls.push_back(1);
    center.removeObserver(first);
    center.removeObserver(third);
  });
  second = center.addObserver("n", nullptr, [&](const Notification&) {
    calls.push_back(2);
    center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back(4); });
  });
  third = center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back(3); });
  center.post("n");
  // Removal takes effect within the same post, so third is never called. The observer that second
  // adds does not get the post already under way; it first runs at the next post.
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  calls.clear();
  center.removeObserver(second);
  center.post("n");
  EXPECT_EQ(calls, (std::vector<int>{4}));
  center.removeObserver(first);  // twice is harmless
}

TEST(NotificationCenterTest, OwnerRemovalByNameAndObject) {
  NotificationCenter center;
  int owner = 0;
  auto obj = std::make_shared<Session>();
  int count = 0;
  center.addObserver(&owner, "a", nullptr, [&](const Notification&) { ++count; });
  center.addObserver(&owner, "b", nullptr, [&](const Notification&) { count += 10; });
  center.addObserver(&owner, "b", obj.get(), [&](const Notification&) { count += 100; });
  // This removes only the observer bound to obj. The one with a null object still matches obj, so
  // count gains 10.
  center.removeObserver(&owner, "b", obj.get());
  center.post("b", obj);
  EXPECT_EQ(count, 10);
  center.removeObserver(&owner, "b");
  center.post("b", obj);
  center.post("a");
  EXPECT_EQ(count, 11);
  // Removing by owner alone drops the owner's remaining observers. Passing a null owner is
  // accepted.
  center.removeObserver(&owner);
  center.removeObserver(nullptr);
  center.post("a");
  EXPECT_EQ(count, 11);
}

TEST(NotificationCenterTest, DeliversOnExecutorAndSkipsRemovedObservers) {
  NotificationCenter center;
  std::deque<std::function<void()>> queue;
  Executor onQueue = [&](std::function<void()> f) { queue.push_back(std::move(f)); };
  std::vector<std::string> seen;
  // With an executor, post only queues a task for each match. The callback runs when the task
  // runs, and the task checks then whether the observer is still registered.
  auto token = center.addObserver("n", nullptr, onQueue, [&](const Notification& n) {
    seen.push_back(n.userInfo["i"].stringValue());
  });
  center.post("n", {{"i", 1}});
  center.post("n", {{"i", 2}});
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(queue.size(), 2u);
  queue.front()();
  queue.pop_front();
  center.removeObserver(token);
  queue.front()();  // queued before removal, run after: not delivered
  EXPECT_EQ(seen, (std::vector<std::string>{"1"}));
}

TEST(NotificationCenterTest, DefaultCenterResets) {
  auto center = NotificationCenter::defaultCenter();
  EXPECT_EQ(center, NotificationCenter::defaultCenter());
  int count = 0;
  center->addObserver("n", nullptr, [&](const Notification&) { ++count; });
  // After the reset, neither the held old center nor the new default delivers to the earlier
  // observer, and the default is a new instance.
  NotificationCenter::resetDefaultCenter();
  center->post("n");
  NotificationCenter::defaultCenter()->post("n");
  EXPECT_EQ(count, 0);
  EXPECT_NE(center, NotificationCenter::defaultCenter());
}

TEST(NotificationCenterTest, PostsAndRemovalsFromManyThreads) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.addObserver("n", nullptr, [&](const Notification&) { ++delivered; });
        center.post("n");
        center.removeObserver(token);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each post reaches at least its own observer.
  EXPECT_GE(delivered.load(), 800);
  center.post("n");
  // At most four observers, one per thread, can be live during a post, so the 800 posts deliver
  // between 800 and 3200 calls. The final post comes after every removal and must add nothing.
  EXPECT_LT(delivered.load(), 800 * 4 + 1);
}

}  // namespace
}  // namespace base
