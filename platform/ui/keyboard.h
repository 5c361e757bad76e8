#pragma once

#include <cstdint>

#include "platform/base/value.h"
#include "platform/ui/types.h"

namespace ui {

// Posted on the default notification centre as the on-screen keyboard
// comes and goes.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// User info: frames in screen coordinates (dictionaries of "x", "y",
// "width", "height"), the animation's duration in seconds and its curve.
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey =
    "UIKeyboardAnimationCurveUserInfoKey";

enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
  DecimalPad = 8,
  Twitter = 9
};
enum class ReturnKeyType {
  Default = 0,
  Go = 1,
  Join = 3,
  Next = 4,
  Route = 5,
  Search = 6,
  Send = 7,
  Done = 9,
  EmergencyCall = 10
};

// The simulated on-screen keyboard: shown while a text input is first
// responder. Showing posts will-show at once and did-show when its 0.25 s
// slide has passed on the run loop clock; hiding likewise. Main thread.
class Keyboard {
 public:
  static Keyboard& shared();
  static constexpr double kAnimationDuration = 0.25;

  bool isVisible() const { return visible_; }
  // The frame it takes on screen when shown, for the current orientation.
  Rect frame() const;
  void show();
  void hide();
  // Forgets its state without posting (tests).
  void reset();
  // Internal: set while one text input hands the first responder to another.
  bool switching = false;

 private:
  void postPair(bool show, const Rect& begin, const Rect& end);
  void flushPending();

  bool visible_ = false;
  std::uint64_t pending_ = 0;
  const char* pendingName_ = nullptr;
  base::Dictionary pendingInfo_;
};

// A rectangle as keyboard user information stores it.
base::Value rectValue(const Rect& r);

}  // namespace ui
