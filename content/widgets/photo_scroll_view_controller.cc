/*
 * Implements a zoomable photo page and the paging viewer that holds one page per photo. `loadView`
 * builds a horizontal paging scroller 40 points wider than the screen, so each page sits at index
 * × width + 20 with a 20-point margin on each side. `setCurrentIndex` is the hub: it loads the
 * current page and its neighbours, drops pages two away, and updates the title and arrow buttons.
 * Scrolling, the arrows, deletion and appearance all end in it. Bar buttons, a single tap on a
 * page and a 5-second timer drive the hiding and showing of the navigation bar, toolbar and status
 * bar, through weak pointers so none of them keeps the viewer alive.
 */
#include "content/widgets/photo_scroll_view_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

namespace {

// Seconds after the last restart of the chrome timer before `hideChrome` runs.
constexpr double kChromeSeconds = 5.0;

// Loads `<resourcePath>/PhotoBrowser.bundle/images/<name>` at the main screen's scale.
std::shared_ptr<gfx::Image> arrowImage(const char* name) {
  return gfx::Image::named(
      base::format("%@/%@", base::Bundle::mainBundle()->resourcePath(),
                   base::format("PhotoBrowser.bundle/images/%@", std::string(name))),
      ui::Screen::mainScreen().scale());
}

}  // namespace

// --- Page ---

std::shared_ptr<PhotoView> PhotoView::create(const ui::Rect& frame, int index,
                                             std::weak_ptr<PhotoScrollViewController> scroller) {
  auto view = std::make_shared<PhotoView>(frame);
  view->index_ = index;
  view->scroller_ = std::move(scroller);
  // The page is its own scroll delegate, so `viewForZoomingInScrollView` makes the image view the
  // zoomed content.
  view->setDelegate(std::static_pointer_cast<PhotoView>(view->shared()));
  // Also the scale that a double tap zooms in to.
  view->setMaximumZoomScale(5.0);
  view->setShowsHorizontalScrollIndicator(false);
  view->setShowsVerticalScrollIndicator(false);
  // The image view fills the page at the origin, and the content size equals the frame, so there
  // is nothing to scroll until the user zooms.
  view->imageView_ = std::make_shared<ui::ImageView>(ui::Rect({0, 0}, frame.size));
  view->imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  view->addSubview(view->imageView_);
  view->setContentSize(frame.size);
  return view;
}

PhotoView::~PhotoView() {
  // A pending single tap would otherwise still fire after the page is gone.
  if (tapTimer_) tapTimer_->invalidate();
}

void PhotoView::setImage(std::shared_ptr<const gfx::Image> image) {
  imageView_->setImage(std::move(image));
}

void PhotoView::zoomOut() {
  setZoomScale(minimumZoomScale(), false);
  // Zooming rescales the image view, so its frame is put back to the page's bounds.
  imageView_->setFrame({{0, 0}, bounds().size});
}

void PhotoView::reframe(const ui::Rect& frame) {
  // The middle of the view, converted to unzoomed content coordinates: at zoom 2, offset (300, 0)
  // and bounds 320×480 it is ((300+160)/2, (0+240)/2) = (230, 120).
  const double zoom = zoomScale();
  const bool atMinimum = zoom == minimumZoomScale();
  const ui::Size old = bounds().size;
  const ui::Point centre{(contentOffset().x + old.width / 2) / zoom,
                         (contentOffset().y + old.height / 2) / zoom};
  // Zoom is reset before resizing so the frame, image view and content size are all set at the
  // unzoomed scale.
  setZoomScale(minimumZoomScale(), false);
  setFrame(frame);
  imageView_->setFrame({{0, 0}, frame.size});
  setContentSize(frame.size);
  // Exact comparison with the minimum; a page that was not zoomed just returns to the top-left
  // corner.
  if (atMinimum) {
    setContentOffset({0, 0});
    return;
  }
  setZoomScale(zoom, false);
  // The point that was in the middle stays there, within the content.
  const ui::Size b = bounds().size, c = contentSize();
  const double scale = zoomScale();
  // Offset = centre × scale − half the bounds. From (230, 120) at scale 2 with 480×320 bounds this
  // gives (220, 80). The result is clamped to the scrollable range, and `max(0, …)` keeps that
  // range valid when the content is smaller than the view.
  setContentOffset({std::clamp(centre.x * scale - b.width / 2, 0.0, std::max(0.0, c.width - b.width)),
                    std::clamp(centre.y * scale - b.height / 2, 0.0,
                               std::max(0.0, c.height - b.height))});
}

