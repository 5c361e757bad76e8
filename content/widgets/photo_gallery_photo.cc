/*
 * Loads and shows gallery photos. Each photo has two sizes, index 0 for the thumbnail and 1 for
 * the full size, loaded either through the web image manager or from a file under the main bundle.
 * Its delegate always hears about loads on the main thread. The photo view is a scroll view
 * holding one image view, with pinch and double-tap zoom, a delayed single tap sent to its own
 * delegate, and unzoomed touches shared with an enclosing pager. Its tile form instead shows a
 * fixed, non-zooming image under a transparent button.
 */
#include "content/widgets/photo_gallery_photo.h"

#include <algorithm>
#include <thread>

#include "foundation/imagecache/web_image_manager.h"
#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/thread.h"
#include "platform/gfx/context.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/device.h"
#include "shell/kit/main_thread.h"

namespace {

// Loaded at the main screen's scale and shown in place of a failed or empty download.
std::shared_ptr<const gfx::Image> placeholderImage() {
  return gfx::Image::named("timeline_placeholder.png", ui::Screen::mainScreen().scale());
}

}  // namespace

// --- Photo ---

std::shared_ptr<PhotoGalleryPhoto> PhotoGalleryPhoto::createWithUrls(
    std::string thumbnailUrl, std::string fullsizeUrl,
    std::weak_ptr<PhotoGalleryPhotoDelegate> delegate) {
  std::shared_ptr<PhotoGalleryPhoto> photo(new PhotoGalleryPhoto());
  photo->useNetwork_ = true;
  // `which` in load, arrived and unload indexes this pair: 0 for the thumbnail, 1 for the full
  // size.
  photo->size_[0].address = std::move(thumbnailUrl);
  photo->size_[1].address = std::move(fullsizeUrl);
  photo->delegate_ = std::move(delegate);
  return photo;
}

std::shared_ptr<PhotoGalleryPhoto> PhotoGalleryPhoto::createWithPaths(
    std::string thumbnailPath, std::string fullsizePath,
    std::weak_ptr<PhotoGalleryPhotoDelegate> delegate) {
  auto photo = createWithUrls(std::move(thumbnailPath), std::move(fullsizePath),
                              std::move(delegate));
  // Built like a URL photo, then switched to file loading; the addresses become paths relative to
  // the bundle.
  photo->useNetwork_ = false;
  return photo;
}

PhotoGalleryPhoto::~PhotoGalleryPhoto() = default;

std::shared_ptr<const gfx::Image> PhotoGalleryPhoto::thumbnail() const {
  // The image pointers are read under the lock because the file loader writes them from its own
  // thread.
  std::lock_guard<std::mutex> lock(mutex_);
  return size_[0].image;
}

std::shared_ptr<const gfx::Image> PhotoGalleryPhoto::fullsize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_[1].image;
}

void PhotoGalleryPhoto::setDelegate(std::weak_ptr<PhotoGalleryPhotoDelegate> d) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(d);
}

std::shared_ptr<PhotoGalleryPhotoDelegate> PhotoGalleryPhoto::currentDelegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null once the delegate is gone, and every caller then skips notifying.
  return delegate_.lock();
}

void PhotoGalleryPhoto::load(int which) {
  SizeState& s = size_[which];
  // A size is requested at most once until unload clears both flags.
  if (s.loading || s.loaded) return;
  const std::string address = s.address;
  // The delegate hears which source is about to be used, URL or path, before loading starts.
  if (auto d = currentDelegate()) {
    if (useNetwork_) {
      which == 0 ? d->galleryPhotoWillLoadThumbnailFromUrl(*this, address)
                 : d->galleryPhotoWillLoadFullsizeFromUrl(*this, address);
    } else {
      which == 0 ? d->galleryPhotoWillLoadThumbnailFromPath(*this, address)
                 : d->galleryPhotoWillLoadFullsizeFromPath(*this, address);
    }
  }
  s.loading = true;
  // Needs the photo to be owned by a shared_ptr, which both factories ensure; the copy keeps it
  // alive until the callback runs.
  auto self = shared_from_this();  // held until the load completes
  if (useNetwork_) {
    WebImageManager::sharedManager()->downloadWithURL(
        address, WebImageRetryFailed, nullptr,
        [self, which](std::shared_ptr<gfx::Image> image, std::optional<base::Error> error,
                      WebImageCacheType, bool finished) {
          // Progress reports without an error are ignored, so only the final result or a failure
          // goes on.
          if (!finished && !error) return;
          std::shared_ptr<const gfx::Image> shown = image;
          // A failure still ends as a loaded size showing the placeholder, so it is not retried
          // until unloaded.
          if (error || !image) shown = placeholderImage();
          // A failed download may report off the main thread; the delegate
          // touches views, so it always hears on the main thread.
          screen_kit::runOnMain([self, which, shown] { self->arrived(which, shown); });
        });
    return;
  }
  // A detached thread reads the file; it holds `self`, so the photo outlives it.
  std::thread([self, which, address] {
    // Joins the bundle path and the address with a slash, so "a.jpg" becomes "<bundle>/a.jpg".
    const std::string path =
        base::format("%@/%@", base::Bundle::mainBundle()->bundlePath(), address);
    // Null if the file cannot be read; unlike the network path, no placeholder is used, and the
    // null is stored and reported as is.
    std::shared_ptr<const gfx::Image> image = gfx::Image::withContentsOfFile(path);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->size_[which].image = image;
    }
    self->size_[which].loaded = true;
    self->size_[which].loading = false;
    // Blocks the loader thread until the delegate has been told on the main thread.
    rl::mainQueue()->sync([self, which, image] {
      if (auto d = self->currentDelegate()) {
        which == 0 ? d->galleryPhotoDidLoadThumbnail(*self, image)
                   : d->galleryPhotoDidLoadFullsize(*self, image);
      }
    });
  }).detach();
}

