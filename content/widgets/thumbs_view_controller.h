/*
 * Declares the photo grid's pieces. PhotoBrowserDataSource supplies photos and optional overrides,
 * and its answers flags tell callers which optional operation to use. ThumbsViewDataSource is the
 * narrower interface ThumbsView queries during layout, and ThumbView is one tappable thumbnail.
 * ThumbsViewController ties them together: it keeps its data source weakly and wires itself in as
 * the grid's source. Thumbs and the grid refer back to the controller weakly.
 */
#pragma once

#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class ThumbView;
class PhotoView;

// The photos of the grid and of the paging viewer. Optional operations
// say whether they are answered.
class PhotoBrowserDataSource {
 public:
  virtual ~PhotoBrowserDataSource() = default;
  // The grid treats a negative count as zero.
  virtual int numberOfPhotos() = 0;

  // Each answers flag defaults to false, and each default operation returns null or does nothing,
  // so a source overrides a flag together with its operation.
  virtual bool answersThumbImageAtIndex() const { return false; }
  virtual std::shared_ptr<const gfx::Image> thumbImageAtIndex(int index) {
    (void)index;
    return nullptr;
  }
  // When true, the grid controller hands the thumb itself to the two-argument form and sets no
  // image of its own.
  virtual bool answersThumbImageAtIndexThumbView() const { return false; }
  virtual void thumbImageAtIndex(int index, const std::shared_ptr<ThumbView>& thumbView) {
    (void)index;
    (void)thumbView;
  }
  // Read once when the controller loads its view; nullopt keeps the grid defaults (66 × 66, 4 or 6
  // per row, no border).
  virtual std::optional<ui::Size> thumbSize() { return std::nullopt; }
  virtual std::optional<int> thumbsPerRow() { return std::nullopt; }
  virtual std::optional<bool> thumbsHaveBorder() { return std::nullopt; }

  // The viewer's.
  virtual bool answersImageAtIndexPhotoView() const { return false; }
  virtual void imageAtIndex(int index, const std::shared_ptr<PhotoView>& photoView) {
    (void)index;
    (void)photoView;
  }
  virtual std::shared_ptr<const gfx::Image> imageAtIndex(int index) {
    (void)index;
    return nullptr;
  }
  virtual bool answersDeleteImageAtIndex() const { return false; }
  virtual void deleteImageAtIndex(int index) { (void)index; }
  virtual bool answersExportImageAtIndex() const { return false; }
  virtual void exportImageAtIndex(int index) { (void)index; }
  virtual std::optional<ui::Color> imageBackgroundColor() { return std::nullopt; }
};

class ThumbsView;
class ThumbsViewController;

class ThumbsViewDataSource {
 public:
  virtual ~ThumbsViewDataSource() = default;
  virtual int thumbsViewNumberOfThumbs(ThumbsView& view) = 0;
  virtual std::shared_ptr<ThumbView> thumbsViewThumbForIndex(ThumbsView& view, int index) = 0;
};

// One thumbnail: a button whose tag is its index; a touch reports the index
// to its controller.
class ThumbView : public ui::Button {
 public:
  static std::shared_ptr<ThumbView> create(const ui::Rect& frame);
  ThumbView();
  void setController(std::weak_ptr<ThumbsViewController> c) { controller_ = std::move(c); }
  void setThumbImage(std::shared_ptr<const gfx::Image> image);
  void setHasBorder(bool border);
  // Reports tag() to the controller as the index.
  void didTouch();
  // The picture fills the square (aspect fill).
  void layoutSubviews() override;

 private:
  // Held weakly; taps go nowhere once the controller is gone.
  std::weak_ptr<ThumbsViewController> controller_;
};

// The grid: lays out and recycles thumbnails over a translucent panel.
class ThumbsView : public ui::ScrollView {
 public:
  static std::shared_ptr<ThumbsView> create(const ui::Rect& frame);
  explicit ThumbsView(const ui::Rect& frame) : ui::ScrollView(frame) {}

  // Both back-references are weak; the controller owns the grid.
  void setDataSource(std::weak_ptr<ThumbsViewDataSource> d) { dataSource_ = std::move(d); }
  void setController(std::weak_ptr<ThumbsViewController> c) { controller_ = std::move(c); }
  std::shared_ptr<ThumbsViewController> controller() const { return controller_.lock(); }
  bool thumbsHaveBorder() const { return thumbsHaveBorder_; }
  void setThumbsHaveBorder(bool b) { thumbsHaveBorder_ = b; }
  int thumbsPerRow() const { return thumbsPerRow_; }
  // INT_MIN asks layout to fit as many per row as the usable width allows.
  void setThumbsPerRow(int n) { thumbsPerRow_ = n; }
  ui::Size thumbSize() const { return thumbSize_; }
  // Takes effect at the next layout pass.
  void setThumbSize(ui::Size s) { thumbSize_ = s; }
  const std::shared_ptr<ui::View>& bodyView() const { return bodyView_; }
  size_t reusableCount() const { return reusable_.size(); }

  void reloadData();
  // Empties the grid into the pool and resets the placed range, so the next layout fetches every
  // index again.
  void queueReusableThumbViews();
  std::shared_ptr<ThumbView> dequeueReusableThumbView();
  void setBodyViewHeight(double h);
  void layoutSubviews() override;

 private:
  void init();

  std::weak_ptr<ThumbsViewDataSource> dataSource_;
  std::weak_ptr<ThumbsViewController> controller_;
  bool thumbsHaveBorder_ = false;
  int thumbsPerRow_ = 4;
  ui::Size thumbSize_{66, 66};
  std::shared_ptr<ui::View> bodyView_;
  // Pool of detached thumbs, reused last in, first out.
  std::vector<std::shared_ptr<ThumbView>> reusable_;
  // Half-open range of indices placed by the last layout; INT_MAX to INT_MIN is empty.
  int firstVisible_ = INT_MAX;
  int lastVisible_ = INT_MIN;
  // Column count of the last layout; no computed count equals INT_MIN, so the first layout counts
  // as a change.
  int lastItemsPerRow_ = INT_MIN;
};

// A screen that shows a data source's photos as a grid and opens the paging
// viewer on a tap (subclasses replace that).
class ThumbsViewController : public ui::ViewController, public ThumbsViewDataSource {
 public:
  ThumbsViewController() = default;

  std::shared_ptr<PhotoBrowserDataSource> dataSource() const { return dataSource_.lock(); }
  // Not owned.
  void setDataSource(std::weak_ptr<PhotoBrowserDataSource> dataSource);
  const std::shared_ptr<ThumbsView>& thumbsView() const { return thumbsView_; }
  void reloadThumbs();
  // Called around every reloadThumbs; empty by default.
  virtual void willLoadThumbs() {}
  virtual void didLoadThumbs() {}
  // Virtual so subclasses can replace the default push of the paging viewer.
  virtual void didSelectThumbAtIndex(int index);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int thumbsViewNumberOfThumbs(ThumbsView& view) override;
  std::shared_ptr<ThumbView> thumbsViewThumbForIndex(ThumbsView& view, int index) override;

 private:
  std::weak_ptr<PhotoBrowserDataSource> dataSource_;
  std::shared_ptr<ThumbsView> thumbsView_;
  // Guards navbarWasTranslucent_ so that only the first appearance records it.
  bool viewDidAppearOnce_ = false;
  bool navbarWasTranslucent_ = false;
};
