/*
 * Drives a paged photo gallery: a root view holding a paging scroller of zoomable photo views, a
 * toolbar with a caption above it, and a hidden grid of thumbnail tiles. Photo count, sources and
 * captions come from a weakly held data source. One PhotoGalleryPhoto loader per index is made
 * lazily by photoForIndex and kept in photoLoaders_ under the index as a decimal string, with the
 * photo's tag equal to that index. Paging, the buttons and tile taps all end in gotoImageByIndex
 * or scrollingHasEnded, which keep only the current photo's full-size image loaded. Load callbacks
 * find their page and tile through the photo's tag.
 */
#include "content/widgets/photo_gallery_view_controller.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/gfx/font.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

namespace {

// The root view: tells the gallery whenever its frame changes.
class GalleryContainerView : public ui::View {
 public:
  // Set by loadView to call layoutViews through a weak controller pointer.
  std::function<void()> onFrameChange;
  // Fires only when the frame differs from the one last laid out, so repeated layout passes at the
  // same size don't lay out the gallery again. While onFrameChange is empty nothing fires and
  // laidOut_ stays unchanged.
  void layoutSubviews() override {
    if (frame() != laidOut_ && onFrameChange) {
      laidOut_ = frame();
      onFrameChange();
    }
  }

 private:
  ui::Rect laidOut_;
};

// Key into photoLoaders_: index 12 gives "12".
std::string photoKey(int index) { return base::format("%i", index); }

// Falls back to the key itself when the bundle has no translation for it.
std::string localized(const char* key) {
  return base::Bundle::mainBundle()->localizedStringForKey(key, key);
}

// Only the two portrait orientations count; the frame helpers below treat every other orientation
// as landscape.
bool isPortrait(ui::InterfaceOrientation o) {
  return o == ui::InterfaceOrientation::Portrait ||
         o == ui::InterfaceOrientation::PortraitUpsideDown;
}

}  // namespace

// Remembers the status bar style in effect now, so viewWillDisappear can put it back after
// viewWillAppear switched to black translucent.
PhotoGalleryViewController::PhotoGalleryViewController() {
  prevStatusStyle_ = ui::Application::sharedApplication()->statusBarStyle();
  setHidesBottomBarWhenPushed(true);
}

// Each loader's delegate is cleared before unloading, so no callback reaches this controller while
// it is being destroyed.
PhotoGalleryViewController::~PhotoGalleryViewController() {
  for (auto& [key, photo] : photoLoaders_) {
    photo->setDelegate({});
    photo->unloadThumbnail();
    photo->unloadFullsize();
  }
}

// The const_cast is there because the data-source call takes a non-const controller. With the
// source gone the gallery counts as empty.
int PhotoGalleryViewController::photoCount() const {
  auto source = photoSource_.lock();
  return source ? source->numberOfPhotosForPhotoGallery(
                      const_cast<PhotoGalleryViewController&>(*this))
                : 0;
}

// Only looks up; unlike photoForIndex it never creates a loader.
std::shared_ptr<PhotoGalleryPhoto> PhotoGalleryViewController::photoAt(int index) const {
  auto it = photoLoaders_.find(photoKey(index));
  return it == photoLoaders_.end() ? nullptr : it->second;
}

