/*
 * Provides three small controls for the live show pages. The colour-state button maps control
 * states to background colours and fades to the matching colour as it is touched or selected. The
 * inset label keeps an inner label inside its bounds less four insets, re-placed on each layout
 * pass. The page control keeps the page count and current page clamped, draws a centred row of
 * dots, and moves one page per tap.
 */
#include "liveshow/views/kvt_page_widgets.h"

#include <algorithm>

#include "platform/gfx/context.h"
#include "platform/ui/responder.h"

// --- Colour-state button ---

void KVTColorStateButton::setBackgroundColorForState(const ui::Color& color, unsigned state) {
  // Replaces any colour already stored for that state. The first colour set also becomes the
  // background when there is none yet.
  backgrounds_[state] = color;
  if (!backgroundColor()) setBackgroundColor(color);
}

void KVTColorStateButton::setSelected(bool selected, bool animated) {
  // The base selection is set first, so isSelected already matches when touchesEnded picks a
  // colour later.
  ui::Button::setSelected(selected);
  const unsigned state = selected ? ui::kControlStateSelected : ui::kControlStateNormal;
  if (animated) {
    animateBackgroundToColor(state);
  } else if (auto it = backgrounds_.find(state); it != backgrounds_.end()) {
    setBackgroundColor(it->second);
  }
}

void KVTColorStateButton::animateBackgroundToColor(unsigned state) {
  auto it = backgrounds_.find(state);
  if (it == backgrounds_.end()) return;
  const ui::Color color = it->second;
  ui::View::animate(0.2, [this, color] { setBackgroundColor(color); });
}

void KVTColorStateButton::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  ui::Button::touchesBegan(touches, event);
  // A touch fades to the highlighted colour. An end returns to the selected or normal colour, and
  // a cancel always returns to the normal colour.
  animateBackgroundToColor(ui::kControlStateHighlighted);
}

void KVTColorStateButton::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  ui::Button::touchesEnded(touches, event);
  animateBackgroundToColor(isSelected() ? ui::kControlStateSelected : ui::kControlStateNormal);
}

void KVTColorStateButton::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
  ui::Button::touchesCancelled(touches, event);
  animateBackgroundToColor(ui::kControlStateNormal);
}

// --- Inset label ---

KVTContentInsetLabel::KVTContentInsetLabel(const ui::Rect& frame) : ui::View(frame) {
  // The insets are still zero here, so the label first fills the bounds. Insets set later apply at
  // the next layout.
  label_ = std::make_shared<ui::Label>(textRect());
  label_->setBackgroundColor(ui::Color::clearColor());
  addSubview(label_);
}

ui::Rect KVTContentInsetLabel::textRect() const {
  const ui::Rect b = bounds();
  // Sizes are clamped at zero. For a width of 20 with insets of 15 and 10, the width is 0 rather
  // than -5.
  return {b.origin.x + leftInset, b.origin.y + topInset,
          std::max(0.0, b.size.width - leftInset - rightInset),
          std::max(0.0, b.size.height - topInset - bottomInset)};
}

void KVTContentInsetLabel::layoutSubviews() {
  ui::View::layoutSubviews();
  label_->setFrame(textRect());
}

// --- Page control ---

void KVTPageControl::setNumberOfPages(int n) {
  // A negative count becomes 0, and the current page is clamped again to the new count.
  pages_ = std::max(0, n);
  setCurrentPage(current_);
  setNeedsDisplay();
}

void KVTPageControl::setCurrentPage(int page) {
  // Kept within 0 to pages-1: with 3 pages, page 5 becomes 2; with 0 pages, the current page is 0.
  current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
  setNeedsDisplay();
}

void KVTPageControl::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  if (!touches.empty() && pages_ > 1) {
    const double x = touches.front()->locationInView(this).x;
    const int before = current_;
    // A tap on the left half goes back a page and one on the right half goes forward. At either
    // end the clamp keeps the page, and no value-changed is sent.
    setCurrentPage(current_ + (x < bounds().size.width / 2 ? -1 : 1));
    if (current_ != before) sendActionsForControlEvents(ui::kControlEventValueChanged, &event);
  }
  ui::Control::touchesEnded(touches, event);
}

void KVTPageControl::drawRect(gfx::Context& ctx, const ui::Rect&) {
  if (pages_ < 1) return;
  const double dot = 7, gap = 9;
  // The dots are 7 wide with 9-point gaps, centred. With 3 pages, total = 3*7+2*9 = 39, so in a
  // 100-wide control the first dot starts at x 30.5.
  const double total = pages_ * dot + (pages_ - 1) * gap;
  double x = (bounds().size.width - total) / 2;
  const double y = (bounds().size.height - dot) / 2;
  for (int i = 0; i < pages_; ++i, x += dot + gap) {
    ctx.setFillColor(i == current_ ? ui::Color::whiteColor() : ui::Color::white(1, 0.35));
    ctx.fillEllipse({x, y, dot, dot});
  }
}
