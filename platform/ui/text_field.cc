/*
 * Edits and draws a single-line text field and drives its editing life cycle. A tap makes the
 * field first responder, which asks the delegate, shows the keyboard, and reports the start
 * through the delegate, a control event and a notification; resigning mirrors those steps. Typed
 * text, backspaces and clears all go through `change`, which lets the delegate veto the edit,
 * rewrites the text in UTF-16 ranges via text_input, then sends EditingChanged and a notification.
 * Drawing shows the text, masked when secure, or the placeholder, centred vertically within an
 * optional border.
 */
#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/base/notification_center.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/text_input.h"

namespace ui {

namespace {
// Posts the named notification with this field as its object, so observers can tell which field is
// editing.
void postAbout(TextField& field, const char* name) {
  base::NotificationCenter::defaultCenter()->post(
      name, std::static_pointer_cast<TextField>(field.shared()));
}
}  // namespace

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame) {
  // Touch up inside starts editing; a tap on a field that is already first responder does nothing
  // more.
  addTarget(
      this,
      [](Control& sender, const Event*) {
        auto& field = static_cast<TextField&>(sender);
        if (!field.isFirstResponder()) field.becomeFirstResponder();
      },
      kControlEventTouchUpInside);
}

void TextField::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}
void TextField::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  setNeedsDisplay();
}
void TextField::setFont(const Font& f) {
  font_ = f;
  setNeedsDisplay();
}
void TextField::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void TextField::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  setNeedsDisplay();
}
void TextField::setSecureTextEntry(bool s) {
  secure_ = s;
  setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Holds a strong reference so the field outlives delegate callbacks that may drop every other
  // reference to it.
  auto keep = shared();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  bool ok;
  {
    // The scope keeps the keyboard up while the previous first responder resigns inside the call
    // below; a hide followed by an immediate show is avoided.
    text_input::SwitchScope scope;
    ok = Control::becomeFirstResponder();
  }
  if (!ok) return false;
  editing_ = true;
  text_input::didBecomeFirstResponder();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  postAbout(*this, text_input::kTextFieldTextDidBeginEditingNotification);
  return true;
}

bool TextField::resignFirstResponder() {
  // A field that is not first responder skips the delegate and all end-of-editing reports.
  if (!isFirstResponder()) return Control::resignFirstResponder();
  auto keep = shared();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  if (!Control::resignFirstResponder()) return false;
  editing_ = false;
  text_input::didResignFirstResponder();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postAbout(*this, text_input::kTextFieldTextDidEndEditingNotification);
  return true;
}

bool TextField::change(gfx::Range range, const std::string& replacement) {
  auto keep = shared();
  // A delegate refusal leaves the text untouched, sends no event and returns false; with no
  // delegate every edit is accepted.
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement))
    return false;
  setText(text_input::replaced(text_, range, replacement));
  sendActionsForControlEvents(kControlEventEditingChanged);
  postAbout(*this, text_input::kTextFieldTextDidChangeNotification);
  return true;
}

void TextField::insertText(const std::string& text) {
  // The return key never inserts a newline. The delegate only decides whether EditingDidEndOnExit
  // is sent.
  if (text == "\n") {
    auto keep = shared();
    bool ret = true;
    if (auto d = delegate()) ret = d->textFieldShouldReturn(*this);
    if (ret) sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
    return;
  }
  // One line: line breaks in pasted text become spaces.
  std::string t = text;
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  // Text is always appended at the end: the range starts at the current UTF-16 length and has zero
  // length.
  change(gfx::Range{text_input::length(text_), 0}, t);
}

void TextField::deleteBackward() {
  gfx::Range r = text_input::lastCharacter(text_);
  // On empty text the range length is 0, so nothing changes and the delegate is not asked.
  if (r.length > 0) change(r, "");
}

bool TextField::clear() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  // Empty text counts as cleared and returns true without a change or its event. The delegate's
  // veto is still asked first.
  return text_.empty() || change(gfx::Range{0, text_input::length(text_)}, "");
}

Size TextField::sizeThatFits(Size size) const {
  Size s = gfx::sizeWithFont(text_.empty() ? placeholder_ : text_, font_);
  s.height = std::max(s.height, font_.lineHeight());
  // A rounded border adds 14 points of padding, with 31 as the minimum; a 15-point line gives
  // max(29, 31) = 31.
  if (borderStyle_ == TextBorderStyle::RoundedRect) s.height = std::max(s.height + 14, 31.0);
  (void)size;
  return s;
}

void TextField::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  Rect b = bounds();
  if (borderStyle_ != TextBorderStyle::None) {
    ctx.setStrokeColor(Color::white(0.6));
    // The half-point inset places the one-point stroke on whole pixels.
    ctx.strokeRect(b.insetBy(0.5, 0.5));
  }
  Rect inner = borderStyle_ == TextBorderStyle::None ? b : b.insetBy(7, 0);
  bool placeholder = text_.empty();
  std::string shown = placeholder ? placeholder_ : text_;
  if (!placeholder && secure_) {
    std::string dots;
    // One dot per UTF-16 unit of the text.
    for (std::int64_t i = 0; i < text_input::length(text_); ++i) dots += "\u2022";
    shown = dots;
  }
  if (shown.empty()) return;
  ctx.setFillColor(placeholder ? Color::white(0.7) : textColor_);
  double h = font_.lineHeight();
  // The line is centred with a floored offset; a 31-point box and a 15-point line give y + 8.
  Rect line(inner.origin.x, inner.origin.y + std::floor((inner.size.height - h) / 2),
            inner.size.width, h);
  gfx::drawString(ctx, shown, line, font_, LineBreakMode::TruncateTail, alignment_);
}

}  // namespace ui
