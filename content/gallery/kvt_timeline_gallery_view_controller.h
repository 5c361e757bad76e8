/*
 * Declares the timeline's gallery grid screen and the full-screen gallery it opens, each with a
 * tablet subclass. The two share a pattern: a gallery set from outside, a share bar whose buttons
 * call doShareOnTwitter or doShareOnFriendnet and then share, and KVTShareResultsDelegate
 * callbacks that report the outcome through showBanner into the notification view. The virtual
 * tablet() is false in the base classes and true in the tablet subclasses, so inherited code can
 * tell the two apart. The tablet full-screen gallery also fixes its layout through targetFrame,
 * innerContainerHeight and scrollerFrame.
 */
#pragma once

#include <memory>
#include <string>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "content/widgets/kvt_detail_share_view.h"
#include "content/widgets/photo_gallery_view_controller.h"
#include "content/widgets/thumbs_view_controller.h"
#include "platform/ui/label.h"
#include "shell/kit/share_banner.h"
#include "shell/screens/kvt_notification_view.h"
#include "shell/screens/screen_protocols.h"

// One gallery of the timeline: a header with its title and text, a grid of
// at most 24 of its photos and a share bar; a tapped photo opens the
// full-screen gallery at that photo. It is both the grid's and the
// full-screen gallery's photo source, so both show the same photos in the
// same order.
class KVTTimelineGalleryViewController : public ThumbsViewController,
                                         public PhotoBrowserDataSource,
                                         public PhotoGalleryViewControllerDelegate,
                                         public KVTShareResultsDelegate,
                                         public KVTPushNotificationEnabledViewController,
                                         public KVTNamedClass {
 public:
  static constexpr int kMaxPhotos = 24;

  const std::shared_ptr<KVTGallery>& gallery() const { return gallery_; }
  // Takes the pointer by value and moves it in. The media module's gallery factory calls this
  // right after setDataSource and before it returns the screen.
  void setGallery(std::shared_ptr<KVTGallery> gallery) { gallery_ = std::move(gallery); }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& titleView() const { return titleView_; }
  const std::shared_ptr<ui::Label>& titleHeadline() const { return titleHeadline_; }
  const std::shared_ptr<ui::Label>& titleText() const { return titleText_; }
  const std::shared_ptr<KVTDetailShareView>& shareContentView() const { return shareView_; }
  const std::shared_ptr<KVTNotificationView>& notificationView() const { return banner_; }
  // Returns a new vector of shared pointers by value, so callers may keep it while the gallery
  // changes.
  std::vector<std::shared_ptr<KVTGalleryImage>> photos() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didReceiveMemoryWarning() override;
  // Portrait only, and the tablet subclass does not override this, so both sizes stay portrait.
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskPortrait; }
  bool isKindOfClass(std::string_view name) const override;
  void didSelectThumbAtIndex(int index) override;
  void triggerPopForBackButton();

  // Grid source.
  int numberOfPhotos() override;
  // Always true, which pairs with thumbImageAtIndex below as the way this source fills each grid
  // cell.
  bool answersThumbImageAtIndexThumbView() const override { return true; }
  void thumbImageAtIndex(int index, const std::shared_ptr<ThumbView>& thumbView) override;
  // Full-screen gallery source.
  int numberOfPhotosForPhotoGallery(PhotoGalleryViewController&) override { return numberOfPhotos(); }
  // Every index, whatever its value, reports a network source, and photoGalleryUrlForPhotoSize
  // gives the URL for each size and index.
  int photoGallerySourceTypeForPhotoAtIndex(PhotoGalleryViewController&, unsigned) override {
    return kPhotoGallerySourceNetwork;
  }
  std::string photoGalleryUrlForPhotoSize(PhotoGalleryViewController&, int size,
                                          unsigned index) override;

  void doShareOnTwitter();
  void doShareOnFriendnet();
  void shareSucceeded(KVTShareTarget target) override;
  void shareFailed(KVTShareTarget target, const std::string& message) override;
  void failedPostingNoAccount() override;
  void displayNotification(const std::string& text) override;

 protected:
  // False here and true in the tablet subclass, so code shared with the subclass can branch on the
  // device without a cast.
  virtual bool tablet() const { return false; }
  std::shared_ptr<ui::View> buildHeader();
  void showBanner(const screen_kit::BannerContent& content);
  void share(KVTShareTarget target);

  // The sharing helper this screen uses for its share buttons, held per screen.
  std::shared_ptr<KVTContentSharing> sharing_;
  std::shared_ptr<KVTGallery> gallery_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> titleView_;
  std::shared_ptr<ui::Label> titleHeadline_, titleText_;
  std::shared_ptr<KVTDetailShareView> shareView_;
  std::shared_ptr<KVTNotificationView> banner_;
};