// Builds the whole view tree and wires callbacks through weak pointers, so views and buttons don't
// keep the controller alive. reloadGallery runs last because it needs scroller_ and thumbsView_ in
// place.
void PhotoGalleryViewController::loadView() {
  auto container = std::make_shared<GalleryContainerView>();
  container_ = container;
  innerContainer_ = std::make_shared<ui::View>();
  scroller_ = std::make_shared<ui::ScrollView>();
  thumbsView_ = std::make_shared<ui::ScrollView>();
  toolbar_ = std::make_shared<ui::Toolbar>();
  captionContainer_ = std::make_shared<ui::View>();
  caption_ = std::make_shared<ui::Label>();

  toolbar_->setBarStyle(ui::BarStyle::BlackTranslucent);
  container_->setBackgroundColor(ui::Color::blackColor());
  std::weak_ptr<PhotoGalleryViewController> weak =
      std::static_pointer_cast<PhotoGalleryViewController>(sharedController());
  container->onFrameChange = [weak] {
    if (auto self = weak.lock()) self->layoutViews();
  };
  scroller_->setDelegate(weak);
  scroller_->setPagingEnabled(true);
  scroller_->setShowsHorizontalScrollIndicator(false);
  scroller_->setShowsVerticalScrollIndicator(false);
  // A black background at 35% alpha behind the caption text.
  captionContainer_->setBackgroundColor(ui::Color::white(0, 0.35));
  // Stays hidden until updateCaption finds a non-empty caption.
  captionContainer_->setHidden(true);
  captionContainer_->setUserInteractionEnabled(false);
  captionContainer_->setExclusiveTouch(true);
  caption_->setFont(ui::Font::systemFont(14));
  caption_->setTextColor(ui::Color::whiteColor());
  caption_->setBackgroundColor(std::nullopt);
  caption_->setTextAlignment(ui::TextAlignment::Center);
  caption_->setShadowColor(ui::Color::blackColor());
  caption_->setShadowOffset({1, 1});
  // Autoresizing is off here because layoutViews sets every child frame by hand.
  container_->setAutoresizesSubviews(false);
  innerContainer_->setAutoresizesSubviews(false);
  scroller_->setAutoresizesSubviews(false);
  container_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                  ui::kAutoresizingFlexibleHeight);
  thumbsView_->setBackgroundColor(ui::Color::whiteColor());
  thumbsView_->setHidden(true);
  thumbsView_->setContentInset({4, 4, 4, 4});

  container_->addSubview(innerContainer_);
  container_->addSubview(thumbsView_);
  innerContainer_->addSubview(scroller_);
  innerContainer_->addSubview(toolbar_);
  // The caption lives inside the toolbar; updateCaption gives it a negative y so it shows just
  // above the bar.
  toolbar_->addSubview(captionContainer_);
  captionContainer_->addSubview(caption_);

  auto left = gfx::Image::named("photo-gallery-left.png", ui::Screen::mainScreen().scale());
  nextButton_ = ui::BarButtonItem::withImage(
      gfx::Image::named("photo-gallery-right.png", ui::Screen::mainScreen().scale()),
      ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->next();
      });
  prevButton_ = ui::BarButtonItem::withImage(left, ui::BarButtonItemStyle::Plain,
                                             [weak](ui::BarButtonItem&) {
                                               if (auto self = weak.lock()) self->previous();
                                             });
  // Puts prev and next in front of any items already in barItems_. viewDidUnload takes them out
  // again, so a later load doesn't add them twice.
  barItems_.insert(barItems_.begin(), {prevButton_, nextButton_});
  // The left image's width feeds the per-item width in layoutViews; it is 0 when the image is
  // missing.
  prevButtonWidth_ = left ? left->size().width : 0;
  toolbar_->setItems(barItems_, false);
  setView(container_);
  reloadGallery();
}

// The delegate is dropped before unloading, so a load that finishes later can't index into the
// view arrays that were just emptied.
void PhotoGalleryViewController::destroyViews() {
  for (auto& v : photoViews_) v->removeFromSuperview();
  for (auto& v : photoThumbnailViews_) v->removeFromSuperview();
  photoViews_.clear();
  photoThumbnailViews_.clear();
  for (auto& [key, photo] : photoLoaders_) {
    photo->setDelegate({});
    photo->unloadFullsize();
    photo->unloadThumbnail();
  }
  photoLoaders_.clear();
}

