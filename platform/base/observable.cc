/*
 * Observer registrations are shared entries with a `removed` flag, kept in a list under a mutex.
 * Each notice takes a snapshot of the key's entries and calls the handlers without the lock.
 * willChangeValueForKey pushes the old value onto a per-key stack in `pending_`, and
 * didChangeValueForKey pops it, so each will must be followed by its did. valueForKey is read
 * outside the lock, and only when some observer asks for that value.
 */
#include "platform/base/observable.h"

#include <algorithm>

namespace base {

// The base class knows no keys; derived classes override this.
Value Observable::valueForKey(std::string_view) const { return Value(); }

bool Observable::automaticallyNotifiesObserversForKey(std::string_view) const { return true; }

std::shared_ptr<Observable::Entry> Observable::add(const void* owner, std::string_view key,
                                                   unsigned options, Handler handler) {
  auto e = std::make_shared<Entry>();
  e->owner = owner;
  e->key = key;
  e->options = options;
  e->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so 0 stays the empty Observation's id.
    e->id = nextId_++;
    entries_.push_back(e);
  }
  // The initial notice runs on the adding thread after the lock is released. It carries the new
  // value if asked, never an old one, and the handler may remove itself.
  if (options & kObservingOptionInitial) {
    Dictionary change{{kChangeKindKey, kChangeSetting}};
    if (options & kObservingOptionNew) change.set(kChangeNewKey, valueForKey(key));
    if (!e->removed) e->handler(e->key, change);
  }
  return e;
}

Observation Observable::addObserver(std::string_view key, unsigned options, Handler handler) {
  return Observation(add(nullptr, key, options, std::move(handler))->id);
}

void Observable::addObserver(const void* owner, std::string_view key, unsigned options,
                             Handler handler) {
  add(owner, key, options, std::move(handler));
}

void Observable::removeObserver(const Observation& observation) {
  if (!observation) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    // Ids are unique, so at most one entry goes.
    if (e->id != observation.id_) return false;
    e->removed = true;
    return true;
  });
}

void Observable::removeObserver(const void* owner, std::string_view key) {
  if (!owner) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    // An empty key removes every observation of the owner.
    if (e->owner != owner || (!key.empty() && e->key != key)) return false;
    e->removed = true;
    return true;
  });
}

std::vector<std::shared_ptr<Observable::Entry>> Observable::observersOf(
    std::string_view key) const {
  std::vector<std::shared_ptr<Entry>> out;
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    // Keys match exactly; there is no wildcard.
    if (e->key == key) out.push_back(e);
  }
  return out;
}

void Observable::willChangeValueForKey(std::string_view key) {
  auto observers = observersOf(key);
  const bool wantsOld = std::any_of(observers.begin(), observers.end(), [](const auto& e) {
    return (e->options & kObservingOptionOld) != 0;
  });
  // valueForKey is called only when some current observer wants the old value; otherwise an absent
  // value is stored.
  Value old = wantsOld ? valueForKey(key) : Value();
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(key);
    if (it == pending_.end()) it = pending_.emplace(std::string(key), std::vector<Value>()).first;
    // The value is pushed even when no one observes, so every did pops the value of its own will,
    // innermost first.
    it->second.push_back(old);
  }
  for (const auto& e : observers) {
    // Only prior observers are told before the change, with notificationIsPrior set.
    if (!(e->options & kObservingOptionPrior) || e->removed) continue;
    Dictionary change{{kChangeKindKey, kChangeSetting}, {kChangeNotificationIsPriorKey, true}};
    if ((e->options & kObservingOptionOld) && !old.isAbsent()) change.set(kChangeOldKey, old);
    e->handler(e->key, change);
  }
}

void Observable::didChangeValueForKey(std::string_view key) {
  Value old;
  bool announced = false;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(key);
    // A did without a will finds nothing, so `announced` stays false and no old value is sent.
    if (it != pending_.end() && !it->second.empty()) {
      announced = true;
      old = std::move(it->second.back());
      it->second.pop_back();
      // An empty stack is erased so `pending_` holds only keys in the middle of a change.
      if (it->second.empty()) pending_.erase(it);
    }
  }
  auto observers = observersOf(key);
  // The pending value was popped above, so returning here still keeps the stack balanced.
  if (observers.empty()) return;
  const bool wantsNew = std::any_of(observers.begin(), observers.end(), [](const auto& e) {
    return (e->options & kObservingOptionNew) != 0;
  });
  const Value now = wantsNew ? valueForKey(key) : Value();
  for (const auto& e : observers) {
    if (e->removed) continue;
    Dictionary change{{kChangeKindKey, kChangeSetting}};
    if ((e->options & kObservingOptionNew) && !now.isAbsent()) change.set(kChangeNewKey, now);
    // An observer added between will and did gets the old value only if some observer at will time
    // asked for it.
    if ((e->options & kObservingOptionOld) && announced && !old.isAbsent()) {
      change.set(kChangeOldKey, old);
    }
    e->handler(e->key, change);
  }
}

}  // namespace base