// Tablet grid screen: it changes loading and appearing and answers to its own class name, but
// keeps the base class's sources and sharing.
class KVTTimelineGalleryViewControlleriPad : public KVTTimelineGalleryViewController {
 public:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // Lets a by-name check accept this tablet class; the media module registers it under its own
  // name.
  bool isKindOfClass(std::string_view name) const override;

 protected:
  bool tablet() const override { return true; }
};

// The application's full-screen gallery: no toolbar, a share bar that shares
// the photo on screen with its gallery, the banner and the back button.
// On the phone it turns every way and a tap hides the bars.
class PhotoGalleryViewControllerCustomization : public PhotoGalleryViewController,
                                                public KVTShareResultsDelegate,
                                                public KVTPushNotificationEnabledViewController,
                                                public KVTNamedClass {
 public:
  const std::shared_ptr<KVTGallery>& gallery() const { return gallery_; }
  void setGallery(std::shared_ptr<KVTGallery> gallery) { gallery_ = std::move(gallery); }
  const std::shared_ptr<KVTDetailShareView>& shareContentView() const { return shareView_; }
  const std::shared_ptr<KVTNotificationView>& notificationView() const { return banner_; }
  // The photo the share buttons share: the current one of the gallery's list.
  std::shared_ptr<KVTGalleryImage> currentGalleryImage() const;

  void loadView() override;
  // Empty on purpose, so any request to switch to thumbnail mode is ignored and the gallery stays
  // full screen.
  void setUseThumbnailView(bool) override {}
  // On the phone every orientation is allowed; the tablet subclass narrows this back to portrait.
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskAll; }
  void enterFullscreen() override;
  void exitFullscreen() override;
  // The frame the share bar moves to, hidden or shown. It is virtual so the tablet subclass can
  // pin it.
  virtual ui::Rect targetFrame(bool hidden);
  bool isKindOfClass(std::string_view name) const override;

  void doShareOnTwitter();
  void doShareOnFriendnet();
  void shareSucceeded(KVTShareTarget target) override;
  void shareFailed(KVTShareTarget target, const std::string& message) override;
  void failedPostingNoAccount() override;
  void displayNotification(const std::string& text) override;

 protected:
  virtual bool tablet() const { return false; }
  void showBanner(const screen_kit::BannerContent& content);
  void buildShareBar(const ui::Rect& frame);
  void share(KVTShareTarget target);

  std::shared_ptr<KVTContentSharing> sharing_;
  std::shared_ptr<KVTGallery> gallery_;
  std::shared_ptr<KVTDetailShareView> shareView_;
  std::shared_ptr<KVTNotificationView> banner_;
};

class PhotoGalleryViewControllerCustomizationiPad : public PhotoGalleryViewControllerCustomization {
 public:
  void loadView() override;
  // The bar's frame is fixed whether or not it is hidden: 42 high at y 578, so its bottom edge
  // sits at 620 inside a 540-wide view.
  ui::Rect targetFrame(bool) override { return {0, 578, 540, 42}; }
  // Both fullscreen hooks do nothing on the tablet, so a tap never hides the bars there.
  void enterFullscreen() override {}
  void exitFullscreen() override {}
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskPortrait; }
  // Rotation is refused through both the newer and the older autorotation hooks, matching the
  // portrait-only mask.
  bool shouldAutorotate() override { return false; }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return false; }
  bool isKindOfClass(std::string_view name) const override;

 protected:
  bool tablet() const override { return true; }
  // These two override the base gallery's layout sizes for the tablet's fixed frame.
  double innerContainerHeight() const override;
  ui::Rect scrollerFrame() const override;
};
