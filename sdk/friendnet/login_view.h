#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "sdk/friendnet/login_permissions.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/session.h"

class FNLoginView;
class FNRequestConnection;

// Hears what a login view shows. Every operation is optional.
class FNLoginViewDelegate {
 public:
  virtual ~FNLoginViewDelegate() = default;
  virtual void loginViewShowingLoggedInUser(FNLoginView&) {}
  virtual void loginViewFetchedUserInfo(FNLoginView&, const std::shared_ptr<FNGraphObject>& user) {
    (void)user;
  }
  virtual void loginViewShowingLoggedOutUser(FNLoginView&) {}
  virtual void loginViewHandleError(FNLoginView&, const base::Error& error) { (void)error; }
};

// A finished login button: "Log In" while the active session is closed,
// "Log Out" while it is open. A tap opens the active session with the
// configured permissions, or offers logging out in an action sheet; the
// logged-in user ("me") is fetched and reported. It follows the active
// session as it is replaced. Make it with the factories. Main thread.
class FNLoginView : public ui::View, public ui::AlertViewDelegate, public FNLoginPermissions {
 public:
  static constexpr double kLeftCap = 46;

  static std::shared_ptr<FNLoginView> create(const ui::Rect& frame = ui::Rect());
  static std::shared_ptr<FNLoginView> initWithPermissions(std::vector<std::string> permissions);
  static std::shared_ptr<FNLoginView> initWithReadPermissions(
      std::vector<std::string> readPermissions);
  static std::shared_ptr<FNLoginView> initWithPublishPermissions(
      std::vector<std::string> publishPermissions, FNSessionDefaultAudience defaultAudience);
  ~FNLoginView() override;

  std::shared_ptr<FNLoginViewDelegate> delegate() const { return delegate_.lock(); }
  // A new delegate learns the current state 0.01 s later.
  void setDelegate(std::weak_ptr<FNLoginViewDelegate> delegate);
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  const std::shared_ptr<ui::Button>& button() const { return button_; }
  const std::shared_ptr<FNSession>& session() const { return session_; }
  const std::shared_ptr<FNRequestConnection>& request() const { return request_; }
  const std::shared_ptr<FNGraphObject>& user() const { return user_; }
  // 1 or 0 once reported, nullopt before.
  std::optional<int> lastObservedStateWasOpen() const { return lastObservedStateWasOpen_; }
  // The action sheet while it is shown.
  const std::shared_ptr<ui::AlertView>& actionSheet() const { return actionSheet_; }

  ui::Size sizeThatFits(ui::Size size) const override;
  static std::string logInText();
  static std::string logOutText();
  void configureViewForStateLoggedIn(bool isLoggedIn);
  void fetchMeInfo();
  void informDelegate(bool userOnly);
  void informDelegateOfError(const base::Error* error);
  void wireViewForSessionWithoutOpening(std::shared_ptr<FNSession> session);
  void wireViewForSession(std::shared_ptr<FNSession> session);
  void unwireViewForSession();
  void buttonPressed();
  void didDismissWithButtonIndex(ui::AlertView&, int index) override;

  FNLoginView();  // use the factories

 private:
  // What the blocks reach the view through; cleared when the view goes.
  struct Ref {
    FNLoginView* view = nullptr;
  };
  void initialize();
  void initializeBlocks();
  void sessionStateDidChange();
  void openActiveSession();

  std::weak_ptr<FNLoginViewDelegate> delegate_;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<ui::Button> button_;
  std::shared_ptr<FNSession> session_;
  std::shared_ptr<FNRequestConnection> request_;
  std::shared_ptr<FNGraphObject> user_;
  std::optional<int> lastObservedStateWasOpen_;
  std::shared_ptr<Ref> ref_;
  FNSessionStateHandler sessionStateHandler_;
  FNRequestHandler requestHandler_;
  std::shared_ptr<ui::AlertView> actionSheet_;
};