void PhotoView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  // The base class runs first so normal scrolling and zooming still see the touch.
  ui::ScrollView::touchesBegan(touches, event);
  for (const auto& t : event.allTouches()) {
    if (!t || t->tapCount() != 2) continue;
    // The single-tap timer from the first tap is cancelled, so a double tap never also toggles the
    // chrome.
    if (tapTimer_) tapTimer_->invalidate();
    tapTimer_.reset();
    if (zoomScale() != minimumZoomScale()) {
      zoomToRect({{0, 0}, bounds().size}, true);
    } else {
      const ui::Point p = t->locationInView(imageView_.get());
      const double scale = maximumZoomScale();
      // A rect of bounds ÷ maximum scale, centred on the finger in image-view coordinates. For
      // 320×480 bounds at 5x it is 64×96, which fills the page at 5x.
      const double w = bounds().size.width / scale, h = bounds().size.height / scale;
      zoomToRect({p.x - w / 2, p.y - h / 2, w, h}, true);
    }
    // Only the first double-tap touch is acted on.
    return;
  }
}

void PhotoView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  ui::ScrollView::touchesEnded(touches, event);
  const auto& all = event.allTouches();
  // Only a lone touch on its first tap counts. A second tap within 0.5 s arrives in `touchesBegan`
  // with a tap count of 2 and cancels this timer.
  if (all.size() != 1 || !all.front() || all.front()->tapCount() != 1) return;
  if (tapTimer_) tapTimer_->invalidate();
  // Copies the weak pointer into the timer's closure so the timer does not own the viewer.
  auto scroller = scroller_;
  tapTimer_ = rl::Timer::scheduled(0.5, false, [scroller](rl::Timer&) {
    if (auto s = scroller.lock()) s->toggleChrome();
  });
}

// --- Viewer ---

std::shared_ptr<PhotoScrollViewController> PhotoScrollViewController::create(
    std::weak_ptr<PhotoBrowserDataSource> dataSource, int startIndex) {
  // Uses `new` because the constructor is private, which `make_shared` cannot reach.
  std::shared_ptr<PhotoScrollViewController> viewer(new PhotoScrollViewController());
  // Locked into a strong pointer, so the viewer keeps its data source alive from here on. It is
  // null if the source had already expired.
  viewer->dataSource_ = dataSource.lock();
  viewer->startIndex_ = startIndex;
  viewer->setWantsFullScreenLayout(true);
  // Read once here. If the status bar was already hidden, `setChromeStatusBarHidden` never touches
  // it.
  viewer->statusBarWasHidden_ = ui::Application::sharedApplication()->isStatusBarHidden();
  viewer->setHidesBottomBarWhenPushed(true);
  return viewer;
}

PhotoScrollViewController::~PhotoScrollViewController() { cancelChromeTimer(); }

std::shared_ptr<PhotoView> PhotoScrollViewController::pageAt(int index) const {
  // Null for an index out of range and for a slot whose page is not loaded.
  if (index < 0 || index >= int(pages_.size())) return nullptr;
  return pages_[size_t(index)];
}

