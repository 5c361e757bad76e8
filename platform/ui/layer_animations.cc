/*
 * Keeps a layer's running animations, each a clone of what was added and filed under a key, and
 * works out what the layer shows now by running each animation on its key path over the model
 * value. Adding an animation fills in a default duration and start time and ties it to the
 * innermost open transaction's completion count. It also replaces any animation under the same key
 * and, when the end time is finite, arms a one-shot main-loop timer. That timer calls
 * finishAnimation, which tells the delegate and didStop at once. Removal goes through
 * stopAnimation, which tells them later on the main loop.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

AnimValue Layer::presentationValue(const std::string& keyPath) const {
  AnimValue v = valueForKeyPath(keyPath);
  double now = rl::monotonicNow();
  // Animations apply in list order, each given the value left by those before it; one that yields
  // monostate at this moment leaves the value as it was.
  for (const auto& r : animations_) {
    if (r.animation->keyPath() != keyPath) continue;
    AnimValue a = r.animation->valueAt(now, v);
    if (!std::holds_alternative<std::monostate>(a)) v = a;
  }
  return v;
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (!animation) return;
  // An empty key gets a generated one, e.g. "__anim3" when nextKey_ is 3, so unkeyed animations do
  // not replace one another.
  std::string k = key.empty() ? "__anim" + std::to_string(nextKey_++) : key;
  auto copy = animation->clone();
  // A zero or negative duration becomes 0.25 and a non-positive begin time means starting now;
  // both are set on the clone, not on the caller's animation.
  if (copy->duration <= 0) copy->duration = 0.25;
  if (copy->beginTime <= 0) copy->beginTime = rl::monotonicNow();

  // Inside a transaction with a completion, this animation counts towards it.
  if (!detail::transactions().empty() && detail::transactions().back().completion) {
    // The counter is shared with the transaction frame: it rises once for each animation added
    // while that frame is open.
    auto pending = detail::transactions().back().pending;
    auto completion = detail::transactions().back().completion;
    ++*pending;
    auto inner = copy->didStop;
    // The animation's own didStop runs first; then a positive count just drops by one, while a
    // negative count steps toward zero and fires the completion when it gets there.
    copy->didStop = [pending, completion, inner](bool finished) {
      if (inner) inner(finished);
      // Negative counts belong to a committed transaction.
      if (*pending > 0)
        --*pending;
      else if (*pending < 0 && ++*pending == 0)
        completion();
    };
  }

  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.key == k; });
  // An animation already under this key leaves the list first and is told it stopped unfinished.
  if (it != animations_.end()) {
    Running old = std::move(*it);
    animations_.erase(it);
    stopAnimation(std::move(old), false);
  }

  Running running{k, copy, nullptr};
  double end = copy->endTime();
  // With no finite end no timer is armed, so only removal ends the entry.
  if (std::isfinite(end)) {
    // The timer holds the layer weakly and the animation only by address, and finishAnimation
    // looks that address up, so a layer or animation gone by then is simply not found.
    std::weak_ptr<Layer> weak = weak_from_this();
    const Animation* id = copy.get();
    // An end already past gives a delay of 0.
    double delay = std::max(0.0, end - rl::monotonicNow());
    running.timer = rl::Timer::make(delay, false, [weak, id](rl::Timer&) {
      if (auto self = weak.lock()) self->finishAnimation(id);
    });
    rl::RunLoop::main().addTimer(running.timer, rl::kCommonModes);
  }
  animations_.push_back(running);
  changed_ = true;
  if (auto d = copy->delegate.lock()) {
    std::weak_ptr<AnimationDelegate> wd = d;
    rl::RunLoop::main().perform(
        [wd, copy] {
          if (auto dd = wd.lock()) dd->animationDidStart(*copy);
        },
        {rl::kCommonModes});
  }
}

void Layer::finishAnimation(const Animation* animation) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.animation.get() == animation; });
  if (it == animations_.end()) return;
  // A copy is taken before erase so the animation and its callbacks outlive the list entry.
  Running r = *it;
  r.timer = nullptr;
  changed_ = true;
  if (r.animation->removedOnCompletion)
    animations_.erase(it);
  else
    it->timer = nullptr;
  auto anim = r.animation;
  // Holds the layer alive while the callbacks below run.
  auto keep = shared_from_this();
  if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, true);
  if (anim->didStop) anim->didStop(true);
}

void Layer::stopAnimation(Running running, bool finished) {
  changed_ = true;
  // Invalidating the timer stops finishAnimation from also running; with no timer and
  // removedOnCompletion set, the stop is still reported.
  if (running.timer) {
    running.timer->invalidate();
  } else if (!running.animation->removedOnCompletion) {
    return;  // already stopped and kept (fill mode): nothing more to tell
  }
  auto anim = running.animation;
  // Interrupted animations are told on the main loop, after the change that
  // interrupted them.
  rl::RunLoop::main().perform(
      [anim, finished] {
        if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, finished);
        if (anim->didStop) anim->didStop(finished);
      },
      {rl::kCommonModes});
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  for (const auto& r : animations_)
    if (r.key == key) return r.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : animations_) keys.push_back(r.key);
  return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.key == key; });
  if (it == animations_.end()) return;
  Running r = std::move(*it);
  animations_.erase(it);
  stopAnimation(std::move(r), false);
}

void Layer::removeAllAnimations() {
  // The list is emptied before any stop is reported.
  auto all = std::move(animations_);
  animations_.clear();
  for (auto& r : all) stopAnimation(std::move(r), false);
}

}  // namespace ui
