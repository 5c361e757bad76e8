#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gfx/image.h"
#include "platform/runloop/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"

class PhotoGalleryPhoto;

// Told when a photo's images arrive (on the main thread).
class PhotoGalleryPhotoDelegate {
 public:
  virtual ~PhotoGalleryPhotoDelegate() = default;
  virtual void galleryPhotoDidLoadThumbnail(PhotoGalleryPhoto& photo,
                                            std::shared_ptr<const gfx::Image> image) = 0;
  virtual void galleryPhotoDidLoadFullsize(PhotoGalleryPhoto& photo,
                                           std::shared_ptr<const gfx::Image> image) = 0;
  virtual void galleryPhotoWillLoadThumbnailFromUrl(PhotoGalleryPhoto&, const std::string&) {}
  virtual void galleryPhotoWillLoadFullsizeFromUrl(PhotoGalleryPhoto&, const std::string&) {}
  virtual void galleryPhotoWillLoadThumbnailFromPath(PhotoGalleryPhoto&, const std::string&) {}
  virtual void galleryPhotoWillLoadFullsizeFromPath(PhotoGalleryPhoto&, const std::string&) {}
};

// One photo's thumbnail and full-size image, from the network through the
// shared image manager (a failed load gives the placeholder
// "timeline_placeholder.png" and counts as loaded), or from a file under the
// bundle on a thread of its own. Make with the `create...` functions.
class PhotoGalleryPhoto : public std::enable_shared_from_this<PhotoGalleryPhoto> {
 public:
  static std::shared_ptr<PhotoGalleryPhoto> createWithUrls(
      std::string thumbnailUrl, std::string fullsizeUrl,
      std::weak_ptr<PhotoGalleryPhotoDelegate> delegate);
  static std::shared_ptr<PhotoGalleryPhoto> createWithPaths(
      std::string thumbnailPath, std::string fullsizePath,
      std::weak_ptr<PhotoGalleryPhotoDelegate> delegate);
  ~PhotoGalleryPhoto();

  bool useNetwork() const { return useNetwork_; }
  const std::string& thumbnailAddress() const { return size_[0].address; }
  const std::string& fullsizeAddress() const { return size_[1].address; }
  std::shared_ptr<const gfx::Image> thumbnail() const;
  std::shared_ptr<const gfx::Image> fullsize() const;
  bool isThumbLoading() const { return size_[0].loading; }
  bool hasThumbLoaded() const { return size_[0].loaded; }
  bool isFullsizeLoading() const { return size_[1].loading; }
  bool hasFullsizeLoaded() const { return size_[1].loaded; }
  unsigned tag() const { return tag_; }
  void setTag(unsigned tag) { tag_ = tag; }
  void setDelegate(std::weak_ptr<PhotoGalleryPhotoDelegate> d);

  void loadThumbnail() { load(0); }
  void loadFullsize() { load(1); }
  void unloadThumbnail() { unload(0); }
  void unloadFullsize() { unload(1); }

 private:
  struct SizeState {
    std::string address;
    std::atomic<bool> loading{false};
    std::atomic<bool> loaded{false};
    std::shared_ptr<const gfx::Image> image;
  };
  PhotoGalleryPhoto() = default;
  void load(int which);
  void unload(int which);
  void arrived(int which, std::shared_ptr<const gfx::Image> image);
  std::shared_ptr<PhotoGalleryPhotoDelegate> currentDelegate() const;

  bool useNetwork_ = true;
  SizeState size_[2];
  std::atomic<unsigned> tag_{0};
  mutable std::mutex mutex_;  // images and delegate, written by the loader thread
  std::weak_ptr<PhotoGalleryPhotoDelegate> delegate_;
};

class PhotoGalleryPhotoView;

class PhotoGalleryPhotoViewDelegate {
 public:
  virtual ~PhotoGalleryPhotoViewDelegate() = default;
  virtual void didTapPhotoView(PhotoGalleryPhotoView& view) = 0;
};

// One photo on screen: a scroll view zooming its image 1x to 3x, with a
// spinner; a single tap is reported 0.5 s after the finger lifts unless a
// second tap comes, which zooms in around the finger or back out. The tile
// form is a fixed bordered thumbnail with a clear button on top.
class PhotoGalleryPhotoView : public ui::ScrollView, public ui::ScrollViewDelegate {
 public:
  static std::shared_ptr<PhotoGalleryPhotoView> create(const ui::Rect& frame);
  static std::shared_ptr<PhotoGalleryPhotoView> createTile(const ui::Rect& frame,
                                                           const void* target,
                                                           ui::ControlAction action);
  explicit PhotoGalleryPhotoView(const ui::Rect& frame) : ui::ScrollView(frame) {}
  ~PhotoGalleryPhotoView() override;

  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activity() const { return activity_; }
  const std::shared_ptr<ui::Button>& button() const { return button_; }
  bool isZoomed() const { return isZoomed_; }
  bool hasPendingTap() const { return tapTimer_ != nullptr; }
  void setPhotoDelegate(std::weak_ptr<PhotoGalleryPhotoViewDelegate> d) {
    photoDelegate_ = std::move(d);
  }

  void setFrame(const ui::Rect& frame);
  void resetZoom();
  void killActivityIndicator();

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
  void layoutSubviews() override;

  ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_; }
  void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) override;

 private:
  void setupPlain();
  // The pager around an unzoomed photo, which then takes the drags.
  ui::ScrollView* pager() const;
  void stopTapTimer();
  void handleTap();

  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::ActivityIndicatorView> activity_;
  std::shared_ptr<ui::Button> button_;
  bool isZoomed_ = false;
  bool tile_ = false;
  ui::Size laidOutSize_{};
  std::shared_ptr<rl::Timer> tapTimer_;
  std::weak_ptr<PhotoGalleryPhotoViewDelegate> photoDelegate_;
};