// Restarts at startingIndex_ with the grid flagged hidden and builds one page view and one tile
// per photo. It then loads every thumbnail, shows the current page and lays it all out. With a
// count of 0 or less it stops right after clearing, leaving no views.
void PhotoGalleryViewController::reloadGallery() {
  currentIndex_ = startingIndex_;
  isThumbViewShowing_ = false;
  destroyViews();
  const int n = photoCount();
  if (n <= 0) return;
  auto self = std::static_pointer_cast<PhotoGalleryViewController>(sharedController());
  for (int i = 0; i < n; ++i) {
    auto view = PhotoGalleryPhotoView::create({});
    view->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    view->setAutoresizesSubviews(true);
    // The page reports taps to didTapPhotoView.
    view->setPhotoDelegate(self);
    scroller_->addSubview(view);
    photoViews_.push_back(view);
  }
  std::weak_ptr<PhotoGalleryViewController> weak = self;
  for (int i = 0; i < n; ++i) {
    // The tile's tag is its index, which a removed photo before it lowers.
    auto tileRef = std::make_shared<std::weak_ptr<PhotoGalleryPhotoView>>();
    auto tile = PhotoGalleryPhotoView::createTile(
        {}, this, [weak, tileRef](ui::Control&, const ui::Event*) {
          auto s = weak.lock();
          auto t = tileRef->lock();
          if (s && t) s->thumbClicked(t->tag());
        });
    *tileRef = tile;
    tile->imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
    tile->setClipsToBounds(true);
    tile->setTag(i);
    thumbsView_->addSubview(tile);
    photoThumbnailViews_.push_back(tile);
  }
  preloadThumbnailImages();
  gotoImageByIndex(currentIndex_, false);
  layoutViews();
}

// Returns the cached loader or makes one from the source type: network sources give URLs and local
// sources give file paths, each for thumbnail and full size. Any other type throws
// InvalidPhotoSourceType and nothing is cached. The new loader is tagged with the index, which the
// load callbacks use to find the views.
std::shared_ptr<PhotoGalleryPhoto> PhotoGalleryViewController::photoForIndex(int index) {
  if (auto existing = photoAt(index)) return existing;
  auto source = photoSource_.lock();
  if (!source) return nullptr;
  const int type = source->photoGallerySourceTypeForPhotoAtIndex(*this, unsigned(index));
  auto self = std::static_pointer_cast<PhotoGalleryViewController>(sharedController());
  std::shared_ptr<PhotoGalleryPhoto> photo;
  if (type == kPhotoGallerySourceNetwork) {
    auto thumb = source->photoGalleryUrlForPhotoSize(*this, kPhotoGalleryPhotoSizeThumbnail,
                                                     unsigned(index));
    auto full = source->photoGalleryUrlForPhotoSize(*this, kPhotoGalleryPhotoSizeFullsize,
                                                    unsigned(index));
    photo = PhotoGalleryPhoto::createWithUrls(thumb, full, self);
  } else if (type == kPhotoGallerySourceLocal) {
    auto thumb = source->photoGalleryFilePathForPhotoSize(*this, kPhotoGalleryPhotoSizeThumbnail,
                                                          unsigned(index));
    auto full = source->photoGalleryFilePathForPhotoSize(*this, kPhotoGalleryPhotoSizeFullsize,
                                                         unsigned(index));
    photo = PhotoGalleryPhoto::createWithPaths(thumb, full, self);
  } else {
    throw InvalidPhotoSourceType(
        base::format("Invalid photo source type: The specified source type of %d is invalid", type));
  }
  photo->setTag(unsigned(index));
  photoLoaders_[photoKey(index)] = photo;
  return photo;
}

void PhotoGalleryViewController::loadThumbnailImageWithIndex(int index) {
  if (auto photo = photoForIndex(index)) photo->loadThumbnail();
}

void PhotoGalleryViewController::loadFullsizeImageWithIndex(int index) {
  if (auto photo = photoForIndex(index)) photo->loadFullsize();
}