// Reached on the main thread through runOnMain.
void PhotoGalleryPhoto::arrived(int which, std::shared_ptr<const gfx::Image> image) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_[which].image = image;
  }
  size_[which].loading = false;
  size_[which].loaded = true;
  if (auto d = currentDelegate()) {
    which == 0 ? d->galleryPhotoDidLoadThumbnail(*this, image)
               : d->galleryPhotoDidLoadFullsize(*this, image);
  }
}

// Frees the image and resets both flags, so a later load fetches it again.
void PhotoGalleryPhoto::unload(int which) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_[which].image.reset();
  }
  size_[which].loading = false;
  size_[which].loaded = false;
}

// --- Photo view ---

std::shared_ptr<PhotoGalleryPhotoView> PhotoGalleryPhotoView::create(const ui::Rect& frame) {
  // setupPlain runs after make_shared so the view is already shared when it registers itself as
  // its own scroll delegate.
  auto view = std::make_shared<PhotoGalleryPhotoView>(frame);
  view->setupPlain();
  return view;
}

void PhotoGalleryPhotoView::setupPlain() {
  setUserInteractionEnabled(true);
  setClipsToBounds(true);
  setDelegate(std::static_pointer_cast<PhotoGalleryPhotoView>(shared()));
  setContentMode(ui::ContentMode::Center);
  // Plain photos zoom from 1x to 3x.
  setMinimumZoomScale(1.0);
  setMaximumZoomScale(3.0);
  setDecelerationRate(0.85);
  setContentSize(frame().size);
  imageView_ = std::make_shared<ui::ImageView>(ui::Rect({0, 0}, frame().size));
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  addSubview(imageView_);
  activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
  addSubview(activity_);
  laidOutSize_ = frame().size;
  activity_->setCenter({frame().size.width / 2, frame().size.height / 2});
}

std::shared_ptr<PhotoGalleryPhotoView> PhotoGalleryPhotoView::createTile(
    const ui::Rect& frame, const void* target, ui::ControlAction action) {
  auto view = create(frame);
  // A tile fills its frame with the image, cannot zoom or scroll, and takes taps through a
  // transparent button laid over it.
  view->tile_ = true;
  view->imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  view->setMinimumZoomScale(1.0);
  view->setMaximumZoomScale(1.0);
  view->setScrollEnabled(false);
  view->setUserInteractionEnabled(true);
  view->button_ = ui::Button::withType(ui::ButtonType::Custom);
  view->button_->setBackgroundColor(ui::Color::clearColor());
  view->button_->addTarget(target, std::move(action), ui::kControlEventTouchUpInside);
  view->addSubview(view->button_);
  view->layer()->setBorderWidth(1);
  view->layer()->setBorderColor(ui::Color::white(0, 0.25));
  // Sizes the button and builds its highlight image, which the create call's frame did not do.
  view->setFrame(frame);
  return view;
}

PhotoGalleryPhotoView::~PhotoGalleryPhotoView() {
  if (tapTimer_) tapTimer_->invalidate();
  if (activity_) activity_->removeFromSuperview();
}

void PhotoGalleryPhotoView::setFrame(const ui::Rect& frame) {
  // The image view keeps its origin while content and image are resized to frame times zoom; a
  // 320x480 frame at zoom 2 gets 640x960.
  const ui::Point origin = imageView_ ? imageView_->frame().origin : ui::Point{};
  ui::View::setFrame(frame);
  laidOutSize_ = frame.size;
  const double z = zoomScale();
  setContentSize({frame.size.width * z, frame.size.height * z});
  if (imageView_) {
    imageView_->setFrame({origin.x, origin.y, frame.size.width * z, frame.size.height * z});
  }
  if (activity_) activity_->setCenter({frame.size.width / 2, frame.size.height / 2});
  if (tile_ && button_) {
    button_->setFrame({0, 0, frame.size.width, frame.size.height});
    // The highlight is a 40% black overlay the size of the tile; it is built only for a non-empty
    // size, since a bitmap needs area.
    if (frame.size.width > 0 && frame.size.height > 0) {
      auto ctx = gfx::Context::createBitmap(frame.size, ui::Screen::mainScreen().scale(), false);
      ctx->setFillColor(ui::Color::white(0, 0.4));
      ctx->fillRect({{0, 0}, frame.size});
      button_->setImage(ctx->makeImage(), ui::kControlStateHighlighted);
    }
  }
}

