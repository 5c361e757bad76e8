/*
 * Draws a centred row of dots and keeps three counters: the page count, the clamped current page,
 * and the page whose dot is lit. With deferring on, setCurrentPage moves the current page but the
 * lit dot waits for updateCurrentPageDisplay. A finished tap steps one page and sends value
 * changed.
 */
#include "platform/ui/page_control.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {
constexpr double kDotPitch = 16;
constexpr double kDotSize = 7;
}  // namespace

PageControl::PageControl() : PageControl(Rect()) {}

PageControl::PageControl(const Rect& frame) : Control(frame) { setOpaque(false); }

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // Re-clamps against the new count, then lights the current dot even when deferring. Current page
  // 4 with the count set to 3 becomes 2.
  setCurrentPage(current_);
  displayed_ = current_;
  updateHidden();
  setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
  // With zero pages the range is [0, 0], so the page is 0.
  current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
  if (!defers_) displayed_ = current_;
  setNeedsDisplay();
}

void PageControl::updateCurrentPageDisplay() {
  displayed_ = current_;
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSinglePage_ = h;
  updateHidden();
}

void PageControl::updateHidden() {
  // With hiding off, the hidden state is left as it is.
  if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(std::optional<Color> c) {
  tint_ = std::move(c);
  setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<Color> c) {
  currentTint_ = std::move(c);
  setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) {
  // Five pages give 80 by 36; zero pages still get one dot's width.
  return Size{kDotPitch * std::max(1, pages), 36};
}

Size PageControl::sizeThatFits(Size size) const {
  (void)size;
  return sizeForNumberOfPages(pages_);
}

void PageControl::endTracking(const Touch* touch, const Event* event) {
  Control::endTracking(touch, event);
  // Touches released outside the control, or with no pages, are ignored after the base call.
  if (!touch || !isTouchInside() || pages_ == 0) return;
  auto keep = shared();
  Point p = touch->locationInView(this);
  // The left half steps back and the right half steps forward. A step past either end, such as a
  // left tap on page 0, sends nothing.
  int next = p.x < bounds().midX() ? current_ - 1 : current_ + 1;
  if (next < 0 || next >= pages_) return;
  setCurrentPage(next);
  sendActionsForControlEvents(kControlEventValueChanged, event);
}

void PageControl::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  Rect b = bounds();
  // The first dot's left edge: the row spans pitch times pages, centred, with each 7-point dot
  // centred in its 16-point cell. At width 320 with 3 pages: 160 - 24 + 4.5 = 140.5, then 156.5
  // and 172.5.
  double x = b.midX() - kDotPitch * pages_ / 2 + (kDotPitch - kDotSize) / 2;
  for (int i = 0; i < pages_; ++i) {
    bool cur = i == displayed_;
    ctx.setFillColor(cur ? currentTint_.value_or(Color::whiteColor())
                         : tint_.value_or(Color::white(1, 0.3)));
    ctx.fillEllipse(Rect(x + i * kDotPitch, b.midY() - kDotSize / 2, kDotSize, kDotSize));
  }
}

}  // namespace ui