// Out-of-range indexes, including -1 when nothing is shown, are ignored. After the full-size image
// is dropped the page falls back to the thumbnail, which may be null if that was unloaded too.
void PhotoGalleryViewController::unloadFullsizeImageWithIndex(int index) {
  if (index < 0 || index >= int(photoViews_.size())) return;
  auto photo = photoAt(index);
  if (!photo) return;
  photo->unloadFullsize();
  photoViews_[size_t(index)]->imageView()->setImage(photo->thumbnail());
}

void PhotoGalleryViewController::preloadThumbnailImages() {
  // Every thumbnail, kept until a memory warning: a gallery is short enough
  // for all of them, and paging back never waits for one again.
  const int n = int(photoViews_.size());
  for (int i = 0; i < n; ++i) {
    auto photo = photoForIndex(i);
    if (photo && !photo->hasThumbLoaded() && !photo->isThumbLoading()) photo->loadThumbnail();
  }
}

// Clamps the index, scrolls the pager to the rect at index times the page width, and updates the
// title. Only a non-animated move loads thumbnails and the new full-size image here; an animated
// one just sets isScrolling_. With 5 photos, index 7 becomes 4. With no photos currentIndex_
// becomes -1.
void PhotoGalleryViewController::gotoImageByIndex(int index, bool animated) {
  const int n = photoCount();
  if (n == 0) {
    currentIndex_ = -1;
  } else {
    // The old page's full-size image is dropped before currentIndex_ changes.
    unloadFullsizeImageWithIndex(currentIndex_);
    // Unsigned comparison: -1 lands on the last photo too.
    currentIndex_ = unsigned(index) >= unsigned(n) ? n - 1 : index;
    const ui::Size s = scroller_->frame().size;
    scroller_->scrollRectToVisible({s.width * currentIndex_, 0, s.width, s.height}, animated);
    isScrolling_ = animated;
    updateTitle();
    if (!animated) {
      preloadThumbnailImages();
      loadFullsizeImageWithIndex(currentIndex_);
    }
  }
  updateButtons();
  updateCaption();
}

void PhotoGalleryViewController::next() {
  const int n = photoCount();
  // From the last index n-1 this asks for n, and the clamp in gotoImageByIndex turns it back into
  // n-1. From -1 it asks for 0.
  if (currentIndex_ + 1 <= n) gotoImageByIndex(currentIndex_ + 1, false);
}

void PhotoGalleryViewController::previous() { gotoImageByIndex(currentIndex_ - 1, false); }

// Any scroll sets this, programmatic ones included, and didTapPhotoView ignores taps until
// scrollingHasEnded clears it.
void PhotoGalleryViewController::scrollViewDidScroll(ui::ScrollView&) { isScrolling_ = true; }

// When the drag ends with momentum, scrollViewDidEndDecelerating finishes the scroll later
// instead.
void PhotoGalleryViewController::scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) {
  if (!decelerate) scrollingHasEnded();
}

void PhotoGalleryViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
  scrollingHasEnded();
}

// Takes the page from the offset: width 320 and offset 655 give floor(2.05) = 2. A zero width
// returns early rather than divide by it. The same page or an out-of-range page changes nothing
// beyond clearing isScrolling_.
void PhotoGalleryViewController::scrollingHasEnded() {
  isScrolling_ = false;
  const double w = scroller_->frame().size.width;
  if (w <= 0) return;
  const int index = int(std::floor(scroller_->contentOffset().x / w));
  if (index == currentIndex_ || index < 0 || index >= int(photoViews_.size())) return;
  unloadFullsizeImageWithIndex(currentIndex_);
  currentIndex_ = index;
  updateCaption();
  updateTitle();
  updateButtons();
  loadFullsizeImageWithIndex(currentIndex_);
  preloadThumbnailImages();
}

// The tag maps the photo to its page and tile. The tile's spinner runs only while the grid is
// showing.
void PhotoGalleryViewController::galleryPhotoWillLoadThumbnailFromUrl(PhotoGalleryPhoto& photo,
                                                                      const std::string&) {
  const int i = int(photo.tag());
  if (i < int(photoViews_.size())) photoViews_[size_t(i)]->activity()->startAnimating();
  if (isThumbViewShowing_ && i < int(photoThumbnailViews_.size())) {
    photoThumbnailViews_[size_t(i)]->activity()->startAnimating();
  }
}

