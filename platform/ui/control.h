#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

// Control state bits; normal is no bit.
enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1u << 0,
  kControlStateDisabled = 1u << 1,
  kControlStateSelected = 1u << 2,
};

// Control event bits.
enum ControlEvents : unsigned {
  kControlEventTouchDown = 1u << 0,
  kControlEventTouchDownRepeat = 1u << 1,
  kControlEventTouchDragInside = 1u << 2,
  kControlEventTouchDragOutside = 1u << 3,
  kControlEventTouchDragEnter = 1u << 4,
  kControlEventTouchDragExit = 1u << 5,
  kControlEventTouchUpInside = 1u << 6,
  kControlEventTouchUpOutside = 1u << 7,
  kControlEventTouchCancel = 1u << 8,
  kControlEventValueChanged = 1u << 12,
  kControlEventEditingDidBegin = 1u << 16,
  kControlEventEditingChanged = 1u << 17,
  kControlEventEditingDidEnd = 1u << 18,
  kControlEventEditingDidEndOnExit = 1u << 19,
  kControlEventAllTouchEvents = 0x00000FFF,
  kControlEventAllEditingEvents = 0x000F0000,
  kControlEventAllEvents = 0xFFFFFFFF,
};

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control;

// A control's action: the sender and the event that caused it (null when
// sent by code).
using ControlAction = std::function<void(Control& sender, const Event* event)>;

// A view that turns touches into events sent to target-action pairs:
// enabled, selected and highlighted state, touch tracking (down, drag
// inside/outside, up inside/outside, cancel). Main thread.
class Control : public View {
 public:
  Control();
  explicit Control(const Rect& frame);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a);
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a);

  // `target` identifies the pair for removal (may be null).
  void addTarget(const void* target, ControlAction action, unsigned events);
  // Removes the target's actions for `events` (a null target: every target).
  void removeTarget(const void* target, unsigned events = kControlEventAllEvents);
  // Number of actions registered for any of `events`.
  size_t actionCount(unsigned events = kControlEventAllEvents) const;
  // Sends every action registered for any of `events`.
  void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

  // Tracking hooks; return false from begin/continue to stop tracking.
  virtual bool beginTracking(const Touch& touch, const Event* event);
  virtual bool continueTracking(const Touch& touch, const Event* event);
  virtual void endTracking(const Touch* touch, const Event* event);
  virtual void cancelTracking(const Event* event);

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  // Called after a state change, to restyle.
  virtual void stateDidChange() { setNeedsDisplay(); }
  // How far outside the bounds a moving touch still counts as inside.
  static constexpr double kTouchSlop = 70;

 private:
  struct TargetAction {
    const void* target;
    ControlAction action;
    unsigned events;
  };
  bool insideTracking(const Touch& touch) const;

  std::vector<TargetAction> actions_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace ui
