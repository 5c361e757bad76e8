#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

// A thread-safe in-memory cache of values by key, with optional limits on
// the number of entries and on their total cost. When a limit is exceeded the
// least recently used entries are evicted (an entry that alone exceeds the
// cost limit is not kept). The eviction callback hears about every entry that
// leaves the cache other than by being replaced under its key: evicted by a
// limit, removed by key, or removed all at once. It runs after the cache's
// lock is released, on the thread that caused the eviction, so it may use
// the cache. Any thread.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class MemoryCache {
 public:
  using EvictionCallback = std::function<void(const Key&, const Value&)>;

  MemoryCache() = default;
  MemoryCache(const MemoryCache&) = delete;
  MemoryCache& operator=(const MemoryCache&) = delete;

  void setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }
  std::string name() const {
    std::lock_guard lock(mutex_);
    return name_;
  }
  void setEvictionCallback(EvictionCallback callback) {
    std::lock_guard lock(mutex_);
    onEvict_ = std::move(callback);
  }

  // 0 means no limit.
  std::size_t countLimit() const {
    std::lock_guard lock(mutex_);
    return countLimit_;
  }
  void setCountLimit(std::size_t limit) {
    std::unique_lock lock(mutex_);
    countLimit_ = limit;
    finish(std::move(lock), trim());
  }
  std::size_t totalCostLimit() const {
    std::lock_guard lock(mutex_);
    return costLimit_;
  }
  void setTotalCostLimit(std::size_t limit) {
    std::unique_lock lock(mutex_);
    costLimit_ = limit;
    finish(std::move(lock), trim());
  }

  // The value under the key, which becomes the most recently used.
  std::optional<Value> objectForKey(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second);
    return it->second->value;
  }

  void setObject(const Key& key, Value value, std::size_t cost = 0) {
    std::unique_lock lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      totalCost_ -= it->second->cost;
      it->second->value = std::move(value);
      it->second->cost = cost;
      order_.splice(order_.end(), order_, it->second);
    } else {
      order_.push_back(Node{key, std::move(value), cost});
      index_.emplace(key, std::prev(order_.end()));
    }
    totalCost_ += cost;
    finish(std::move(lock), trim());
  }

  void removeObjectForKey(const Key& key) {
    std::unique_lock lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return;
    std::vector<Node> gone;
    gone.push_back(take(it->second));
    finish(std::move(lock), std::move(gone));
  }

  void removeAllObjects() {
    std::unique_lock lock(mutex_);
    std::vector<Node> gone(std::make_move_iterator(order_.begin()),
                           std::make_move_iterator(order_.end()));
    order_.clear();
    index_.clear();
    totalCost_ = 0;
    finish(std::move(lock), std::move(gone));
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }
  std::size_t totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
  }

 private:
  struct Node {
    Key key;
    Value value;
    std::size_t cost = 0;
  };
  using Order = std::list<Node>;  // least recently used first

  Node take(typename Order::iterator it) {
    Node n = std::move(*it);
    index_.erase(n.key);
    order_.erase(it);
    totalCost_ -= n.cost;
    return n;
  }

  std::vector<Node> trim() {
    std::vector<Node> gone;
    while (!order_.empty() && ((countLimit_ && order_.size() > countLimit_) ||
                               (costLimit_ && totalCost_ > costLimit_))) {
      gone.push_back(take(order_.begin()));
    }
    return gone;
  }

  // Tells the callback about the removed entries once the lock is released.
  void finish(std::unique_lock<std::mutex> lock, std::vector<Node> gone) {
    if (gone.empty()) return;
    EvictionCallback callback = onEvict_;
    lock.unlock();
    if (!callback) return;
    for (const Node& n : gone) callback(n.key, n.value);
  }

  mutable std::mutex mutex_;
  std::string name_;
  EvictionCallback onEvict_;
  std::size_t countLimit_ = 0;
  std::size_t costLimit_ = 0;
  std::size_t totalCost_ = 0;
  Order order_;
  std::unordered_map<Key, typename Order::iterator, Hash> index_;
};

}  // namespace base
