/*
 * runOnMain runs the work at once when called on the main thread and otherwise hands it to
 * postToMain, which always queues it asynchronously.
 */
#include "shell/kit/main_thread.h"

#include "platform/runloop/dispatch_queue.h"

namespace screen_kit {

void runOnMain(std::function<void()> work) {
  if (base::isMainThread()) {
    work();
    return;
  }
  postToMain(std::move(work));
}

void postToMain(std::function<void()> work) { rl::mainQueue()->async(std::move(work)); }

}  // namespace screen_kit
