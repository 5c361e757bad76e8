#pragma once

#include <string>

#include "platform/gfx/attributed_string.h"

namespace ui {

// Shared editing steps of text fields and views. Main thread.
namespace text_input {

// Notifications posted with the editing view as object.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification =
    "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "UITextViewTextDidChangeNotification";

// UTF-16 length of UTF-8 text.
std::int64_t length(const std::string& text);
// The range (UTF-16) of the last character, the one a backspace removes
// (a surrogate pair counts as one).
gfx::Range lastCharacter(const std::string& text);
// `text` with `range` (UTF-16) replaced.
std::string replaced(const std::string& text, gfx::Range range, const std::string& replacement);

// Becoming first responder shows the keyboard; handing the first responder
// from one text input to another keeps it up.
void didBecomeFirstResponder();
void didResignFirstResponder();
// Run `resign` with the keyboard kept up (one input takes over from another).
struct SwitchScope {
  SwitchScope();
  ~SwitchScope();
  bool previous;
};

}  // namespace text_input
}  // namespace ui
