/*
 * Builds a login settings screen that shows whether the active session is open, with the user's
 * name and square profile picture, and one button that logs in or out. The view is built in
 * viewDidLoad, and updateControls redraws it from the active session whenever its open or closed
 * notifications arrive. When the session is open but the user's graph object is not held yet, it
 * fetches it and redraws once the fetch returns. The session and request callbacks reach the
 * controller through a shared Ref, so callbacks that run after destruction do nothing. Delegate
 * hooks are called around each login and logout.
 */
#include "sdk/friendnet/user_settings_view_controller.h"

#include <cmath>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// Takes 0–255 channels and scales them to the 0–1 range that ui::Color::rgba expects, always fully
// opaque; for example 59 becomes about 0.231.
ui::Color rgb(int r, int g, int b) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1); }

}  // namespace

// Starts with no Cancel button. A missing resource bundle is only logged; bundle_ then stays null,
// so text() returns the given defaults and image() returns null.
FNUserSettingsViewController::FNUserSettingsViewController() {
  setCancelButton(nullptr);
  attemptingLogin_ = false;
  std::string path =
      base::Bundle::mainBundle()->pathForResource("FNUserSettingsViewResources", "bundle");
  if (path.empty()) {
    FNLogger::consoleLog(
        "WARNING: FNUserSettingsViewController could not find "
        "FNUserSettingsViewResources.bundle");
  } else {
    bundle_ = base::Bundle::bundleWithPath(path);
  }
  initializeBlocks();
}

// This form leaves bundle_ null, so every text() returns its default and every image() is null; it
// still needs initializeBlocks so the callbacks exist.
FNUserSettingsViewController::FNUserSettingsViewController(CoderTag) { initializeBlocks(); }