void PhotoScrollViewController::loadView() {
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  auto root = std::make_shared<ui::View>(screen);
  // Extends 20 points past each screen edge so that paging by the scroller's width leaves a
  // 40-point gap between photos.
  scrollView_ = std::make_shared<ui::ScrollView>(
      ui::Rect(screen.origin.x - 20, 0, screen.size.width + 40, screen.size.height));
  scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                   ui::kAutoresizingFlexibleHeight);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  // The viewer is the scroller's delegate, which is how swiping updates the current index.
  scrollView_->setDelegate(std::static_pointer_cast<PhotoScrollViewController>(sharedController()));
  std::optional<ui::Color> background;
  if (dataSource_) background = dataSource_->imageBackgroundColor();
  // Black when there is no data source or it gives no colour.
  scrollView_->setBackgroundColor(background.value_or(ui::Color::blackColor()));
  root->addSubview(scrollView_);

  toolbar_ = std::make_shared<ui::Toolbar>(
      ui::Rect(0, screen.size.height - 44, screen.size.width, 44));
  toolbar_->setBarStyle(ui::BarStyle::Black);
  toolbar_->setTranslucent(true);
  // Buttons and timers capture this weak pointer so the toolbar, which the viewer owns, holds no
  // reference back to it.
  std::weak_ptr<PhotoScrollViewController> weak =
      std::static_pointer_cast<PhotoScrollViewController>(sharedController());
  auto flex = [] { return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace); };
  previousButton_ = ui::BarButtonItem::withImage(arrowImage("previousIcon.png"),
                                                 ui::BarButtonItemStyle::Plain,
                                                 [weak](ui::BarButtonItem&) {
                                                   if (auto s = weak.lock()) s->previous();
                                                 });
  nextButton_ = ui::BarButtonItem::withImage(arrowImage("nextIcon.png"),
                                             ui::BarButtonItemStyle::Plain,
                                             [weak](ui::BarButtonItem&) {
                                               if (auto s = weak.lock()) s->next();
                                             });
  std::vector<ui::BarButtonItemPtr> items;
  // The export button is added only when the source answers for export, so its closure can use
  // `dataSource_` without a null check. Exporting restarts the chrome timer.
  if (dataSource_ && dataSource_->answersExportImageAtIndex()) {
    items.push_back(ui::BarButtonItem::withSystemItem(
        ui::BarButtonSystemItem::Action, [weak](ui::BarButtonItem&) {
          auto s = weak.lock();
          if (!s) return;
          s->dataSource_->exportImageAtIndex(s->currentIndex_);
          s->startChromeTimer();
        }));
  }
  // The flexible spaces centre the two arrows between the outer buttons.
  items.insert(items.end(), {flex(), previousButton_, flex(), nextButton_, flex()});
  if (dataSource_ && dataSource_->answersDeleteImageAtIndex()) {
    trashButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Trash,
                                                     [weak](ui::BarButtonItem&) {
                                                       if (auto s = weak.lock()) s->askToDelete();
                                                     });
    items.push_back(trashButton_);
  }
  toolbar_->setItems(items);
  root->addSubview(toolbar_);
  setView(root);

  // A negative count from the source is treated as zero. Every page slot starts empty and is
  // filled only by `loadPage`.
  count_ = dataSource_ ? std::max(0, dataSource_->numberOfPhotos()) : 0;
  pages_.assign(size_t(count_), nullptr);
  const ui::Size size = scrollView_->bounds().size;
  // The height is half the bounds so the content never scrolls vertically. Three photos at a width
  // of 360 give a content width of 1080.
  scrollView_->setContentSize({size.width * count_, size.height / 2});
}

void PhotoScrollViewController::loadPage(int index) {
  if (index < 0 || index >= count_) return;
  auto& page = pages_[size_t(index)];
  // An already loaded neighbour is zoomed back out, so it reappears at normal size.
  if (page) {
    page->zoomOut();
    return;
  }
  page = PhotoView::create(pageFrame(index), index,
                           std::static_pointer_cast<PhotoScrollViewController>(sharedController()));
  // `count_` is positive only with a data source, so `dataSource_` is non-null here. The source
  // either fills the page it is given or returns an image to set.
  if (dataSource_->answersImageAtIndexPhotoView()) {
    dataSource_->imageAtIndex(index, page);
  } else {
    page->setImage(dataSource_->imageAtIndex(index));
  }
  scrollView_->addSubview(page);
}

