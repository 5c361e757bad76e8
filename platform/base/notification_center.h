#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/base/thread.h"
#include "platform/base/value.h"

namespace base {

// A posted notification: a name, the object it is about, and user info.
// The object is shared with every observer; observers that know its type get
// it back with objectAs<T>().
struct Notification {
  std::string name;
  std::shared_ptr<void> object;
  const std::type_info* objectType = nullptr;
  Dictionary userInfo;

  // The object when it was posted as a std::shared_ptr<T>; null otherwise.
  template <typename T>
  std::shared_ptr<T> objectAs() const {
    if (!object || !objectType || *objectType != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(object);
  }
  // The object's address, for comparing with a known sender.
  const void* sender() const { return object.get(); }
};

// Identifies one registration; hand it back to removeObserver.
class NotificationObserver {
 public:
  NotificationObserver() = default;
  explicit operator bool() const { return id_ != 0; }
  bool operator==(const NotificationObserver&) const = default;

 private:
  friend class NotificationCenter;
  explicit NotificationObserver(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Delivers notifications to the observers registered for their name and
// object. Safe from any thread. Observers run on the posting thread, or on
// the executor they registered with. An observer removed while a post is
// being delivered (by itself, another observer or another thread) is not
// called afterwards; observers added during a delivery see the next post.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide centre. Tests reset it to drop every observer.
  static std::shared_ptr<NotificationCenter> defaultCenter();
  static void resetDefaultCenter();

  // Observes notifications named `name` (empty: every name) about `object`
  // (null: any object). With an executor the callback runs there, later;
  // without one it runs on the posting thread before post returns.
  NotificationObserver addObserver(std::string_view name, const void* object, Executor executor,
                                   Callback callback);
  NotificationObserver addObserver(std::string_view name, const void* object, Callback callback) {
    return addObserver(name, object, nullptr, std::move(callback));
  }
  // Observes on behalf of an owner (usually `this` of the observing object),
  // so that the owner can later be removed with all its registrations.
  void addObserver(const void* owner, std::string_view name, const void* object, Callback callback);

  void removeObserver(const NotificationObserver& token);
  // Removes the owner's registrations, only those for `name` when it is not
  // empty and only those for `object` when it is not null.
  void removeObserver(const void* owner, std::string_view name = {}, const void* object = nullptr);

  void post(Notification notification);
  void post(std::string name, Dictionary userInfo = {}) {
    post(Notification{std::move(name), nullptr, nullptr, std::move(userInfo)});
  }
  template <typename T>
  void post(std::string name, std::shared_ptr<T> object, Dictionary userInfo = {}) {
    post(Notification{std::move(name), std::static_pointer_cast<void>(std::move(object)),
                      &typeid(T), std::move(userInfo)});
  }

 private:
  void removeAllObservers();

  struct Entry {
    std::uint64_t id = 0;
    const void* owner = nullptr;
    std::string name;
    const void* object = nullptr;
    Executor executor;
    Callback callback;
    std::atomic<bool> removed{false};
  };

  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace base