void PhotoGalleryPhotoView::layoutSubviews() {
  ui::ScrollView::layoutSubviews();
  // A frame set by autoresizing gets the same treatment as setFrame.
  if (frame().size != laidOutSize_) setFrame(frame());
}

void PhotoGalleryPhotoView::killActivityIndicator() {
  if (!activity_) return;
  activity_->stopAnimating();
  activity_->removeFromSuperview();
  activity_.reset();
}

void PhotoGalleryPhotoView::stopTapTimer() {
  if (tapTimer_) tapTimer_->invalidate();
  tapTimer_.reset();
}

ui::ScrollView* PhotoGalleryPhotoView::pager() const {
  // Touches go to the enclosing scroll view only for an unzoomed plain photo, so swipes page
  // between photos instead of panning.
  if (tile_ || zoomScale() != minimumZoomScale()) return nullptr;
  return dynamic_cast<ui::ScrollView*>(superview());
}

void PhotoGalleryPhotoView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto* p = pager()) {
    // Moves go to the pager instead of this view; the other touch phases go to both.
    p->touchesMoved(touches, event);
    return;
  }
  ui::ScrollView::touchesMoved(touches, event);
}

void PhotoGalleryPhotoView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto* p = pager()) p->touchesCancelled(touches, event);
  ui::ScrollView::touchesCancelled(touches, event);
}

void PhotoGalleryPhotoView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto* p = pager()) p->touchesBegan(touches, event);
  ui::ScrollView::touchesBegan(touches, event);
  if (tile_) return;
  const auto& all = event.allTouches();
  auto doubleTap = std::find_if(all.begin(), all.end(),
                                [](const auto& t) { return t && t->tapCount() == 2; });
  if (doubleTap == all.end()) return;
  // Cancels a pending single tap so a double tap does not also trigger handleTap.
  stopTapTimer();
  if (isZoomed_) {
    isZoomed_ = false;
    setZoomScale(minimumZoomScale(), true);
    return;
  }
  isZoomed_ = true;
  const ui::Point p = (*doubleTap)->locationInView(this);
  const double fw = frame().size.width, fh = frame().size.height;
  // Zooms to a rect of frame / maximum zoom around the tap, kept inside the frame. For 320x480 at
  // 3x tapped at (300, 100), w = 106.7, x = 246.7 is pulled back to 213.3, and y = 20.
  const double w = fw / maximumZoomScale(), h = fh / maximumZoomScale();
  double x = std::max(0.0, p.x - w / 2), y = std::max(0.0, p.y - h / 2);
  if (x + w > fw) x = fw - w;
  if (y + h > fh) y = fh - h;
  zoomToRect({x, y, w, h}, true);
}

void PhotoGalleryPhotoView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto* p = pager()) p->touchesEnded(touches, event);
  ui::ScrollView::touchesEnded(touches, event);
  if (tile_) return;
  const auto& all = event.allTouches();
  // Only one touch with tap count 1 starts the timer; a second tap within half a second cancels it
  // in touchesBegan.
  if (all.size() != 1 || !all.front() || all.front()->tapCount() != 1) return;
  stopTapTimer();
  // A weak pointer, so a pending tap does not keep the view alive; the destructor also invalidates
  // the timer.
  std::weak_ptr<PhotoGalleryPhotoView> weak =
      std::static_pointer_cast<PhotoGalleryPhotoView>(shared());
  tapTimer_ = rl::Timer::make(0.5, false, [weak](rl::Timer&) {
    if (auto self = weak.lock()) self->handleTap();
  });
  rl::RunLoop::current().addTimer(tapTimer_, rl::kDefaultMode);
}

void PhotoGalleryPhotoView::handleTap() {
  // Cleared before the delegate is called, since the timer has already fired.
  tapTimer_.reset();
  if (auto d = photoDelegate_.lock()) d->didTapPhotoView(*this);
}

void PhotoGalleryPhotoView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) {
  // Pinch zooming keeps isZoomed_ in step, so the next double tap zooms the right way.
  isZoomed_ = zoomScale() != minimumZoomScale();
}

// Sets the minimum zoom and shows the whole frame, then resizes the content for the zoom that
// results.
void PhotoGalleryPhotoView::resetZoom() {
  isZoomed_ = false;
  stopTapTimer();
  setZoomScale(minimumZoomScale(), false);
  zoomToRect({{0, 0}, frame().size}, false);
  const double z = zoomScale();
  setContentSize({frame().size.width * z, frame().size.height * z});
}
