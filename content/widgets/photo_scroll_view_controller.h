#pragma once

#include <memory>
#include <vector>

#include "content/widgets/thumbs_view_controller.h"
#include "platform/runloop/timer.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class PhotoScrollViewController;

// One zoomable page of the viewer: a double tap zooms to 5x around the
// finger or back out; a single tap toggles the viewer's chrome after 0.5 s.
class PhotoView : public ui::ScrollView, public ui::ScrollViewDelegate {
 public:
  static std::shared_ptr<PhotoView> create(const ui::Rect& frame, int index,
                                           std::weak_ptr<PhotoScrollViewController> scroller);
  explicit PhotoView(const ui::Rect& frame) : ui::ScrollView(frame) {}
  ~PhotoView() override;
  int index() const { return index_; }
  void setIndex(int index) { index_ = index; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  void setImage(std::shared_ptr<const gfx::Image> image);
  void zoomOut();
  // Fits the page to a new frame, keeping its zoom (unless it was at the
  // minimum) and the point in its middle.
  void reframe(const ui::Rect& frame);

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_; }

 private:
  int index_ = 0;
  std::weak_ptr<PhotoScrollViewController> scroller_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<rl::Timer> tapTimer_;
};

// The grid's own full-screen viewer: pages through the data source's photos
// with a navigation bar and toolbar that hide after 5 s. A trash button
// (when the data source deletes) asks in an action sheet before deleting.
class PhotoScrollViewController : public ui::ViewController,
                                  public ui::ScrollViewDelegate,
                                  public ui::AlertViewDelegate {
 public:
  static std::shared_ptr<PhotoScrollViewController> create(
      std::weak_ptr<PhotoBrowserDataSource> dataSource, int startIndex);
  ~PhotoScrollViewController() override;

  int currentIndex() const { return currentIndex_; }
  void setCurrentIndex(int index);
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
  std::shared_ptr<PhotoView> pageAt(int index) const;
  bool isChromeHidden() const { return chromeHidden_; }
  void toggleChrome();
  void hideChrome();
  void showChrome();
  void previous();
  void next();
  int photoCount() const { return count_; }
  const ui::BarButtonItemPtr& trashButton() const { return trashButton_; }
  const ui::BarButtonItemPtr& previousButton() const { return previousButton_; }
  const ui::BarButtonItemPtr& nextButton() const { return nextButton_; }
  // The trash button's question; "Delete Photo" deletes the current photo.
  void askToDelete();
  void deleteCurrentPhoto();
  void clickedButtonAtIndex(ui::AlertView& sheet, int index) override;

  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskAll; }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
  void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
  void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                 double duration) override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void scrollViewDidScroll(ui::ScrollView& view) override;
  void scrollViewWillBeginDragging(ui::ScrollView& view) override;

 private:
  PhotoScrollViewController() = default;
  void loadPage(int index);
  void unloadPage(int index);
  void startChromeTimer();
  void cancelChromeTimer();
  ui::Rect pageFrame(int index) const;
  void setChromeStatusBarHidden(bool hidden);

  std::shared_ptr<PhotoBrowserDataSource> dataSource_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::Toolbar> toolbar_;
  ui::BarButtonItemPtr previousButton_, nextButton_, trashButton_;
  int startIndex_ = 0;
  int currentIndex_ = -1;
  int count_ = 0;
  std::vector<std::shared_ptr<PhotoView>> pages_;
  int firstVisiblePageBeforeRotation_ = 0;
  double fractionScrolledBeforeRotation_ = 0;
  ui::StatusBarStyle previousStatusBarStyle_ = ui::StatusBarStyle::Default;
  bool statusBarWasHidden_ = false;
  bool chromeHidden_ = false;
  bool appearedOnce_ = false;
  bool navbarWasTranslucent_ = false;
  std::shared_ptr<rl::Timer> chromeTimer_;
};