FNUserSettingsViewController::~FNUserSettingsViewController() {
  // Calling the handler with a null session clears the shared Ref, so any copy of either callback
  // still held by a session or request stops reaching this object.
  if (sessionStateHandler_) sessionStateHandler_(nullptr, FNSessionState::Closed, nullptr);
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

// Both callbacks capture only the shared Ref, never this, so they can outlive the controller; the
// controller pointer is cleared through the null-session call in the destructor.
void FNUserSettingsViewController::initializeBlocks() {
  ref_ = std::make_shared<Ref>();
  ref_->controller = this;
  auto ref = ref_;
  sessionStateHandler_ = [ref](const std::shared_ptr<FNSession>& session, FNSessionState state,
                               const base::Error* error) {
    if (!session) {
      ref->controller = nullptr;
      return;
    }
    if (ref->controller) ref->controller->sessionStateChanged(session, state, error);
  };
  // Ignores results without a graph object; on success it stores the user as me_ and redraws,
  // which makes updateControls take the branch that shows the name and picture.
  requestHandler_ = [ref](const std::shared_ptr<FNRequestConnection>&, const FNGraphValue& result,
                          const base::Error*) {
    if (!ref->controller || !result.graphObject()) return;
    ref->controller->me_ = result.graphObject();
    ref->controller->updateControls();
  };
}

std::shared_ptr<FNUserSettingsDelegate> FNUserSettingsViewController::settingsDelegate() const {
  // Null when there is no delegate or when the delegate does not implement FNUserSettingsDelegate.
  return std::dynamic_pointer_cast<FNUserSettingsDelegate>(delegate());
}

std::string FNUserSettingsViewController::text(const char* key, const char* defaultValue) const {
  return FNUtility::localizedStringForKey(key, defaultValue, bundle_);
}

std::shared_ptr<ui::Image> FNUserSettingsViewController::image(const std::string& name) const {
  if (!bundle_) return nullptr;
  return ui::Image::named("FNUserSettingsViewResources.bundle/images/" + name,
                          ui::Screen::mainScreen().scale());
}

void FNUserSettingsViewController::viewDidLoad() {
  FNViewController::viewDidLoad();
  // With no presenter the Done button is removed, so a pushed or embedded screen shows no Done.
  if (!compatiblePresentingViewController()) setDoneButton(nullptr);
  auto root = view();
  root->setBackgroundColor(rgb(59, 89, 152));
  const auto canvas = canvasView();
  const double width = canvas->bounds().size.width;

  // The background covers the whole canvas and ignores touches so the controls above it still get
  // them.
  backgroundImageView_ = std::make_shared<ui::ImageView>(canvas->bounds());
  backgroundImageView_->setUserInteractionEnabled(false);
  backgroundImageView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                            ui::kAutoresizingFlexibleHeight);
  canvas->addSubview(backgroundImageView_);
  updateBackgroundImage();

  auto logo = std::make_shared<ui::ImageView>(image("friendnet-logo.png"));
  logo->setCenter(ui::Point{canvas->bounds().midX(), 68});
  logo->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                            ui::kAutoresizingFlexibleRightMargin);
  canvas->addSubview(logo);

  auto container = std::make_shared<ui::View>(ui::Rect(0, 135, width, 110));
  container->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                 ui::kAutoresizingFlexibleRightMargin);
  profilePicture_ =
      FNProfilePictureView::initWithProfileID(std::nullopt, FNProfilePictureCropping::Square);
  // Centres the 64-point picture in the container: the left edge sits 32 points left of the
  // middle.
  profilePicture_->setFrame(ui::Rect(container->bounds().size.width / 2 - 32, 0, 64, 64));
  container->addSubview(profilePicture_);

  // The label starts 14 points under the picture, for example at y 78 for a 64-point picture;
  // updateControls later moves it.
  connectedStateLabel_ = std::make_shared<ui::Label>(
      ui::Rect(0, profilePicture_->frame().size.height + 14, container->bounds().size.width, 20));
  connectedStateLabel_->setBackgroundColor(ui::Color::clearColor());
  connectedStateLabel_->setTextAlignment(ui::TextAlignment::Center);
  connectedStateLabel_->setNumberOfLines(0);
  connectedStateLabel_->setFont(ui::Font::boldSystemFont(16));
  connectedStateLabel_->setShadowColor(ui::Color::blackColor());
  connectedStateLabel_->setShadowOffset(ui::Size{0, -1});
  container->addSubview(connectedStateLabel_);
  canvas->addSubview(container);

  loginLogoutButton_ = ui::Button::withType(ui::ButtonType::Custom);
  auto normal = image("silver-button-normal.png");
  auto pressed = image("silver-button-pressed.png");
  loginLogoutButton_->setBackgroundImage(normal, ui::kControlStateNormal);
  loginLogoutButton_->setBackgroundImage(pressed, ui::kControlStateHighlighted);
  // Uses the pressed image's size when it loaded, else 151 by 43. For a 320-wide canvas the
  // button's left edge is floor((320 − 151) / 2) = 84.
  const ui::Size buttonSize = pressed ? pressed->size() : ui::Size{151, 43};
  loginLogoutButton_->setFrame(ui::Rect(std::floor((width - buttonSize.width) / 2), 285,
                                        buttonSize.width, buttonSize.height));
  // The button and the observers capture a weak pointer, so neither keeps the controller alive;
  // after it is gone their calls do nothing.
  std::weak_ptr<FNUserSettingsViewController> weak =
      std::static_pointer_cast<FNUserSettingsViewController>(sharedController());
  loginLogoutButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->loginLogoutButtonPressed();
      },
      ui::kControlEventTouchUpInside);
  loginLogoutButton_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                          ui::kAutoresizingFlexibleRightMargin);
  loginLogoutButton_->setTitleColor(rgb(75, 81, 100), ui::kControlStateNormal);
  loginLogoutButton_->titleLabel()->setFont(ui::Font::boldSystemFont(18));
  loginLogoutButton_->setTitleShadowColor(rgb(212, 218, 225), ui::kControlStateNormal);
  loginLogoutButton_->titleLabel()->setShadowOffset(ui::Size{0, 1});
  canvas->addSubview(loginLogoutButton_);

  auto center = base::NotificationCenter::defaultCenter();
  // Observes both open and closed notifications of the active session under the SDK's prefixed
  // names; they are removed again in viewDidUnload and in the destructor.
  for (const char* suffix :
       {kFNSessionDidBecomeOpenActiveSessionSuffix, kFNSessionDidBecomeClosedActiveSessionSuffix}) {
    center->addObserver(this, FNSettings::prefixed(suffix), nullptr,
                        [weak](const base::Notification&) {
                          if (auto self = weak.lock()) self->handleActiveSessionStateChanged();
                        });
  }
  updateControls();
}

