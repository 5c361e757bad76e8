#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"
#include "shell/kit/share_banner.h"
#include "shell/screens/kvt_notification_view.h"
#include "shell/screens/screen_protocols.h"

// The base of most content screens: the background picture, ready-made
// back, close and menu buttons (back and close in the chosen language), a
// notification banner for push alerts and share results, whether the
// screen was presented as a sheet, and the hook the side-panel container
// calls when the menu opens or closes. Main thread.
class KVTBaseContentViewController : public ui::ViewController, public KVTNamedClass {
 public:
  KVTBaseContentViewController();

  const std::shared_ptr<ui::ImageView>& background() const { return background_; }
  void setBackground(std::shared_ptr<ui::ImageView> background) {
    background_ = std::move(background);
  }
  bool displayedFromVC() const { return displayedFromVC_; }
  void setDisplayedFromVC(bool displayed) { displayedFromVC_ = displayed; }
  const std::shared_ptr<KVTNotificationView>& notificationView() const { return notificationView_; }

  // Left bar buttons: back (pops), close (dismisses the sheet), menu
  // (toggles the container's left panel).
  void setCustomBackButton();
  void setCustomBackButtoniPad();
  void setMenuButton();
  void triggerPopForBackButton();
  // The close button's action: dismisses the sheet.
  virtual void close();

  // Told with true when the container clears the background image (the
  // menu opens) and false when it puts it back. Does nothing here.
  virtual void adjustWhenMenuOpens(bool opens);

  // The banner, made on first use and kept.
  void setupNotificationView();
  void displayPushNotification(const std::string& text);
  void showTwitterError(const std::string& text);
  void showTwitterSuccess();
  void showFriendnetError(const std::string& text);
  void showFriendnetSuccess();

  bool isKindOfClass(std::string_view name) const override;
  void loadView() override;
  void viewDidLoad() override;

 private:
  void showBanner(const char* image, const char* titleKey, const std::string& text);
  void showBanner(const screen_kit::BannerContent& content);

  std::shared_ptr<ui::ImageView> background_;
  bool displayedFromVC_ = false;
  std::shared_ptr<KVTNotificationView> notificationView_;
};

// Names of the normal and selected images of a language button: "B_L.png"
// for the device language L when the bundle has "B_L.png" and the user
// did not choose English, else the English ones.
struct KVTLanguageImages {
  std::string normal;
  std::string active;
};
KVTLanguageImages KVTLanguageImageNames(std::string_view base, std::string_view activeBase);

// The background image of content screens on this idiom.
std::string KVTBackgroundImageName();
