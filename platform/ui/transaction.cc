/*
 * Keeps a stack of transaction frames for the whole process, with the innermost frame on top.
 * begin pushes a frame that takes its disableActions and duration from the frame below it, and
 * commit pops the top frame. When the popped frame's pending count is zero, commit queues its
 * completion on the main run loop. The setters open an implicit frame when the stack is empty.
 * With the stack empty, the getters report that actions are allowed and a 0.25 second duration.
 */
#include <utility>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

std::vector<detail::TransactionFrame>& detail::transactions() {
  // A function-local static, so the stack is built on first use.
  static std::vector<detail::TransactionFrame> stack;
  return stack;
}

void Transaction::begin() {
  // An outermost frame keeps TransactionFrame's own defaults.
  detail::TransactionFrame f;
  if (!detail::transactions().empty()) {
    f.disableActions = detail::transactions().back().disableActions;
    f.duration = detail::transactions().back().duration;
  }
  detail::transactions().push_back(std::move(f));
}

void Transaction::commit() {
  // A commit with no open frame does nothing.
  if (detail::transactions().empty()) return;
  detail::TransactionFrame f = std::move(detail::transactions().back());
  detail::transactions().pop_back();
  // Even with nothing pending, the completion is queued on the main loop in the common modes and
  // does not run inside commit.
  if (f.completion && *f.pending == 0) {
    rl::RunLoop::main().perform(f.completion, {rl::kCommonModes});
  } else if (f.completion) {
    // The last stopping animation runs it; -1 marks the transaction closed.
    *f.pending = -*f.pending;
  }
}

bool Transaction::disableActions() {
  return !detail::transactions().empty() && detail::transactions().back().disableActions;
}
void Transaction::setDisableActions(bool disable) {
  if (detail::transactions().empty()) begin();  // an implicit transaction until the loop turns
  detail::transactions().back().disableActions = disable;
}
double Transaction::animationDuration() {
  return detail::transactions().empty() ? 0.25 : detail::transactions().back().duration;
}
void Transaction::setAnimationDuration(double seconds) {
  if (detail::transactions().empty()) begin();
  detail::transactions().back().duration = seconds;
}
void Transaction::setCompletionBlock(std::function<void()> block) {
  if (detail::transactions().empty()) begin();
  detail::transactions().back().completion = std::move(block);
}

}  // namespace ui
