/*
 * Implements a login button that tracks the active session, shows a log-in or log-out caption,
 * fetches the signed-in user and reports to a weakly held delegate. A factory first places the
 * view in a shared_ptr and then runs initialize. That builds the callbacks, wires the active
 * session, subscribes to active-session set and unset notifications and sizes the button and
 * label. Session state changes arrive through a "state" observer and drive fetchMeInfo, the
 * caption and informDelegate.
 */
#include "sdk/friendnet/login_view.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// The normal button image's size, recorded by every set-up.
ui::Size& recordedImageSize() {
  // One size is shared by every login view: the latest set-up overwrites it and sizeThatFits reads
  // it.
  static ui::Size size;
  return size;
}

std::shared_ptr<ui::Image> buttonImage(const char* name) {
  auto image =
      ui::Image::named(base::format("FriendnetSDKResources.bundle/FNLoginView/images/%@", name),
                       ui::Screen::mainScreen().scale());
  // The image is stretchable with a left cap of kLeftCap (46) and no top cap; a missing image
  // gives null.
  return image ? image->stretchableImage(static_cast<int>(FNLoginView::kLeftCap), 0) : nullptr;
}

ui::Font captionFont() { return ui::Font::boldSystemFont(16); }

}  // namespace

FNLoginView::FNLoginView() = default;

std::shared_ptr<FNLoginView> FNLoginView::create(const ui::Rect& frame) {
  auto view = std::make_shared<FNLoginView>();
  // The frame is set before initialize, which keeps its origin and widens it to the button image.
  view->setFrame(frame);
  view->initialize();
  return view;
}

std::shared_ptr<FNLoginView> FNLoginView::initWithPermissions(
    std::vector<std::string> permissions) {
  auto view = std::make_shared<FNLoginView>();
  view->permissions_ = std::move(permissions);
  view->initialize();
  return view;
}

std::shared_ptr<FNLoginView> FNLoginView::initWithReadPermissions(
    std::vector<std::string> readPermissions) {
  auto view = std::make_shared<FNLoginView>();
  view->readPermissions_ = std::move(readPermissions);
  view->initialize();
  return view;
}

std::shared_ptr<FNLoginView> FNLoginView::initWithPublishPermissions(
    std::vector<std::string> publishPermissions, FNSessionDefaultAudience defaultAudience) {
  auto view = std::make_shared<FNLoginView>();
  view->publishPermissions_ = std::move(publishPermissions);
  view->defaultAudience_ = defaultAudience;
  view->initialize();
  return view;
}

// Passing a null session to the state handler clears Ref::view, so callbacks still held by the
// session or request stop touching this view. The observers, the pending perform and the request
// are then dropped.
FNLoginView::~FNLoginView() {
  // Detaches both blocks from this view.
  if (sessionStateHandler_) sessionStateHandler_(nullptr, FNSessionState::Closed, nullptr);
  sessionStateHandler_ = nullptr;
  requestHandler_ = nullptr;
  base::NotificationCenter::defaultCenter()->removeObserver(this);
  rl::RunLoop::main().cancelPerforms(this);
  if (request_) request_->cancel();
  if (session_) session_->removeObserver(this, "state");
}

void FNLoginView::initializeBlocks() {
  // The blocks capture the shared Ref rather than the view, so they do not keep the view alive and
  // do nothing once view is null.
  ref_ = std::make_shared<Ref>();
  ref_->view = this;
  auto ref = ref_;
  sessionStateHandler_ = [ref](const std::shared_ptr<FNSession>& session, FNSessionState,
                               const base::Error* error) {
    // A null session is the detach signal sent by the destructor.
    if (!session) {
      ref->view = nullptr;
      return;
    }
    // Only errors are forwarded; state changes reach the view through the "state" observer.
    if (ref->view && error) ref->view->informDelegateOfError(error);
  };
  requestHandler_ = [ref](const std::shared_ptr<FNRequestConnection>&, const FNGraphValue& result,
                          const base::Error* error) {
    FNLoginView* view = ref->view;
    if (!view) return;
    // A result object becomes user_ and is reported alone. A failure clears user_ and reports its
    // error only while the wired session is still open.
    if (result.graphObject()) {
      view->user_ = result.graphObject();
      view->informDelegate(true);
    } else {
      view->user_ = nullptr;
      if (view->session_ && view->session_->isOpen()) view->informDelegateOfError(error);
    }
    view->request_ = nullptr;
  };
}

