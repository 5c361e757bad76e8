#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/base/thread.h"

namespace screen_kit {

// Runs `work` on the main thread: at once when called there, else queued on
// the main queue. Any thread.
void runOnMain(std::function<void()> work);

// Always queues `work` on the main queue, even from the main thread: it runs
// after the caller has returned. Any thread.
void postToMain(std::function<void()> work);

// runOnMain for a screen's own work: at once on `owner` when called on the
// main thread, else queued and skipped if the owner has gone by then.
template <typename T>
void runOnMainFor(T& owner, std::weak_ptr<T> weak,
                  std::function<void(std::type_identity_t<T>&)> work) {
  if (base::isMainThread()) {
    work(owner);
    return;
  }
  postToMain([weak = std::move(weak), work = std::move(work)] {
    if (auto alive = weak.lock()) work(*alive);
  });
}

}  // namespace screen_kit
