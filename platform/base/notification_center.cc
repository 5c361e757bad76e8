/*
 * Keeps observer registrations as shared entries in a list guarded by a mutex. post collects the
 * matching entries under the lock, then calls each one without the lock, either directly or
 * through its executor. Removal sets an entry's `removed` flag under the lock, and every call path
 * checks that flag first, so even a queued delivery is dropped after removal. The default centre
 * is created lazily in a slot guarded by a global mutex.
 */
#include "platform/base/notification_center.h"

#include <algorithm>

namespace base {

namespace {
std::mutex gDefaultMutex;
// Never destroyed: shared instances and worker threads still remove their
// observers while the process exits.
std::shared_ptr<NotificationCenter>& defaultSlot() {
  // Allocated and never freed, so the slot has no destructor that could run at exit.
  static auto* center = new std::shared_ptr<NotificationCenter>();
  return *center;
}
}  // namespace

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  std::lock_guard lock(gDefaultMutex);
  auto& slot = defaultSlot();
  // Created on first use, and again after a reset.
  if (!slot) slot = std::make_shared<NotificationCenter>();
  return slot;
}

void NotificationCenter::resetDefaultCenter() {
  std::shared_ptr<NotificationCenter> old;
  {
    std::lock_guard lock(gDefaultMutex);
    // The move empties the slot, so the next defaultCenter call makes a fresh centre; the old one
    // is emptied outside the global lock.
    old = std::move(defaultSlot());
  }
  // Observers of the old centre must not run any more, even from queued
  // deliveries.
  if (old) old->removeAllObservers();
}

void NotificationCenter::removeAllObservers() {
  std::lock_guard lock(mutex_);
  // The flag reaches copies already taken by post and by queued tasks, not only the list.
  for (const auto& e : entries_) e->removed = true;
  entries_.clear();
}

NotificationObserver NotificationCenter::addObserver(std::string_view name, const void* object,
                                                     Executor executor, Callback callback) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->object = object;
  e->executor = std::move(executor);
  e->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  // Ids start at 1, so 0 stays the empty token's id.
  e->id = nextId_++;
  entries_.push_back(e);
  return NotificationObserver(e->id);
}

void NotificationCenter::addObserver(const void* owner, std::string_view name, const void* object,
                                     Callback callback) {
  auto e = std::make_shared<Entry>();
  e->owner = owner;
  e->name = name;
  e->object = object;
  e->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  e->id = nextId_++;
  // No token is returned; this entry can only be removed through its owner.
  entries_.push_back(std::move(e));
}

void NotificationCenter::removeObserver(const NotificationObserver& token) {
  if (!token) return;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return e->id == token.id_; });
  if (it == entries_.end()) return;
  (*it)->removed = true;
  entries_.erase(it);
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name,
                                        const void* object) {
  // A null owner removes nothing, so token registrations, whose owner is null, are never matched
  // here.
  if (!owner) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    const bool match =
        e->owner == owner && (name.empty() || e->name == name) && (!object || e->object == object);
    if (match) e->removed = true;
    return match;
  });
}

void NotificationCenter::post(Notification notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      // An entry with an empty name takes every name; one with a null object takes any sender.
      if (!e->name.empty() && e->name != notification.name) continue;
      if (e->object && e->object != notification.sender()) continue;
      targets.push_back(e);
    }
  }
  if (targets.empty()) return;
  // One copy is shared by all targets, and it outlives post for queued tasks.
  auto shared = std::make_shared<const Notification>(std::move(notification));
  for (const auto& e : targets) {
    // Skips entries removed after the snapshot, including removals made by earlier callbacks in
    // this loop.
    if (e->removed) continue;
    if (e->executor) {
      // The task keeps the entry and the notification alive, and checks the flag again when it
      // runs.
      e->executor([e, shared] {
        if (!e->removed) e->callback(*shared);
      });
    } else {
      // No lock is held here, so the callback may post, add or remove observers.
      e->callback(*shared);
    }
  }
}

}  // namespace base