ui::Rect PhotoScrollViewController::pageFrame(int index) const {
  const ui::Size size = scrollView_->bounds().size;
  // With a 360-point scroller, page 2 spans x = 740 to 1060, exactly the screen's width.
  return {index * size.width + 20, 0, size.width - 40, size.height};
}

void PhotoScrollViewController::unloadPage(int index) {
  if (index < 0 || index >= count_) return;
  if (auto& page = pages_[size_t(index)]) {
    page->removeFromSuperview();
    // The slot itself stays, so the indices of the other pages are unchanged.
    page.reset();
  }
}

void PhotoScrollViewController::setCurrentIndex(int index) {
  // Touching `view()` loads the view, so the scroller and buttons exist before they are used.
  if (!isViewLoaded()) view();
  if (count_ == 0) return;
  // Any index is forced into range. The current page loads first, then its neighbours, and only
  // the pages exactly two away are unloaded.
  index = std::clamp(index, 0, count_ - 1);
  currentIndex_ = index;
  loadPage(index);
  loadPage(index + 1);
  loadPage(index - 1);
  unloadPage(index + 2);
  unloadPage(index - 2);
  const std::string format =
      base::Bundle::mainBundle()->localizedStringForKey("%1$i of %2$i", "%1$i of %2$i");
  // Index 2 of 24 becomes "3 of 24" through the localized format.
  setTitle(base::format(format.c_str(), index + 1, count_));
  previousButton_->setEnabled(index > 0);
  nextButton_->setEnabled(index < count_ - 1);
}

void PhotoScrollViewController::previous() {
  if (currentIndex_ <= 0) return;
  const double w = scrollView_->bounds().size.width;
  // The scroller is moved first, without animation, and then the index follows. The timer restart
  // keeps the bars up for another 5 s.
  scrollView_->setContentOffset({(currentIndex_ - 1) * w, 0});
  setCurrentIndex(currentIndex_ - 1);
  startChromeTimer();
}

void PhotoScrollViewController::next() {
  if (currentIndex_ >= count_ - 1) return;
  const double w = scrollView_->bounds().size.width;
  scrollView_->setContentOffset({(currentIndex_ + 1) * w, 0});
  setCurrentIndex(currentIndex_ + 1);
  startChromeTimer();
}

void PhotoScrollViewController::scrollViewDidScroll(ui::ScrollView& view) {
  const double w = view.bounds().size.width;
  if (w <= 0) return;
  // Floor of offset ÷ width: at a width of 360, an offset of 359 is page 0 and 360 is page 1.
  // Swiping forward changes the index only at a full page, while swiping back changes it as soon
  // as the offset drops below one. A zero width before layout is skipped to avoid dividing by it.
  const int index = int(std::floor(view.contentOffset().x / w));
  if (index != currentIndex_ && index >= 0 && index < count_) setCurrentIndex(index);
}

// Dragging hides the bars at once instead of waiting for the timer.
void PhotoScrollViewController::scrollViewWillBeginDragging(ui::ScrollView&) { hideChrome(); }

void PhotoScrollViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  auto nav = navigationController();
  auto app = ui::Application::sharedApplication();
  // The original bar translucency and status style are recorded only on the first appearance, so
  // coming back from another screen does not save the viewer's own settings as the ones to
  // restore.
  if (!appearedOnce_) {
    appearedOnce_ = true;
    if (nav) navbarWasTranslucent_ = nav->navigationBar()->isTranslucent();
    previousStatusBarStyle_ = app->statusBarStyle();
  }
  if (nav) nav->navigationBar()->setTranslucent(true);
  app->setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent, animated);
  const double w = scrollView_->bounds().size.width;
  // Every appearance goes back to `startIndex_`. The offset uses a negative start index as 0, and
  // `setCurrentIndex` clamps it too.
  scrollView_->setContentOffset({std::max(0, startIndex_) * w, 0});
  setCurrentIndex(startIndex_);
  startChromeTimer();
}