// Local loads show the same spinners as network loads.
void PhotoGalleryViewController::galleryPhotoWillLoadThumbnailFromPath(PhotoGalleryPhoto& photo,
                                                                       const std::string& p) {
  galleryPhotoWillLoadThumbnailFromUrl(photo, p);
}

// Puts the thumbnail on the tile, and on the page unless the full-size image has already arrived,
// so a late thumbnail never replaces it. Then stops both spinners. Tags past the last page view
// are ignored.
void PhotoGalleryViewController::galleryPhotoDidLoadThumbnail(
    PhotoGalleryPhoto& photo, std::shared_ptr<const gfx::Image> image) {
  const int i = int(photo.tag());
  if (i >= int(photoViews_.size())) return;
  auto& view = photoViews_[size_t(i)];
  if (!photo.hasFullsizeLoaded()) view->imageView()->setImage(image);
  if (view->activity()) view->activity()->stopAnimating();
  auto& tile = photoThumbnailViews_[size_t(i)];
  tile->imageView()->setImage(image);
  if (tile->activity()) tile->activity()->stopAnimating();
}

// Only the photo currently shown keeps its full-size image.
void PhotoGalleryViewController::galleryPhotoDidLoadFullsize(
    PhotoGalleryPhoto& photo, std::shared_ptr<const gfx::Image> image) {
  const int i = int(photo.tag());
  if (i == currentIndex_ && i < int(photoViews_.size())) {
    photoViews_[size_t(i)]->imageView()->setImage(image);
  } else {
    // A late arrival for a photo already left.
    photo.unloadFullsize();
  }
}

// Taps are ignored while the controller is off screen or the pager is moving, so a paging swipe
// doesn't toggle fullscreen.
void PhotoGalleryViewController::didTapPhotoView(PhotoGalleryPhotoView&) {
  if (!isActive_ || isScrolling_) return;
  isFullscreen_ ? exitFullscreen() : enterFullscreen();
}

