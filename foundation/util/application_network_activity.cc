/*
 * Keeps a process-wide count of loads under way, guarded by countMutex. The indicator is switched
 * on when the count leaves 0 and off when it returns to 0, and onMain makes each show or hide run
 * on the main thread.
 */
#include "foundation/util/application_network_activity.h"

#include <memory>
#include <mutex>

#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"

namespace {

std::mutex countMutex;
std::int32_t count = 0;

bool statusBarHidden() {
  auto shared = ui::Application::sharedApplication();
  return shared && shared->isStatusBarHidden();
}

void show(ui::Application& application) {
  if (statusBarHidden()) return;
  std::lock_guard lock(countMutex);
  // Only the step from 0 to 1 touches the application; three shows make one call and leave count
  // at 3.
  if (count == 0) application.setNetworkActivityIndicatorVisible(true);
  ++count;
}

void hide(ui::Application& application) {
  if (statusBarHidden()) return;
  std::lock_guard lock(countMutex);
  if (--count <= 0) {
    application.setNetworkActivityIndicatorVisible(false);
    count = 0;
  }
}

void onMain(ui::Application& application, void (*change)(ui::Application&)) {
  if (base::isMainThread()) {
    change(application);
    return;
  }
  std::weak_ptr<ui::Responder> weak = application.weak_from_this();
  std::weak_ptr<ui::Responder> none;
  // An application not held by a shared pointer lives for the process.
  bool unowned = !weak.owner_before(none) && !none.owner_before(weak);
  ui::Application* raw = &application;
  rl::mainQueue()->async([weak, unowned, raw, change] {
    auto keep = weak.lock();
    // If a shared-owned application is destroyed before the task runs, the change is skipped.
    if (keep || unowned) change(*raw);
  });
}

}  // namespace

void showNetworkActivityIndicator(ui::Application& application) { onMain(application, show); }

void hideNetworkActivityIndicator(ui::Application& application) { onMain(application, hide); }

std::int32_t networkActivityCount() {
  std::lock_guard lock(countMutex);
  return count;
}
