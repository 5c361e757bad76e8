/*
 * Declares a single-line editable text control and the delegate that can veto or observe its
 * editing. The field owns its text, placeholder and styling, and holds the delegate weakly. When
 * the delegate is absent, every question is answered yes.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/keyboard.h"

namespace ui {

class TextField;

// What a text field asks and tells about editing; every operation is
// optional. Main thread.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  // False keeps the field from becoming first responder.
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  // False keeps the field first responder and editing.
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // `range` in UTF-16 units of the current text.
  virtual bool shouldChangeCharactersInRange(TextField&, gfx::Range range,
                                             const std::string& replacement) {
    (void)range;
    (void)replacement;
    return true;
  }
  // False makes clear() return false with the text unchanged.
  virtual bool textFieldShouldClear(TextField&) { return true; }
  // Decides only whether EditingDidEndOnExit is sent for the return key; the newline is never
  // inserted.
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };

// A one-line editable text. A tap makes it first responder, which brings up
// the keyboard (and its notifications); typed text goes through the
// delegate. Main thread.
class TextField : public Control, public KeyInput {
 public:
  TextField();
  explicit TextField(const Rect& frame);

  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  // Null once the delegate object is gone, and the field then behaves as if no delegate were set.
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  // True only between a successful becomeFirstResponder and a successful resign.
  bool isEditing() const { return editing_; }
  // Empties the text when the delegate agrees (the clear button).
  bool clear();

  // A disabled field refuses to edit, so taps on it are ignored.
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // True for any non-empty text, placeholder aside.
  bool hasText() const override { return !text_.empty(); }
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  // Returns false when the delegate refuses the edit.
  bool change(gfx::Range range, const std::string& replacement);

  // Weak, so the field never keeps its delegate alive.
  std::weak_ptr<TextFieldDelegate> delegate_;
  std::string text_;
  std::string placeholder_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  bool secure_ = false;
  bool editing_ = false;
};

}  // namespace ui