// Interaction is blocked for the 0.3 s fade and turned back on in the completion, so a second tap
// can't start the opposite fade halfway. The blocks capture the toolbar and caption views, not the
// controller.
void PhotoGalleryViewController::enterFullscreen() {
  isFullscreen_ = true;
  auto app = ui::Application::sharedApplication();
  app->beginIgnoringInteractionEvents();
  app->setStatusBarHidden(true, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
  auto toolbar = toolbar_;
  auto caption = captionContainer_;
  ui::View::animate(
      0.3,
      [toolbar, caption] {
        toolbar->setAlpha(0);
        caption->setAlpha(0);
      },
      [](bool) { ui::Application::sharedApplication()->endIgnoringInteractionEvents(); });
}

// Same steps as enterFullscreen, fading back to opaque.
void PhotoGalleryViewController::exitFullscreen() {
  isFullscreen_ = false;
  auto app = ui::Application::sharedApplication();
  app->beginIgnoringInteractionEvents();
  app->setStatusBarHidden(false, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
  auto toolbar = toolbar_;
  auto caption = captionContainer_;
  ui::View::animate(
      0.3,
      [toolbar, caption] {
        toolbar->setAlpha(1);
        caption->setAlpha(1);
      },
      [](bool) { ui::Application::sharedApplication()->endIgnoringInteractionEvents(); });
}

// With currentIndex_ 2 and 7 photos this gives "3 of 7", with "of" localized.
void PhotoGalleryViewController::updateTitle() {
  if (hideTitle_) {
    setTitle("");
    return;
  }
  setTitle(base::format("%i %@ %i", currentIndex_ + 1, localized("of"), photoCount()));
}

void PhotoGalleryViewController::updateButtons() {
  // The buttons exist only between loadView and viewDidUnload. With one photo both end up
  // disabled.
  if (!prevButton_) return;
  prevButton_->setEnabled(currentIndex_ > 0);
  nextButton_->setEnabled(currentIndex_ < photoCount() - 1);
}

// Sizes the caption by an estimated line count: text width divided by the container width less a
// 3-point margin on each side, rounded up. For example, container 320 gives width 314, and text
// 700 wide needs 3 lines. With a line height of 17, e = 3 * (17 + 3) = 60, so the container is 66
// high at y = -66, above the toolbar. An empty caption hides it. No source, no photos, no caption
// support or no current index leaves it as it was.
void PhotoGalleryViewController::updateCaption() {
  auto source = photoSource_.lock();
  if (!source || photoCount() <= 0 || !source->answersCaption() || currentIndex_ < 0) return;
  const std::string text = source->photoGalleryCaptionForPhotoAtIndex(*this, unsigned(currentIndex_));
  if (text.empty()) {
    captionContainer_->setHidden(true);
    return;
  }
  const double width = container_->frame().size.width - 6;
  const ui::Font font = caption_->font();
  const double textWidth = gfx::sizeWithFont(text, font).width;
  const int lines = width > 0 ? int(std::ceil(textWidth / width)) : 1;
  caption_->setNumberOfLines(lines);
  caption_->setText(text);
  const int e = int(lines * (gfx::sizeWithFont("A", font).height + 3));
  captionContainer_->setFrame({0, double(-e - 6), container_->frame().size.width, double(e + 6)});
  caption_->setFrame({3, 3, width, double(e)});
  captionContainer_->setHidden(false);
}

// Screen height in portrait orientations and screen width in the others, so the result follows the
// interface orientation.
double PhotoGalleryViewController::innerContainerHeight() const {
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  return isPortrait(interfaceOrientation()) ? screen.size.height : screen.size.width;
}

// Width and height are swapped for landscape orientations.
ui::Rect PhotoGalleryViewController::scrollerFrame() const {
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  return isPortrait(interfaceOrientation())
             ? ui::Rect(0, 0, screen.size.width, screen.size.height)
             : ui::Rect(0, 0, screen.size.height, screen.size.width);
}

// Sets every frame by hand. The inner container is pinned to the bottom of the root view, and the
// grid starts below a black translucent navigation bar or else at the top. The toolbar is 40 high
// at the bottom of the pager, and pages sit side by side one pager width apart. Does nothing
// before loadView.
void PhotoGalleryViewController::layoutViews() {
  if (!container_) return;
  const ui::Size c = container_->frame().size;
  const double s = innerContainerHeight();
  innerContainer_->setFrame({0, c.height - s, c.width, s});
  scroller_->setFrame(scrollerFrame());
  double navHeight = 0;
  if (auto nav = navigationController()) {
    if (nav->navigationBar()->barStyle() == ui::BarStyle::BlackTranslucent) {
      navHeight = nav->navigationBar()->frame().size.height;
    }
  }
  thumbsView_->setFrame({0, navHeight, c.width, c.height - navHeight});
  const ui::Size sc = scroller_->frame().size;
  toolbar_->setFrame({0, sc.height - 40, sc.width, 40});
  const int n = photoCount();
  scroller_->setContentSize({sc.width * n, sc.height});
  updateCaption();
  for (size_t i = 0; i < photoViews_.size(); ++i) {
    photoViews_[i]->setFrame({double(i) * sc.width, 0, sc.width, sc.height});
  }
  const auto& items = toolbar_->items();
  if (!items.empty()) {
    for (auto& item : items) {
      // Each item gets an equal share of the toolbar less half the left image's width: toolbar
      // 320, 2 items and image 24 give round(160 - 12) = 148.
      item->setWidth(std::round(toolbar_->frame().size.width / items.size() - prevButtonWidth_ * 0.5));
    }
  }
  arrangeThumbs();
  // The content width may have changed, so the pager is moved back onto the current page.
  if (currentIndex_ >= 0) {
    scroller_->scrollRectToVisible({sc.width * currentIndex_, 0, sc.width, sc.height}, false);
  }
}

// Places 75-point tiles on a 79-point pitch and wraps when the next tile would pass width - 4.
// Width 312 fits three per row: after the third tile x is 237, and 237 + 79 > 308 wraps. The
// content height is the last y plus one row.
void PhotoGalleryViewController::arrangeThumbs() {
  const double width = thumbsView_->frame().size.width;
  double x = 0, y = 0;
  for (auto& tile : photoThumbnailViews_) {
    tile->setFrame({x, y, 75, 75});
    tile->setBackgroundColor(ui::Color::grayColor());
    x += 79;
    if (x + 75 + 4 > width - 4) {
      x = 0;
      y += 79;
    }
  }
  thumbsView_->setContentSize({width - 8, y + 79});
}

// The Back item titles the back button of controllers pushed on top of this one. Without a
// navigation controller only the flag is stored; viewWillAppear applies it again.
void PhotoGalleryViewController::setUseThumbnailView(bool use) {
  navigationItem()->setBackBarButtonItem(
      ui::BarButtonItem::withTitle(localized("Back"), ui::BarButtonItemStyle::Plain));
  useThumbnailView_ = use;
  if (!navigationController()) return;
  if (use) {
    std::weak_ptr<PhotoGalleryViewController> weak =
        std::static_pointer_cast<PhotoGalleryViewController>(sharedController());
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        localized("See all"), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
          auto self = weak.lock();
          if (!self) return;
          self->isThumbViewShowing_ ? self->hideThumbnailView(true) : self->showThumbnailView(true);
        }));
  } else {
    navigationItem()->setRightBarButtonItem(nullptr);
  }
}

