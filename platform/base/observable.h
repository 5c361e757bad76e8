#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"

namespace base {

// What an observer asks to be told (bits).
enum ObservingOptions : unsigned {
  kObservingOptionNew = 1u << 0,      // the change carries the new value
  kObservingOptionOld = 1u << 1,      // the change carries the old value
  kObservingOptionInitial = 1u << 2,  // told once at once, when added
  kObservingOptionPrior = 1u << 3,    // told before the change as well as after
};

// Keys of a change dictionary.
inline constexpr const char* kChangeKindKey = "kind";
inline constexpr const char* kChangeNewKey = "new";
inline constexpr const char* kChangeOldKey = "old";
inline constexpr const char* kChangeNotificationIsPriorKey = "notificationIsPrior";
// The only kind of change: a property was set.
inline constexpr int kChangeSetting = 1;

// Identifies one observation; hand it back to removeObserver.
class Observation {
 public:
  Observation() = default;
  explicit operator bool() const { return id_ != 0; }
  bool operator==(const Observation&) const = default;

 private:
  friend class Observable;
  explicit Observation(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Observable properties: a class derives from it, answers valueForKey for
// its observable keys, and announces changes around them, either by hand
// (willChangeValueForKey / didChangeValueForKey) or through setObservable,
// which does so unless automaticallyNotifiesObserversForKey says no.
// Observers are told on the thread that makes the change; adding and
// removing observers is safe from any thread and during a notice (a removed
// observer is not told again). Changes of one key come from one thread at a
// time; will/did pairs may nest for different keys.
class Observable {
 public:
  // key, change dictionary (kind, and old/new/notificationIsPrior as asked).
  using Handler = std::function<void(const std::string& key, const Dictionary& change)>;

  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  virtual ~Observable() = default;

  Observation addObserver(std::string_view key, unsigned options, Handler handler);
  // On behalf of an owner, so that it can later be removed with all its
  // observations (of one key when `key` is not empty).
  void addObserver(const void* owner, std::string_view key, unsigned options, Handler handler);
  void removeObserver(const Observation& observation);
  void removeObserver(const void* owner, std::string_view key = {});

  // The observable value of a key; absent for keys the class does not know.
  virtual Value valueForKey(std::string_view key) const;
  // Whether setObservable announces changes of the key; a class that
  // announces a key by hand answers false for it.
  virtual bool automaticallyNotifiesObserversForKey(std::string_view key) const;

  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

 protected:
  // Sets a field that backs an observable key, with automatic notices.
  template <typename T, typename U>
  void setObservable(std::string_view key, T& field, U&& value) {
    const bool notify = automaticallyNotifiesObserversForKey(key);
    if (notify) willChangeValueForKey(key);
    field = std::forward<U>(value);
    if (notify) didChangeValueForKey(key);
  }

 private:
  struct Entry {
    std::uint64_t id = 0;
    const void* owner = nullptr;
    std::string key;
    unsigned options = 0;
    Handler handler;
    std::atomic<bool> removed{false};
  };

  std::shared_ptr<Entry> add(const void* owner, std::string_view key, unsigned options,
                             Handler handler);
  std::vector<std::shared_ptr<Entry>> observersOf(std::string_view key) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
  // Old values captured by willChange, innermost last, per key.
  std::map<std::string, std::vector<Value>, std::less<>> pending_;
};

}  // namespace base
