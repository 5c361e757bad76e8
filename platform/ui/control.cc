/*
 * Keeps a control's enabled, selected and highlighted flags and combines them into state bits. It
 * calls stateDidChange only when a flag really changes. The touch handlers follow the first touch
 * of each set. They call the tracking hooks, let the highlight follow whether the touch is inside,
 * and send the matching control events. Those events go to each registered target-action entry
 * whose event mask shares a bit with them.
 */
#include "platform/ui/control.h"

#include <algorithm>

namespace ui {

Control::Control() : Control(Rect()) {}
Control::Control(const Rect& frame) : View(frame) {}

unsigned Control::state() const {
  // The flags are or-ed onto the normal value. For example, disabled and selected gives
  // kControlStateDisabled | kControlStateSelected.
  unsigned s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  // Disabling also clears the highlight, and the single stateDidChange below covers both changes.
  if (!e) highlighted_ = false;
  stateDidChange();
}
void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}
void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}
void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
  // Layout is requested even when the alignment is unchanged.
  hAlign_ = a;
  setNeedsLayout();
}
void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

void Control::addTarget(const void* target, ControlAction action, unsigned events) {
  // Null actions and empty masks are ignored. Adding the same target and action twice makes two
  // entries, so the action runs twice.
  if (!action || events == 0) return;
  actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
  for (auto& a : actions_) {
    // A null target strips the events from every entry. An entry loses only the given bits and is
    // erased once none remain.
    if (target == nullptr || a.target == target) a.events &= ~events;
  }
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                [](const TargetAction& a) { return a.events == 0; }),
                 actions_.end());
}

size_t Control::actionCount(unsigned events) const {
  // An entry counts once if any of its bits match `events`.
  return static_cast<size_t>(std::count_if(actions_.begin(), actions_.end(),
                                           [events](const auto& a) { return a.events & events; }));
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event) {
  // Keeps the control alive while actions run, even if one of them drops the last other reference.
  auto keep = shared();
  // A copy: an action may add or remove actions.
  auto actions = actions_;
  for (const auto& a : actions) {
    // An action removed by an earlier one still runs in this pass, because the loop reads the
    // copy.
    if (a.events & events) a.action(*this, event);
  }
}

bool Control::beginTracking(const Touch& touch, const Event* event) {
  (void)touch;
  (void)event;
  return true;
}
bool Control::continueTracking(const Touch& touch, const Event* event) {
  (void)touch;
  (void)event;
  return true;
}
void Control::endTracking(const Touch* touch, const Event* event) {
  (void)touch;
  (void)event;
}
void Control::cancelTracking(const Event* event) { (void)event; }

bool Control::insideTracking(const Touch& touch) const {
  Point p = touch.locationInView(this);
  // A touch within kTouchSlop outside the bounds still counts as inside.
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
  // Disabled controls ignore touches, and only the first touch of the set is followed.
  if (!enabled_ || touches.empty()) return;
  auto keep = shared();
  const Touch& t = *touches.front();
  touchInside_ = true;
  // When beginTracking returns false, continueTracking and endTracking are not called for this
  // touch. The highlight and the events are still sent.
  tracking_ = beginTracking(t, &event);
  setHighlighted(true);
  // A repeated tap sends TouchDown together with TouchDownRepeat.
  sendActionsForControlEvents(t.tapCount() > 1
                                  ? kControlEventTouchDown | kControlEventTouchDownRepeat
                                  : kControlEventTouchDown,
                              &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
  if (!enabled_ || touches.empty()) return;
  auto keep = shared();
  const Touch& t = *touches.front();
  bool inside = insideTracking(t);
  bool was = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  // Once continueTracking returns false, it is not called again until the next touch begins.
  if (tracking_) tracking_ = continueTracking(t, &event);
  // Enter and exit are sent only when the touch crosses the edge. Inside or outside is sent on
  // every move.
  if (inside != was)
    sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit,
                                &event);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside,
                              &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
  if (!enabled_ || touches.empty()) return;
  auto keep = shared();
  const Touch& t = *touches.front();
  bool inside = insideTracking(t);
  touchInside_ = inside;
  if (tracking_) endTracking(&t, &event);
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside,
                              &event);
  // Cleared after the event, so actions for TouchUpInside still read the touch as inside.
  touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
  (void)touches;
  if (!enabled_) return;
  auto keep = shared();
  // Tracking state and the highlight are reset before TouchCancel is sent.
  if (tracking_) cancelTracking(&event);
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel, &event);
}

}  // namespace ui
