/*
 * Edits and draws a multi-line, word-wrapped text inside a scroll view. Edits are ignored unless
 * the view is editable. Each setter that changes the text or font recomputes the content size from
 * the wrapped text height, so scrolling follows the text. Becoming and resigning first responder
 * follow the same delegate, keyboard and notification sequence as the text field, and a tap while
 * editable starts editing.
 */
#include "platform/ui/text_view.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/text_input.h"

namespace ui {

namespace {
// Padding on each side of the text, used both when measuring and when drawing.
constexpr double kInset = 8;
// Height bound that lets wrapping be measured and drawn with no vertical limit.
constexpr double kTextViewHuge = 1e7;

void postAbout(TextView& view, const char* name) {
  base::NotificationCenter::defaultCenter()->post(
      name, std::static_pointer_cast<TextView>(view.shared()));
}
}  // namespace

TextView::TextView() : TextView(Rect()) {}

TextView::TextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::whiteColor());
  setContentMode(ContentMode::Redraw);
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
  textDelegate_ = d;
  // The same object also becomes the scroll view's delegate, so it receives scroll callbacks.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setText(std::string text) {
  text_ = std::move(text);
  updateContentSize();
  setNeedsDisplay();
}
void TextView::setFont(const Font& f) {
  font_ = f;
  updateContentSize();
  setNeedsDisplay();
}
void TextView::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void TextView::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void TextView::setEditable(bool e) {
  editable_ = e;
  if (!e && isFirstResponder()) {
    // Ending is not the delegate's choice once editing is switched off.
    auto keep = shared();
    // The responder is dropped without asking the delegate, and without a switch scope, so the
    // keyboard hides.
    Responder::resignFirstResponder();
    editing_ = false;
    text_input::didResignFirstResponder();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    postAbout(*this, text_input::kTextViewTextDidEndEditingNotification);
  }
}

void TextView::updateContentSize() {
  // The width is at least 1, so a zero-width view still measures. A width of 100 wraps at 84, and
  // a 40-point text gives a content height of 56.
  double width = std::max(1.0, bounds().size.width - 2 * kInset);
  double h =
      text_.empty()
          ? font_.lineHeight()
          : gfx::sizeWithFont(text_, font_, Size{width, kTextViewHuge}, LineBreakMode::WordWrap).height;
  Size size{bounds().size.width, h + 2 * kInset};
  // Setting the size asks for layout, which comes back here.
  if (size != contentSize()) setContentSize(size);
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Recomputed after layout because the wrapping width depends on the current bounds.
  updateContentSize();
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = shared();
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  bool ok;
  {
    text_input::SwitchScope scope;
    ok = ScrollView::becomeFirstResponder();
  }
  if (!ok) return false;
  editing_ = true;
  text_input::didBecomeFirstResponder();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  postAbout(*this, text_input::kTextViewTextDidBeginEditingNotification);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return ScrollView::resignFirstResponder();
  auto keep = shared();
  if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  if (!ScrollView::resignFirstResponder()) return false;
  editing_ = false;
  text_input::didResignFirstResponder();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  postAbout(*this, text_input::kTextViewTextDidEndEditingNotification);
  return true;
}

void TextView::change(gfx::Range range, const std::string& replacement) {
  // Edits to a read-only view are dropped silently, before the delegate is asked.
  if (!editable_) return;
  auto keep = shared();
  if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return;
  setText(text_input::replaced(text_, range, replacement));
  if (auto d = delegate()) d->textViewDidChange(*this);
  postAbout(*this, text_input::kTextViewTextDidChangeNotification);
}

void TextView::insertText(const std::string& text) {
  // Appends at the end. Unlike the text field, newlines are kept.
  change(gfx::Range{text_input::length(text_), 0}, text);
}

void TextView::deleteBackward() {
  gfx::Range r = text_input::lastCharacter(text_);
  if (r.length > 0) change(r, "");
}

void TextView::contentTapped(Point contentPoint, const Touch& touch) {
  (void)contentPoint;
  (void)touch;
  if (editable_ && !isFirstResponder()) becomeFirstResponder();
}

void TextView::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  ctx.setFillColor(textColor_);
  // The text starts at the inset and wraps at the same width used for the content size, so the
  // drawing matches the scrollable height.
  Rect area(kInset, kInset, std::max(1.0, bounds().size.width - 2 * kInset), kTextViewHuge);
  gfx::drawString(ctx, text_, area, font_, LineBreakMode::WordWrap, alignment_);
}

}  // namespace ui