void FNLoginView::initialize() {
  if (button_) return;
  setAutoresizesSubviews(true);
  setClipsToBounds(true);
  initializeBlocks();

  if (!FNSession::activeSessionIfOpen()) {
    // Only a cached token opens it: no login interface.
    FNSession::openActiveSessionWithReadPermissions(std::nullopt, false, sessionStateHandler_);
  }
  wireViewForSession(FNSession::activeSession());

  auto center = base::NotificationCenter::defaultCenter();
  // shared() needs the view already owned by a shared_ptr, which is why the factories make it
  // first. The weak capture turns notifications after destruction into no-ops.
  std::weak_ptr<FNLoginView> weak = std::static_pointer_cast<FNLoginView>(shared());
  center->addObserver(this, FNSettings::prefixed(kFNSessionDidSetActiveSessionSuffix), nullptr,
                      [weak](const base::Notification& n) {
                        auto self = weak.lock();
                        if (!self) return;
                        if (auto session = n.objectAs<FNSession>())
                          self->wireViewForSession(session);
                      });
  center->addObserver(this, FNSettings::prefixed(kFNSessionDidUnsetActiveSessionSuffix), nullptr,
                      [weak](const base::Notification&) {
                        if (auto self = weak.lock()) self->unwireViewForSession();
                      });

  button_ = ui::Button::withType(ui::ButtonType::Custom);
  button_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->buttonPressed();
      },
      ui::kControlEventTouchUpInside);
  button_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Fill);
  button_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
  auto normal = buttonImage("login-button-small.png");
  auto pressed = buttonImage("login-button-small-pressed.png");
  button_->setBackgroundImage(normal, ui::kControlStateNormal);
  button_->setBackgroundImage(pressed, ui::kControlStateHighlighted);
  recordedImageSize() = normal ? normal->size() : ui::Size{};
  addSubview(button_);

  label_ = std::make_shared<ui::Label>();
  label_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
  label_->setTextAlignment(ui::TextAlignment::Center);
  label_->setBackgroundColor(ui::Color::clearColor());
  label_->setFont(captionFont());
  label_->setTextColor(ui::Color::whiteColor());
  label_->setShadowColor(ui::Color::blackColor());
  label_->setShadowOffset(ui::Size{0, -1});
  addSubview(label_);

  // With a zero frame and a 160 by 43 image, the view and button become 160 by 43 and the label
  // starts at x 46 with width 114.
  const double width = std::max(frame().size.width, recordedImageSize().width);
  // The height comes from the pressed image when present, else from the recorded normal one.
  const double height = pressed ? pressed->size().height : recordedImageSize().height;
  setFrame(ui::Rect(frame().origin.x, frame().origin.y, width, height));
  button_->setFrame(ui::Rect(0, 0, width, height));
  label_->setFrame(ui::Rect(kLeftCap, 0, width - kLeftCap, height));
  setBackgroundColor(ui::Color::clearColor());

  const bool open = session_ && session_->isOpen();
  if (open) fetchMeInfo();
  configureViewForStateLoggedIn(open);
}

ui::Size FNLoginView::sizeThatFits(ui::Size) const {
  const ui::Font font = label_ ? label_->font() : captionFont();
  const double text = std::max(gfx::sizeWithFont(logInText(), font).width,
                               gfx::sizeWithFont(logOutText(), font).width);
  // The width is the widest caption plus 66, but at least the image width: captions 50 and 62 wide
  // against a 120-wide image give 128.
  return ui::Size{std::max(text + 66, recordedImageSize().width), recordedImageSize().height};
}

std::string FNLoginView::logInText() {
  return FNUtility::localizedStringForKey("FNLV:LogInButton", "Log In");
}

std::string FNLoginView::logOutText() {
  return FNUtility::localizedStringForKey("FNLV:LogOutButton", "Log Out");
}

void FNLoginView::configureViewForStateLoggedIn(bool isLoggedIn) {
  if (isLoggedIn) {
    label_->setText(logOutText());
  } else {
    label_->setText(logInText());
    user_ = nullptr;
  }
}

void FNLoginView::fetchMeInfo() {
  auto request = FNRequest::requestForMe();
  request->setSession(session_);
  // Each fetch stores a new connection, and requestHandler_ clears it when the result arrives.
  request_ = std::make_shared<FNRequestConnection>();
  request_->addRequest(request, requestHandler_);
  // A cached "me" is used without asking the network again.
  request_->startWithCacheIdentity(std::string("FNLoginView"), true);
}

void FNLoginView::informDelegate(bool userOnly) {
  auto d = delegate();
  if (userOnly) {
    if (d) d->loginViewFetchedUserInfo(*this, user_);
    return;
  }
  auto active = FNSession::activeSessionIfAny();
  if (active && active->isOpen()) {
    // lastObservedStateWasOpen_ makes each open or closed transition reach the delegate once; the
    // first call reports either state because the value starts empty.
    if (lastObservedStateWasOpen_ == 1) return;
    lastObservedStateWasOpen_ = 1;
    if (d) d->loginViewShowingLoggedInUser(*this);
    // A user already known is reported right after the logged-in call.
    if (user_) informDelegate(true);
  } else {
    if (lastObservedStateWasOpen_ == 0) return;
    lastObservedStateWasOpen_ = 0;
    if (d) d->loginViewShowingLoggedOutUser(*this);
  }
}

