/*
 * Declares the interface a photo source implements for a full-screen gallery, the error for a bad
 * source type, and the gallery controller. The controller holds its source only weakly and asks it
 * for the photo count, each photo's source type, and the URL or file path for a size index. It
 * keeps its photo objects, page views and thumbnail tiles, and acts as delegate for those photos,
 * their views and its scroller. Construction goes through the `initWithPhotoSource` factories,
 * which attach the source before anything else can use it.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/widgets/photo_gallery_photo.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

// Forward declaration so the delegate's methods can take the gallery by reference.
class PhotoGalleryViewController;

// The delegate reports source types as plain `int`, so these values are what its answers are
// matched against.
enum PhotoGallerySourceType { kPhotoGallerySourceNetwork = 0, kPhotoGallerySourceLocal = 1 };
// Passed to the delegate as the `int size` argument of the URL and file-path methods.
enum PhotoGalleryPhotoSize { kPhotoGalleryPhotoSizeThumbnail = 0, kPhotoGalleryPhotoSizeFullsize = 1 };

// The photos of a full-screen gallery.
class PhotoGalleryViewControllerDelegate {
 public:
  virtual ~PhotoGalleryViewControllerDelegate() = default;
  // Asked by the gallery whenever it needs the total; the gallery's own `photoCount` is declared
  // separately.
  virtual int numberOfPhotosForPhotoGallery(PhotoGalleryViewController& gallery) = 0;
  virtual int photoGallerySourceTypeForPhotoAtIndex(PhotoGalleryViewController& gallery,
                                                    unsigned index) = 0;
  // Returns an empty string unless overridden; `size` carries a `PhotoGalleryPhotoSize` value and
  // `index` the photo's position.
  virtual std::string photoGalleryUrlForPhotoSize(PhotoGalleryViewController&, int size,
                                                  unsigned index) {
    (void)size;
    (void)index;
    return {};
  }
  // Same contract as the URL method, for photos stored as local files.
  virtual std::string photoGalleryFilePathForPhotoSize(PhotoGalleryViewController&, int size,
                                                       unsigned index) {
    (void)size;
    (void)index;
    return {};
  }
  // Whether captions are given at all.
  virtual bool answersCaption() const { return false; }
  // Returns an empty string unless overridden.
  virtual std::string photoGalleryCaptionForPhotoAtIndex(PhotoGalleryViewController&,
                                                         unsigned index) {
    (void)index;
    return {};
  }
};

// Thrown for a source type other than network or local file.
struct InvalidPhotoSourceType : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Pages through a photo source one zoomable photo at a time, with a title
// "3 of 24", a toolbar, a full-screen mode toggled by a tap, and a tile grid
// it can show instead. Only the current photo's full size is held; every
// thumbnail is loaded at once and kept until a memory warning.
class PhotoGalleryViewController : public ui::ViewController,
                                   public PhotoGalleryPhotoDelegate,
                                   public PhotoGalleryPhotoViewDelegate,
                                   public ui::ScrollViewDelegate {
 public:
  // `T` must be default-constructible and derive from this class; it is made with `make_shared`,
  // so the returned pointer is its only owner, and the source is attached before the caller sees
  // it.
  template <typename T>
  static std::shared_ptr<T> initWithPhotoSource(std::weak_ptr<PhotoGalleryViewControllerDelegate> s) {
    auto gallery = std::make_shared<T>();
    gallery->setPhotoSource(std::move(s));
    return gallery;
  }
  // The same, with `items` after the previous and next buttons.
  template <typename T>
  static std::shared_ptr<T> initWithPhotoSource(std::weak_ptr<PhotoGalleryViewControllerDelegate> s,
                                                std::vector<ui::BarButtonItemPtr> items) {
    auto gallery = initWithPhotoSource<T>(std::move(s));
    // Appends `items` after whatever `barItems_` already holds once construction is done; an empty
    // vector leaves it unchanged.
    gallery->barItems_.insert(gallery->barItems_.end(), items.begin(), items.end());
    return gallery;
  }
  PhotoGalleryViewController();
  ~PhotoGalleryViewController() override;

  // Returns null once the source object has been destroyed, because the gallery never keeps its
  // source alive.
  std::shared_ptr<PhotoGalleryViewControllerDelegate> photoSource() const {
    return photoSource_.lock();
  }
  // Takes a weak pointer, so the caller must keep the source owned elsewhere for the gallery's
  // lifetime.
  void setPhotoSource(std::weak_ptr<PhotoGalleryViewControllerDelegate> source) {
    photoSource_ = std::move(source);
  }
  int startingIndex() const { return startingIndex_; }
  void setStartingIndex(int i) { startingIndex_ = i; }
  int currentIndex() const { return currentIndex_; }
  bool useThumbnailView() const { return useThumbnailView_; }
  virtual void setUseThumbnailView(bool use);
  bool beginsInThumbnailView() const { return beginsInThumbnailView_; }
  void setBeginsInThumbnailView(bool b) { beginsInThumbnailView_ = b; }
  bool hideTitle() const { return hideTitle_; }
  void setHideTitle(bool h) { hideTitle_ = h; }
  bool isFullscreen() const { return isFullscreen_; }
  bool isActive() const { return isActive_; }
  bool isScrolling() const { return isScrolling_; }

  const std::shared_ptr<ui::Toolbar>& toolBar() const { return toolbar_; }
  const std::shared_ptr<ui::ScrollView>& thumbsView() const { return thumbsView_; }
  const std::shared_ptr<ui::ScrollView>& scroller() const { return scroller_; }
  const std::shared_ptr<ui::View>& innerContainer() const { return innerContainer_; }
  const std::shared_ptr<ui::View>& captionContainer() const { return captionContainer_; }
  const ui::BarButtonItemPtr& previousButton() const { return prevButton_; }
  const ui::BarButtonItemPtr& nextButton() const { return nextButton_; }
  const std::vector<std::shared_ptr<PhotoGalleryPhotoView>>& photoViews() const {
    return photoViews_;
  }
  std::shared_ptr<PhotoGalleryPhoto> photoAt(int index) const;
  // Just `photoAt` with the current index, so it has the same behaviour for an out-of-range index.
  std::shared_ptr<PhotoGalleryPhoto> currentPhoto() const { return photoAt(currentIndex_); }

  const std::vector<ui::BarButtonItemPtr>& barItems() const { return barItems_; }

  void reloadGallery();
  // Unloads a photo, takes its page and tile away and forgets its object;
  // the pages after it move up one place.
  void removeImageAtIndex(int index);
  // `animated` chooses whether the scroller moves with animation.
  void gotoImageByIndex(int index, bool animated);
  void next();
  void previous();
  virtual void layoutViews();
  virtual void enterFullscreen();
  virtual void exitFullscreen();
  void resetImageViewZoomLevels();
  void showThumbnailView(bool animated);
  void hideThumbnailView(bool animated);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;
  void viewDidUnload() override;

  // Answers to photos, photo views and the scroller.
  void galleryPhotoDidLoadThumbnail(PhotoGalleryPhoto& photo,
                                    std::shared_ptr<const gfx::Image> image) override;
  void galleryPhotoDidLoadFullsize(PhotoGalleryPhoto& photo,
                                   std::shared_ptr<const gfx::Image> image) override;
  void galleryPhotoWillLoadThumbnailFromUrl(PhotoGalleryPhoto& photo, const std::string&) override;
  void galleryPhotoWillLoadThumbnailFromPath(PhotoGalleryPhoto& photo,
                                             const std::string&) override;
  void didTapPhotoView(PhotoGalleryPhotoView& view) override;
  void scrollViewDidScroll(ui::ScrollView& view) override;
  void scrollViewDidEndDragging(ui::ScrollView& view, bool decelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& view) override;

 protected:
  // The screen's height in the current orientation, and the scroller's frame.
  virtual double innerContainerHeight() const;
  // The scroller's frame as the layout code uses it; overridable together with
  // `innerContainerHeight`.
  virtual ui::Rect scrollerFrame() const;
  int photoCount() const;
  void updateTitle();
  void updateButtons();
  void updateCaption();

 private:
  std::shared_ptr<PhotoGalleryPhoto> photoForIndex(int index);
  void loadThumbnailImageWithIndex(int index);
  void loadFullsizeImageWithIndex(int index);
  void unloadFullsizeImageWithIndex(int index);
  void preloadThumbnailImages();
  void scrollingHasEnded();
  void destroyViews();
  void arrangeThumbs();
  void thumbClicked(int index);

  // Not owning; every use has to lock it and cope with an expired source.
  std::weak_ptr<PhotoGalleryViewControllerDelegate> photoSource_;
  // The photo the gallery opens on.
  int startingIndex_ = 0;
  // Index of the photo on screen; `currentPhoto` reads it.
  int currentIndex_ = 0;
  // Distinct from `isThumbViewShowing_`: this says whether the tile grid is offered, that one
  // whether it is up now.
  bool useThumbnailView_ = true;
  bool beginsInThumbnailView_ = false;
  bool hideTitle_ = false;
  bool isActive_ = false;
  bool isFullscreen_ = false;
  bool isScrolling_ = false;
  bool isThumbViewShowing_ = false;
  // The status bar style to put back when the gallery goes away.
  ui::StatusBarStyle prevStatusStyle_ = ui::StatusBarStyle::Default;
  // The photo objects, keyed by string; `removeImageAtIndex` forgets the removed one.
  std::map<std::string, std::shared_ptr<PhotoGalleryPhoto>> photoLoaders_;
  // One page view per photo position.
  std::vector<std::shared_ptr<PhotoGalleryPhotoView>> photoViews_;
  // The tiles of the thumbnail grid.
  std::vector<std::shared_ptr<PhotoGalleryPhotoView>> photoThumbnailViews_;
  // The toolbar's extra items, including any appended by the second factory.
  std::vector<ui::BarButtonItemPtr> barItems_;
  ui::BarButtonItemPtr prevButton_, nextButton_;
  // The previous button's width, kept for toolbar layout.
  double prevButtonWidth_ = 0;
  std::shared_ptr<ui::View> container_, innerContainer_, captionContainer_;
  std::shared_ptr<ui::ScrollView> scroller_, thumbsView_;
  std::shared_ptr<ui::Toolbar> toolbar_;
  std::shared_ptr<ui::Label> caption_;
};
