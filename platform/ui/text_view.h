#pragma once

#include <memory>
#include <string>

#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"
#include "platform/ui/scroll_view.h"

namespace ui {

class TextView;

// What a text view asks and tells about editing; every operation is
// optional. Main thread.
class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  // `range` in UTF-16 units of the current text.
  virtual bool shouldChangeTextInRange(TextView&, gfx::Range range, const std::string& text) {
    (void)range;
    (void)text;
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
};

// A scrolling, wrapping text, editable by default. A tap makes an editable
// one first responder (with the keyboard); its content size follows the
// text's height. Main thread.
class TextView : public ScrollView, public KeyInput {
 public:
  TextView();
  explicit TextView(const Rect& frame);

  void setDelegate(std::weak_ptr<TextViewDelegate> d);
  std::shared_ptr<TextViewDelegate> delegate() const { return textDelegate_.lock(); }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  bool isEditable() const { return editable_; }
  // Turning editing off ends editing in progress.
  void setEditable(bool e);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  bool isEditing() const { return editing_; }

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  bool hasText() const override { return !text_.empty(); }
  void insertText(const std::string& text) override;
  void deleteBackward() override;

  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 protected:
  void contentTapped(Point contentPoint, const Touch& touch) override;

 private:
  void change(gfx::Range range, const std::string& replacement);
  void updateContentSize();

  std::weak_ptr<TextViewDelegate> textDelegate_;
  std::string text_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  bool editable_ = true;
  bool editing_ = false;
};

}  // namespace ui