void FNUserSettingsViewController::viewDidUnload() {
  FNViewController::viewDidUnload();
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void FNUserSettingsViewController::updateControls() {
  // Does nothing before the view exists; the label is created only in viewDidLoad.
  if (!isViewLoaded() || !connectedStateLabel_) return;
  auto active = FNSession::activeSessionIfAny();
  if (active && active->isOpen()) {
    loginLogoutButton_->setTitle(text("FNUSVC:LogOut", "Log Out"), ui::kControlStateNormal);
    connectedStateLabel_->setTextColor(ui::Color::whiteColor());
    connectedStateLabel_->setShadowColor(ui::Color::blackColor());
    const ui::Rect f = connectedStateLabel_->frame();
    // The open state places the label 16 points under the picture, two more than the initial
    // layout.
    connectedStateLabel_->setFrame(
        ui::Rect(0, profilePicture_->frame().size.height + 16, f.size.width, 20));
    profilePicture_->setHidden(false);
    if (me_) {
      base::Value name = me_->objectForKey("name").toValue();
      // A missing or non-string name shows empty text, and a missing or non-string id leaves the
      // picture without a profile.
      connectedStateLabel_->setText(name.isString() ? name.string() : std::string());
      base::Value id = me_->objectForKey("id").toValue();
      profilePicture_->setProfileID(id.isString() ? std::optional<std::string>(id.string())
                                                  : std::nullopt);
    } else {
      connectedStateLabel_->setText(text("FNUSVC:LoggedIn", "Logged in"));
      profilePicture_->setProfileID(std::nullopt);
      // Each call made while me_ is still empty starts a new request; its handler stores the
      // result and calls updateControls again.
      FNRequest::requestForMe()->startWithCompletionHandler(requestHandler_);
    }
    return;
  }
  // Dropping me_ on logout makes the next login fetch the user again, so a different account's
  // name is never shown.
  me_ = nullptr;
  connectedStateLabel_->setTextColor(rgb(166, 174, 215));
  connectedStateLabel_->setShadowColor(std::nullopt);
  if (auto super = connectedStateLabel_->superview()) {
    // With the picture hidden, the label is centred in its container, which only happens when it
    // has a superview.
    connectedStateLabel_->setCenter(ui::Point{super->bounds().midX(), super->bounds().midY()});
  }
  profilePicture_->setHidden(true);
  profilePicture_->setProfileID(std::nullopt);
  connectedStateLabel_->setText(text("FNUSVC:NotLoggedIn", "Not logged in"));
  loginLogoutButton_->setTitle(text("FNUSVC:LogIn", "Log In..."), ui::kControlStateNormal);
}

void FNUserSettingsViewController::updateBackgroundImage() {
  const auto o = interfaceOrientation();
  // Both portrait orientations give "Portrait"; every other orientation gives "Landscape".
  const char* orientation =
      (o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown)
          ? "Portrait"
          : "Landscape";
  // Every idiom other than phone, not only tablet, picks the tablet image.
  const char* device =
      ui::Device::currentDevice().userInterfaceIdiom() != ui::UserInterfaceIdiom::Phone ? "IPad"
                                                                                        : "IPhone";
  // Returns early in effect before viewDidLoad, while the image view does not exist yet.
  if (backgroundImageView_) {
    backgroundImageView_->setImage(
        image(base::format("loginBackground%@%@.jpg", device, orientation)));
  }
}

void FNUserSettingsViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                    double duration) {
  FNViewController::willRotateToInterfaceOrientation(o, duration);
  updateBackgroundImage();
}

bool FNUserSettingsViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) {
  // Tablets turn to any orientation; other devices turn only between the two portrait
  // orientations.
  if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) return true;
  return o == ui::InterfaceOrientation::Portrait ||
         o == ui::InterfaceOrientation::PortraitUpsideDown;
}

bool FNUserSettingsViewController::shouldAutorotate() {
  // Feeds the device's current orientation through the same rule.
  return shouldAutorotateToInterfaceOrientation(
      static_cast<ui::InterfaceOrientation>(ui::Device::currentDevice().orientation()));
}

void FNUserSettingsViewController::loginLogoutButtonPressed() {
  // Closed or not, the active session decides the action: a session that is not open starts a
  // login instead of a logout.
  auto active = FNSession::activeSession();
  if (!active->isOpen()) {
    openSession();
    return;
  }
  // Holds the controller across the delegate calls in case a delegate releases the last outside
  // reference. The delegate is looked up again after the close because a delegate call may have
  // replaced it.
  auto keep = sharedController();
  if (auto d = settingsDelegate()) d->loginViewControllerWillLogUserOut(*this);
  active->closeAndClearTokenInformation();
  if (auto d = settingsDelegate()) d->loginViewControllerDidLogUserOut(*this);
}

void FNUserSettingsViewController::openSession() {
  if (auto d = settingsDelegate()) d->loginViewControllerWillAttemptToLogUserIn(*this);
  // Marks the attempt before opening, because the open can call back at once through
  // sessionStateChanged, which reads this flag.
  attemptingLogin_ = true;
  openActiveSessionForLogin(sessionStateHandler_);
}

void FNUserSettingsViewController::sessionStateChanged(const std::shared_ptr<FNSession>&,
                                                       FNSessionState state,
                                                       const base::Error* error) {
  auto keep = sharedController();
  // Errors reach the delegate whether or not a login is in progress.
  if (error) {
    if (auto d = settingsDelegate()) d->loginViewControllerReceivedError(*this, *error);
  }
  // Only a login started here is completed here; other state changes are handled through the
  // notifications.
  if (!attemptingLogin_) return;
  const auto bits = static_cast<std::int32_t>(state);
  // The state is tested as bits, open first, so only a state with the open bit counts as a login.
  // A closed state ends the attempt without telling the delegate.
  if (bits & kFNSessionStateOpenBit) {
    attemptingLogin_ = false;
    if (auto d = settingsDelegate()) d->loginViewControllerDidLogUserIn(*this);
  } else if (bits & kFNSessionStateClosedBit) {
    attemptingLogin_ = false;
  }
}

void FNUserSettingsViewController::handleActiveSessionStateChanged() { updateControls(); }