// Asks every tile's photo to load its thumbnail, creating loaders as needed, then uncovers the
// grid with a 0.666 s curl.
void PhotoGalleryViewController::showThumbnailView(bool animated) {
  isThumbViewShowing_ = true;
  arrangeThumbs();
  for (int i = 0; i < int(photoThumbnailViews_.size()); ++i) loadThumbnailImageWithIndex(i);
  if (auto item = navigationItem()->rightBarButtonItem()) item->setTitle(localized("Close"));
  auto thumbs = thumbsView_;
  if (animated) {
    ui::View::transition(thumbs, 0.666, ui::kAnimationOptionTransitionCurlDown,
                         [thumbs] { thumbs->setHidden(false); });
  } else {
    thumbs->setHidden(false);
  }
}

void PhotoGalleryViewController::hideThumbnailView(bool animated) {
  isThumbViewShowing_ = false;
  if (auto item = navigationItem()->rightBarButtonItem()) item->setTitle(localized("See all"));
  auto thumbs = thumbsView_;
  if (animated) {
    ui::View::transition(thumbs, 0.666, ui::kAnimationOptionTransitionCurlUp,
                         [thumbs] { thumbs->setHidden(true); });
  } else {
    thumbs->setHidden(true);
  }
}

// The tile's tag gives the index. The jump is not animated, so the full-size image starts loading
// at once.
void PhotoGalleryViewController::thumbClicked(int index) {
  hideThumbnailView(true);
  gotoImageByIndex(index, false);
}

// Marks the controller active so taps count, and sets the grid button again now that a navigation
// controller may exist. Then it shows the current photo; with currentIndex_ -1, next() asks for
// index 0.
void PhotoGalleryViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  isActive_ = true;
  setUseThumbnailView(useThumbnailView_);
  if (beginsInThumbnailView_ && useThumbnailView_) showThumbnailView(false);
  layoutViews();
  ui::Application::sharedApplication()->setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent,
                                                          animated);
  if (currentIndex_ == -1) {
    next();
  } else {
    gotoImageByIndex(currentIndex_, false);
  }
}