void PhotoScrollViewController::viewWillDisappear(bool animated) {
  // Stops the timer first so it cannot hide the bars of the screen being returned to.
  cancelChromeTimer();
  if (auto nav = navigationController()) {
    nav->navigationBar()->setTranslucent(navbarWasTranslucent_);
    // Puts the navigation bar back to full opacity in case `hideChrome` faded it.
    nav->navigationBar()->setAlpha(1);
  }
  ui::Application::sharedApplication()->setStatusBarStyle(previousStatusBarStyle_, animated);
  // The screen below gets its status bar back even when the chrome was hidden.
  if (chromeHidden_) setChromeStatusBarHidden(false);
  ui::ViewController::viewWillDisappear(animated);
}

void PhotoScrollViewController::startChromeTimer() {
  // Single-shot. Each start replaces any pending timer, so the countdown runs from the most recent
  // action.
  cancelChromeTimer();
  std::weak_ptr<PhotoScrollViewController> weak =
      std::static_pointer_cast<PhotoScrollViewController>(sharedController());
  chromeTimer_ = rl::Timer::scheduled(kChromeSeconds, false, [weak](rl::Timer&) {
    if (auto s = weak.lock()) s->hideChrome();
  });
}

void PhotoScrollViewController::cancelChromeTimer() {
  if (chromeTimer_) chromeTimer_->invalidate();
  chromeTimer_.reset();
}

void PhotoScrollViewController::hideChrome() {
  cancelChromeTimer();
  chromeHidden_ = true;
  auto nav = navigationController();
  auto toolbar = toolbar_;
  // Fades both bars to transparent over 0.4 s. They stay in the hierarchy.
  ui::View::animate(0.4, [nav, toolbar] {
    if (nav) nav->navigationBar()->setAlpha(0);
    if (toolbar) toolbar->setAlpha(0);
  });
  setChromeStatusBarHidden(true);
}

void PhotoScrollViewController::setChromeStatusBarHidden(bool hidden) {
  // Does nothing when the status bar was hidden at creation, so the viewer never shows it.
  if (statusBarWasHidden_) return;
  ui::Application::sharedApplication()->setStatusBarHidden(hidden, true);
}

void PhotoScrollViewController::showChrome() {
  // Shows the bars at once without animation and starts a new hide countdown.
  chromeHidden_ = false;
  if (auto nav = navigationController()) nav->navigationBar()->setAlpha(1);
  if (toolbar_) toolbar_->setAlpha(1);
  setChromeStatusBarHidden(false);
  startChromeTimer();
}

void PhotoScrollViewController::toggleChrome() { chromeHidden_ ? showChrome() : hideChrome(); }

// --- Deleting ---

void PhotoScrollViewController::askToDelete() {
  // Nothing to delete, no source or no view means no sheet.
  if (count_ <= 0 || !dataSource_ || !isViewLoaded()) return;
  auto bundle = base::Bundle::mainBundle();
  // An action sheet with no title, a Cancel button and the destructive "Delete Photo". The viewer
  // is its delegate, so the choice comes back through `clickedButtonAtIndex`.
  auto sheet = std::make_shared<ui::AlertView>(
      "", "", std::static_pointer_cast<PhotoScrollViewController>(sharedController()),
      bundle->localizedStringForKey("Cancel", "Cancel"), std::vector<std::string>{},
      ui::AlertView::Kind::ActionSheet, bundle->localizedStringForKey("Delete Photo", "Delete Photo"));
  sheet->showInView(*view());
}

