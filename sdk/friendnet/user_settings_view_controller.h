#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/error.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "sdk/friendnet/login_permissions.h"
#include "sdk/friendnet/profile_picture_view.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/view_controller.h"

class FNUserSettingsViewController;

// The settings screen's own delegate operations, beside the base screen's.
// Every operation is optional.
class FNUserSettingsDelegate : public FNViewControllerDelegate {
 public:
  virtual void loginViewControllerWillAttemptToLogUserIn(FNUserSettingsViewController&) {}
  virtual void loginViewControllerDidLogUserIn(FNUserSettingsViewController&) {}
  virtual void loginViewControllerWillLogUserOut(FNUserSettingsViewController&) {}
  virtual void loginViewControllerDidLogUserOut(FNUserSettingsViewController&) {}
  virtual void loginViewControllerReceivedError(FNUserSettingsViewController&,
                                                const base::Error& error) {
    (void)error;
  }
};

// A finished screen that shows whether the user is logged in, with name and
// picture, and one button that logs in or out. It follows the active
// session's open and closed notifications. Main thread.
class FNUserSettingsViewController : public FNViewController, public FNLoginPermissions {
 public:
  // The nib form: no Cancel button, and the screen's resource bundle.
  FNUserSettingsViewController();
  // The coder form keeps both buttons and reads no bundle.
  struct CoderTag {};
  explicit FNUserSettingsViewController(CoderTag);
  ~FNUserSettingsViewController() override;

  const std::shared_ptr<FNProfilePictureView>& profilePicture() const { return profilePicture_; }
  const std::shared_ptr<ui::Label>& connectedStateLabel() const { return connectedStateLabel_; }
  const std::shared_ptr<FNGraphObject>& me() const { return me_; }
  const std::shared_ptr<ui::Button>& loginLogoutButton() const { return loginLogoutButton_; }
  bool attemptingLogin() const { return attemptingLogin_; }
  const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<base::Bundle>& bundle() const { return bundle_; }

  void viewDidLoad() override;
  void viewDidUnload() override;
  void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
  bool shouldAutorotate() override;

  void updateControls();
  void updateBackgroundImage();
  void openSession();
  void loginLogoutButtonPressed();
  void sessionStateChanged(const std::shared_ptr<FNSession>& session, FNSessionState state,
                           const base::Error* error);
  void handleActiveSessionStateChanged();

 private:
  struct Ref {
    FNUserSettingsViewController* controller = nullptr;
  };
  void initializeBlocks();
  std::shared_ptr<FNUserSettingsDelegate> settingsDelegate() const;
  std::string text(const char* key, const char* defaultValue) const;
  std::shared_ptr<ui::Image> image(const std::string& name) const;

  std::shared_ptr<FNProfilePictureView> profilePicture_;
  std::shared_ptr<ui::Label> connectedStateLabel_;
  std::shared_ptr<FNGraphObject> me_;
  std::shared_ptr<ui::Button> loginLogoutButton_;
  bool attemptingLogin_ = false;
  std::shared_ptr<ui::ImageView> backgroundImageView_;
  std::shared_ptr<base::Bundle> bundle_;
  std::shared_ptr<Ref> ref_;
  FNSessionStateHandler sessionStateHandler_;
  FNRequestHandler requestHandler_;
};