// Restores the status bar style saved by the constructor.
void PhotoGalleryViewController::viewWillDisappear(bool animated) {
  isActive_ = false;
  ui::Application::sharedApplication()->setStatusBarStyle(prevStatusStyle_, animated);
  ui::ViewController::viewWillDisappear(animated);
}

// Frees every image except the current photo's and blanks their pages and tiles.
// preloadThumbnailImages brings the thumbnails back on the next page change.
void PhotoGalleryViewController::didReceiveMemoryWarning() {
  ui::ViewController::didReceiveMemoryWarning();
  std::cout << "[PhotoGalleryViewController] didReceiveMemoryWarning! clearing out cached images..."
            << std::endl;
  for (auto& [key, photo] : photoLoaders_) {
    const int i = int(photo->tag());
    if (i == currentIndex_) continue;
    photo->unloadFullsize();
    photo->unloadThumbnail();
    if (i < int(photoViews_.size())) photoViews_[size_t(i)]->imageView()->setImage(nullptr);
    if (i < int(photoThumbnailViews_.size())) {
      photoThumbnailViews_[size_t(i)]->imageView()->setImage(nullptr);
    }
  }
}

// Drops the views and every reference to them, so the next loadView builds them all afresh.
void PhotoGalleryViewController::viewDidUnload() {
  destroyViews();
  // The next load puts both buttons in front of the extra items again.
  std::erase_if(barItems_, [this](const ui::BarButtonItemPtr& item) {
    return item == prevButton_ || item == nextButton_;
  });
  prevButton_.reset();
  nextButton_.reset();
  toolbar_.reset();
  caption_.reset();
  captionContainer_.reset();
  scroller_.reset();
  thumbsView_.reset();
  innerContainer_.reset();
  container_.reset();
  ui::ViewController::viewDidUnload();
}

// Removes one page and its tile, moves each loader above the index down one key and tag, and
// retags the tiles, so tags keep matching positions. Removing 1 of 4 photos turns loaders 2 and 3
// into 1 and 2.
void PhotoGalleryViewController::removeImageAtIndex(int index) {
  if (index < 0 || index >= int(photoViews_.size())) return;
  if (auto photo = photoAt(index)) {
    photo->setDelegate({});
    photo->unloadFullsize();
    photo->unloadThumbnail();
  }
  photoViews_[size_t(index)]->removeFromSuperview();
  photoViews_.erase(photoViews_.begin() + index);
  if (index < int(photoThumbnailViews_.size())) {
    photoThumbnailViews_[size_t(index)]->removeFromSuperview();
    photoThumbnailViews_.erase(photoThumbnailViews_.begin() + index);
  }
  // Photo objects are kept under their index: the later ones move down.
  const int n = int(photoViews_.size()) + 1;
  // n is the count before removal, so the loop reaches the old last key.
  photoLoaders_.erase(photoKey(index));
  for (int i = index + 1; i < n; ++i) {
    auto it = photoLoaders_.find(photoKey(i));
    if (it == photoLoaders_.end()) continue;
    auto photo = it->second;
    photoLoaders_.erase(it);
    photo->setTag(unsigned(i - 1));
    photoLoaders_[photoKey(i - 1)] = photo;
  }
  for (int i = index; i < int(photoThumbnailViews_.size()); ++i)
    photoThumbnailViews_[size_t(i)]->setTag(i);
  // The photo on screen stays on screen; when it was the one removed, the
  // next one (or the new last one) takes its place.
  const bool wasCurrent = index == currentIndex_;
  // Removing the last remaining photo leaves currentIndex_ at -1 after the clamp below.
  if (index < currentIndex_) --currentIndex_;
  currentIndex_ = std::min(currentIndex_, int(photoViews_.size()) - 1);
  if (wasCurrent && currentIndex_ >= 0) loadFullsizeImageWithIndex(currentIndex_);
  layoutViews();
  updateButtons();
  updateTitle();
}

void PhotoGalleryViewController::resetImageViewZoomLevels() {
  for (auto& v : photoViews_) v->resetZoom();
}