void PhotoScrollViewController::clickedButtonAtIndex(ui::AlertView& sheet, int index) {
  // Any button but the destructive one only restarts the timer. After the last photo is deleted no
  // timer starts, because `count_` is then 0.
  if (index == sheet.destructiveButtonIndex()) deleteCurrentPhoto();
  if (count_ > 0) startChromeTimer();
}

void PhotoScrollViewController::deleteCurrentPhoto() {
  if (count_ <= 0 || !dataSource_ || currentIndex_ < 0 || currentIndex_ >= count_) return;
  const int index = currentIndex_;
  // The page view is removed before its slot is erased, so the later slots shift down one place.
  // Only then is the source told and the count reduced.
  unloadPage(index);
  pages_.erase(pages_.begin() + index);
  dataSource_->deleteImageAtIndex(index);
  --count_;
  // With no photos left the index becomes −1 and the bars and status bar are shown for the screen
  // below. The timer that `showChrome` starts is cancelled before the viewer is popped.
  if (count_ == 0) {
    currentIndex_ = -1;
    showChrome();
    cancelChromeTimer();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  // The pages after the deleted one move down a place.
  for (int i = index; i < count_; ++i) {
    if (auto& page = pages_[size_t(i)]) {
      page->setIndex(i);
      page->setFrame(pageFrame(i));
    }
  }
  const ui::Size size = scrollView_->bounds().size;
  scrollView_->setContentSize({size.width * count_, size.height / 2});
  // Deleting index 4 of 5 shows the new last photo, index 3. Deleting index 2 shows index 2 again,
  // which is the photo that used to follow it. `setCurrentIndex` loads that page if its slot is
  // empty.
  const int shown = std::min(index, count_ - 1);
  scrollView_->setContentOffset({shown * size.width, 0});
  setCurrentIndex(shown);
}

// --- Rotation ---

void PhotoScrollViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                  double duration) {
  ui::ViewController::willRotateToInterfaceOrientation(o, duration);
  if (isViewLoaded()) {
    const double w = scrollView_->bounds().size.width;
    const double x = scrollView_->contentOffset().x;
    // Saves the position as a whole page plus a fraction: with a width of 360 and an offset of 900
    // that is page 2 and 0.5. The timer restart keeps the bars visible through the rotation.
    const int page = w > 0 ? std::max(0, int(std::floor(x / w))) : 0;
    firstVisiblePageBeforeRotation_ = page;
    fractionScrolledBeforeRotation_ = w > 0 ? (x - page * w) / w : 0;
  }
  startChromeTimer();
}

void PhotoScrollViewController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation o, double duration) {
  ui::ViewController::willAnimateRotationToInterfaceOrientation(o, duration);
  if (!isViewLoaded()) return;
  const ui::Size v = view()->bounds().size;
  // The same 20-point overhang as in `loadView`, now taken from the rotated view's bounds.
  scrollView_->setFrame({-20, 0, v.width + 40, v.height});
  for (size_t i = 0; i < pages_.size(); ++i) {
    // Only loaded pages are reframed. They keep their zoom and centre point.
    if (pages_[i]) pages_[i]->reframe(pageFrame(int(i)));
  }
  const ui::Size size = scrollView_->bounds().size;
  scrollView_->setContentSize({size.width * count_, size.height / 2});
  // The saved position is scaled to the new width: page 2.5 at a width of 520 gives an offset of
  // 1300.
  scrollView_->setContentOffset(
      {(firstVisiblePageBeforeRotation_ + fractionScrolledBeforeRotation_) * size.width, 0});
  const bool portrait = o == ui::InterfaceOrientation::Portrait ||
                        o == ui::InterfaceOrientation::PortraitUpsideDown;
  // The toolbar is 44 points high in portrait and 34 in landscape, pinned to the bottom of the
  // view.
  const double bar = portrait ? 44 : 34;
  toolbar_->setFrame({0, v.height - bar, v.width, bar});
}
