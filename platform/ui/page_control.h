#pragma once

#include <optional>

#include "platform/ui/control.h"

namespace ui {

// A row of dots, one per page, the current one highlighted. A tap on the
// left or right half moves one page back or forward and sends value
// changed. Main thread.
class PageControl : public Control {
 public:
  PageControl();
  explicit PageControl(const Rect& frame);

  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  // Clamped to the pages.
  void setCurrentPage(int page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h);
  // The dots keep showing the old page until updateCurrentPageDisplay.
  bool defersCurrentPageDisplay() const { return defers_; }
  void setDefersCurrentPageDisplay(bool d) { defers_ = d; }
  void updateCurrentPageDisplay();
  int displayedPage() const { return displayed_; }
  std::optional<Color> pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(std::optional<Color> c);
  std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<Color> c);
  // Width 16 points per page (at least one), height 36.
  static Size sizeForNumberOfPages(int pages);

  Size sizeThatFits(Size size) const override;
  void endTracking(const Touch* touch, const Event* event) override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  void updateHidden();

  int pages_ = 0;
  int current_ = 0;
  int displayed_ = 0;
  bool hidesForSinglePage_ = false;
  bool defers_ = false;
  std::optional<Color> tint_;
  std::optional<Color> currentTint_;
};

}  // namespace ui