void FNLoginView::informDelegateOfError(const base::Error* error) {
  if (!error) return;
  if (auto d = delegate()) d->loginViewHandleError(*this, *error);
}

void FNLoginView::setDelegate(std::weak_ptr<FNLoginViewDelegate> delegate) {
  // When neither owner_before orders the other, both weak pointers share one control block, so
  // setting the same delegate again does nothing.
  if (!delegate_.owner_before(delegate) && !delegate.owner_before(delegate_) &&
      delegate_.lock() == delegate.lock()) {
    return;
  }
  delegate_ = std::move(delegate);
  std::weak_ptr<FNLoginView> weak = std::static_pointer_cast<FNLoginView>(shared());
  // The report runs on the main run loop 0.01 s later and is tagged with this view, so the
  // destructor's cancelPerforms drops it.
  rl::RunLoop::main().performAfter(
      0.01,
      [weak] {
        if (auto self = weak.lock()) self->informDelegate(false);
      },
      {rl::kDefaultMode}, this);
}

void FNLoginView::wireViewForSessionWithoutOpening(std::shared_ptr<FNSession> session) {
  // The user request belongs to the old session, so it is cancelled before switching.
  if (request_) request_->cancel();
  request_ = nullptr;
  if (session_) session_->removeObserver(this, "state");
  session_ = std::move(session);
  if (!session_) return;
  std::weak_ptr<FNLoginView> weak = std::static_pointer_cast<FNLoginView>(shared());
  session_->addObserver(this, "state", base::kObservingOptionNew,
                        [weak](const std::string&, const base::Dictionary&) {
                          if (auto self = weak.lock()) self->sessionStateDidChange();
                        });
}

void FNLoginView::wireViewForSession(std::shared_ptr<FNSession> session) {
  wireViewForSessionWithoutOpening(std::move(session));
  // Only a session holding a cached token is opened here; any other state is left as found.
  if (session_ && session_->state() == FNSessionState::CreatedTokenLoaded) {
    session_->openWithBehavior(FNSessionLoginBehavior::UseSystemAccountIfPresent,
                               sessionStateHandler_);
  }
}

void FNLoginView::unwireViewForSession() {
  if (session_) session_->removeObserver(this, "state");
  session_ = nullptr;
}

void FNLoginView::sessionStateDidChange() {
  const bool open = session_ && session_->isOpen();
  if (open) fetchMeInfo();
  // The caption follows the session before the delegate hears of the change.
  configureViewForStateLoggedIn(open);
  informDelegate(false);
}

void FNLoginView::openActiveSession() { openActiveSessionForLogin(sessionStateHandler_); }

void FNLoginView::buttonPressed() {
  auto active = FNSession::activeSession();
  // A tap on a view wired to a stale session only rewires it to the active one and refreshes; it
  // neither logs in nor out.
  if (session_ != active) {
    unwireViewForSession();
    wireViewForSession(active);
    configureViewForStateLoggedIn(session_ && session_->isOpen());
    informDelegate(false);
    return;
  }
  if (!session_->isOpen()) {
    openActiveSession();
    return;
  }
  std::string title;
  // The user's name goes into the sheet title when it is a string.
  const base::Value name = user_ ? user_->objectForKey("name").toValue() : base::Value();
  if (name.isString()) {
    title = base::format(FNUtility::localizedStringForKey("FNLV:LoggedInAs", "Logged in as %@"),
                         name.string());
  } else {
    title = FNUtility::localizedStringForKey("FNLV:LoggedInUsingFriendnet",
                                             "Logged in using Friendnet");
  }
  std::weak_ptr<ui::AlertViewDelegate> self = std::static_pointer_cast<FNLoginView>(shared());
  // actionSheet_ keeps the sheet alive while it is shown, and the view is its delegate through a
  // weak pointer.
  actionSheet_ = std::make_shared<ui::AlertView>(
      title, "", self, FNUtility::localizedStringForKey("FNLV:CancelAction", "Cancel"),
      std::vector<std::string>{}, ui::AlertView::Kind::ActionSheet,
      FNUtility::localizedStringForKey("FNLV:LogOutAction", "Log Out"));
  actionSheet_->showInView(*this);
}

void FNLoginView::didDismissWithButtonIndex(ui::AlertView&, int index) {
  actionSheet_ = nullptr;
  if (index != 0) return;  // the destructive button is the first
  // This closes the active session even if the view is wired to another one by now.
  if (auto active = FNSession::activeSessionIfAny()) active->closeAndClearTokenInformation();
}
