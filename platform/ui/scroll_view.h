#pragma once

#include <memory>
#include <optional>

#include "platform/runloop/timer.h"
#include "platform/ui/view.h"

namespace ui {

class ScrollView;

// What a scroll view tells about scrolling and zooming. Every operation is
// optional. Main thread.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // `targetContentOffset` may be changed to move where deceleration ends.
  virtual void scrollViewWillEndDragging(ScrollView&, Point velocity, Point* targetContentOffset) {
    (void)velocity;
    (void)targetContentOffset;
  }
  virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual ViewPtr viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView&, View* view) { (void)view; }
  virtual void scrollViewDidZoom(ScrollView&) {}
  virtual void scrollViewDidEndZooming(ScrollView&, View* view, double scale) {
    (void)view;
    (void)scale;
  }
  virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

inline constexpr double kScrollViewDecelerationRateNormal = 0.998;
inline constexpr double kScrollViewDecelerationRateFast = 0.99;

// A view whose bounds origin is the content offset. A drag moves the
// content (rubber-banding past the edges when it bounces), then it
// decelerates with the finger's velocity, or settles on a page when paging.
// Two fingers zoom the delegate's zooming view within the scale limits.
// One that cannot scroll (scrolling off, or content that fits) lets a drag
// through to the nearest enclosing scroll view that can.
// Animations run on common-mode timers, so they go on while a drag holds
// the main loop in the tracking mode (the device input does that while
// fingers are down; the scroll view keeps it while decelerating). Main thread.
class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  // Animated: moves over 0.3 s, then did-end-scrolling-animation.
  void setContentOffset(Point p, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets i);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(EdgeInsets i) { indicatorInsets_ = i; }
  // Scrolls the least needed so that `rect` (content space) is visible.
  void scrollRectToVisible(const Rect& rect, bool animated);

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double r) { decelerationRate_ = r; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
  void flashScrollIndicators() { ++flashes_; }
  int indicatorFlashCount() const { return flashes_; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isZooming() const { return zooming_; }
  bool isZoomBouncing() const { return false; }

  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double s) { minZoom_ = s; }
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double s) { maxZoom_ = s; }
  double zoomScale() const { return zoomScale_; }
  // Clamped to the limits; needs the delegate's zooming view.
  void setZoomScale(double scale, bool animated = false);
  // Zooms so that `rect` (in the zooming view's space) fills the bounds.
  void zoomToRect(const Rect& rect, bool animated);
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool b) { bouncesZoom_ = b; }

  // A tap on the status bar: asks the delegate, then scrolls to the top.
  bool scrollToTop();

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 protected:
  // Subclasses (tables) react to offset changes here; call the base.
  virtual void didChangeOffset();
  // A touch that ended without dragging (a tap inside the content).
  virtual void contentTapped(Point contentPoint, const Touch& touch) {
    (void)contentPoint;
    (void)touch;
  }
  Point minOffset() const;
  Point maxOffset() const;

 private:
  void setOffsetInternal(Point p);
  Point clamp(Point p) const;
  bool canScrollX() const;
  bool canScrollY() const;
  void stopAnimation();
  void startTimer(std::function<bool(double now)> step);
  void endDrag();
  void beginDeceleration(Point velocity, Point target);
  void applyZoom(double scale, Point anchorInBounds);

  std::weak_ptr<ScrollViewDelegate> delegate_;
  Size contentSize_{};
  EdgeInsets contentInset_{};
  EdgeInsets indicatorInsets_{};
  bool paging_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool scrollEnabled_ = true;
  bool scrollsToTop_ = true;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool delaysContentTouches_ = true;
  double decelerationRate_ = kScrollViewDecelerationRateNormal;
  int flashes_ = 0;

  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  bool zooming_ = false;
  bool holdingMode_ = false;
  // This touch sequence goes on up the responder chain: the view cannot
  // scroll, so an enclosing scroll view takes the drag. A touch that stays
  // put is still this view's tap.
  bool passingOn_ = false;
  bool passedMoved_ = false;
  Point touchStart_{};
  Point offsetStart_{};
  Point lastPoint_{};
  double lastTime_ = 0;
  Point velocity_{};
  double pinchStartDistance_ = 0;
  double pinchStartScale_ = 1;

  double minZoom_ = 1;
  double maxZoom_ = 1;
  double zoomScale_ = 1;
  bool bouncesZoom_ = true;
  std::shared_ptr<rl::Timer> timer_;
};

}  // namespace ui
