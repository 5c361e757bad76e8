/*
 * Shows a web page in a framed view over the key window and turns the page's navigation into
 * outcomes. initWithURL only stores the address, parameters and delegate. show() loads the page,
 * lays the dialog out and presents a visible dialog with a bounce; an invisible one is presented
 * shortly after its page finishes loading. shouldStartLoadWithRequest catches return-scheme
 * addresses and routes them to dialogDidSucceed, dialogDidCancel or dismissWithError, each ending
 * in dismiss and, after the fade, postDismissCleanup. FNLoginDialog overrides those hooks to read
 * the token, expiry and state and tell its login delegate.
 */
#include "sdk/friendnet/dialog.h"

#include <cmath>

#include "platform/base/notification_center.h"
#include "platform/base/text.h"
#include "platform/gfx/context.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"
#include "sdk/friendnet/utility.h"

namespace {

// Distance from the view's edge to the border that drawRect strokes around the web view.
constexpr double kBorderInset = 10;

// substr clamps its count, so a text shorter than the prefix compares unequal instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

// Every dialog gets its web view, close button, spinner and background view here, before
// initWithURL fills in the address and parameters.
FNDialog::FNDialog() { build(); }

// Notification lambdas and the web view's delegate both point back at this dialog, so both are
// cleared before it goes away.
FNDialog::~FNDialog() {
  removeObservers();
  if (webView_) webView_->setDelegate({});
}

// Only stores the arguments; nothing loads until show(). The delegate is held weakly, so the
// dialog never keeps its owner alive.
std::shared_ptr<FNDialog> FNDialog::initWithURL(const std::string& serverURL,
                                                FNRequestParameters params, bool isViewInvisible,
                                                std::weak_ptr<FNDialogDelegate> delegate) {
  auto dialog = std::make_shared<FNDialog>();
  dialog->serverURL_ = serverURL;
  dialog->params_ = std::move(params);
  dialog->isViewInvisible_ = isViewInvisible;
  dialog->delegate_ = std::move(delegate);
  return dialog;
}

// The web view's 480 by 480 frame is a placeholder; show() gives it its real frame from the
// dialog's bounds.
void FNDialog::build() {
  setBackgroundColor(ui::Color::clearColor());
  setContentMode(ui::ContentMode::Redraw);
  webView_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, 480, 480));
  addSubview(webView_);
  closeButton_ = ui::Button::withType(ui::ButtonType::Custom);
  closeButton_->setTitleColor(ui::Color::rgba(167.0 / 255, 184.0 / 255, 216.0 / 255, 1));
  closeButton_->setTitleColor(ui::Color::white(1), ui::kControlStateHighlighted);
  closeButton_->setImage(ui::Image::named("FriendnetSDKResources.bundle/FNDialog/images/close.png",
                                         ui::Screen::mainScreen().scale()));
  closeButton_->titleLabel()->setFont(ui::Font::boldSystemFont(12));
  closeButton_->setShowsTouchWhenHighlighted(true);
  closeButton_->addTarget(
      this,
      [this](ui::Control&, const ui::Event*) {
        // Holds the dialog alive through cancel(), whose dismissal removes it from the view tree
        // that was keeping it on screen.
        auto keep = shared();
        cancel();
      },
      ui::kControlEventTouchUpInside);
  addSubview(closeButton_);
  spinner_ =
      std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  spinner_->setColor(ui::Color::rgba(0.5, 0.5, 0.5, 1));
  addSubview(spinner_);
  // Has no frame yet; showWebView sizes it to the window before adding the dialog to it.
  modalBackgroundView_ = std::make_shared<ui::View>();
}

double FNDialog::sizeFactor() { return ui::isPad() ? 0.6 : 1.0; }

// Image and data values are skipped; strings go in as they are, other values as their description,
// each encoded while keys are not. Pairs follow the parameters' iteration order, so {display:
// "touch", n: 3} gives baseURL?display=touch&n=3. Parameters that are all images or data leave the
// address unchanged, with no "?".
std::string FNDialog::generateURL(const std::string& baseURL, const FNRequestParameters& params) {
  if (params.empty()) return baseURL;
  std::string query;
  for (const auto& [key, value] : params) {
    if (value.isImage() || value.isData()) continue;
    if (!query.empty()) query += "&";
    const base::Value& v = value.value;
    query += key + "=" +
             FNUtility::stringByURLEncodingString(v.isString() ? v.string() : v.description());
  }
  return query.empty() ? baseURL : baseURL + "?" + query;
}

void FNDialog::load() { loadURL(serverURL_, params_); }

void FNDialog::loadURL(const std::string& url, const FNRequestParameters& params) {
  // Remembered so shouldStartLoadWithRequest lets this exact request through; the delegate is set
  // before loading so the first navigation callback reaches the dialog.
  loadingURL_ = generateURL(url, params);
  webView_->setDelegate(std::static_pointer_cast<FNDialog>(shared()));
  webView_->loadRequest(net::URLRequest(*loadingURL_));
}

namespace {

int statusBarOrientation() {
  return static_cast<int>(ui::Application::sharedApplication()->statusBarOrientation());
}

// Orientations 3 and 4 swap width and height in sizeToFitOrientation and set the page's
// orientation attribute.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

}  // namespace

// The transform is reset first so the frame is set in unrotated coordinates, then reapplied. Size
// is the application frame times sizeFactor, rounded down, swapped in landscape: on a tablet with
// a 768 by 1004 frame, 0.6 gives 460 by 602, or 602 by 460 in landscape. The orientation it reads
// is recorded so repeated notifications for it are skipped.
void FNDialog::sizeToFitOrientation(bool transform) {
  if (transform) setTransform(ui::AffineTransform());
  ui::Rect frame = ui::Screen::mainScreen().applicationFrame();
  const double factor = sizeFactor();
  double width = std::floor(factor * frame.size.width);
  double height = std::floor(factor * frame.size.height);
  orientation_ = statusBarOrientation();
  if (isLandscape(orientation_)) std::swap(width, height);
  setFrame(ui::Rect(0, 0, width, height));
  setCenter(
      ui::Point{frame.origin.x + std::ceil(width / 2), frame.origin.y + std::ceil(height / 2)});
  if (transform) setTransform(transformForOrientation());
}

// Reads the current orientation rather than orientation_, so it agrees with what
// sizeToFitOrientation has just recorded; values outside 2–4 get no rotation.
ui::AffineTransform FNDialog::transformForOrientation() const {
  switch (statusBarOrientation()) {
    case 2:
      return ui::AffineTransform::makeRotation(-M_PI);
    case 3:
      return ui::AffineTransform::makeRotation(M_PI / 2);
    case 4:
      return ui::AffineTransform::makeRotation(3 * M_PI / 2);
    default:
      return ui::AffineTransform();
  }
}

// Skips the orientation already laid out and any value outside 1–4, so unknown orientations never
// trigger a relayout.
bool FNDialog::shouldRotateToOrientation(int orientation) const {
  if (orientation == orientation_) return false;
  return orientation >= 1 && orientation <= 4;
}

// The page learns the orientation through an attribute on its body, set to 90 in landscape and
// removed otherwise.
void FNDialog::updateWebOrientation() {
  webView_->stringByEvaluatingJavaScriptFromString(
      isLandscape(statusBarOrientation()) ? "document.body.setAttribute('orientation', 90);"
                                          : "document.body.removeAttribute('orientation');");
}

void FNDialog::deviceOrientationDidChange() {
  // No rotation while the keyboard is up, since the keyboard handlers have resized the web view
  // for the current orientation.
  if (showingKeyboard_ || !shouldRotateToOrientation(statusBarOrientation())) return;
  updateWebOrientation();
  auto keep = shared();
  ui::View::animate(0.3, [this] { sizeToFitOrientation(true); });
}

void FNDialog::keyboardWillShow() {
  showingKeyboard_ = true;
  // On a phone in landscape the web view grows 10 points on every side, 20 wider and 20 taller;
  // keyboardWillHide undoes exactly this, so the two must stay paired.
  if (!ui::isPad() && isLandscape(statusBarOrientation())) {
    ui::Rect f = webView_->frame();
    webView_->setFrame(
        ui::Rect(f.origin.x - 10, f.origin.y - 10, f.size.width + 20, f.size.height + 20));
  }
}

void FNDialog::keyboardWillHide() {
  showingKeyboard_ = false;
  if (!ui::isPad() && isLandscape(statusBarOrientation())) {
    ui::Rect f = webView_->frame();
    webView_->setFrame(
        ui::Rect(f.origin.x + 10, f.origin.y + 10, f.size.width - 20, f.size.height - 20));
  }
}

// All three observers are registered under this dialog, so removeObservers drops them in one call;
// their lambdas hold a raw pointer, which is why cleanup and the destructor both remove them.
void FNDialog::addObservers() {
  auto center = base::NotificationCenter::defaultCenter();
  center->addObserver(this, ui::kDeviceOrientationDidChangeNotification, nullptr,
                      [this](const base::Notification&) { deviceOrientationDidChange(); });
  center->addObserver(this, ui::kKeyboardWillShowNotification, nullptr,
                      [this](const base::Notification&) { keyboardWillShow(); });
  center->addObserver(this, ui::kKeyboardWillHideNotification, nullptr,
                      [this](const base::Notification&) { keyboardWillHide(); });
}

void FNDialog::removeObservers() {
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

// Loads first, then lays out: a 29-point close button in the top-left corner and the web view
// inset 11 points left, top and right and 10 at the bottom. With 320 by 460 bounds the web view is
// (11, 11, 298, 439) and the spinner is centered at (160, 230.5). An invisible dialog stops here;
// webViewDidFinishLoad presents it later.
void FNDialog::show() {
  auto keep = shared();
  load();
  sizeToFitOrientation(false);
  closeButton_->setFrame(ui::Rect(2, 2, 29, 29));
  const ui::Rect b = bounds();
  webView_->setFrame(ui::Rect(11, 11, b.size.width - 22, b.size.height - 21));
  if (!isViewInvisible_) {
    spinner_->sizeToFit();
    spinner_->startAnimating();
    spinner_->setCenter(ui::Point{11 + (b.size.width - 22) / 2, 11 + (b.size.height - 21) / 2});
    showWebView();
  }
}

void FNDialog::showWebView() {
  // Presentation runs once until postDismissCleanup clears the flag, even if loads finish
  // repeatedly.
  if (showing_) return;
  showing_ = true;
  auto app = ui::Application::sharedApplication();
  ui::Window* window = app->keyWindow();
  // Falls back to the first window when none is key; with no window at all the dialog still
  // animates and observes but is added to nothing.
  if (!window && !app->windows().empty()) window = app->windows().front();
  if (window) {
    modalBackgroundView_->setFrame(window->frame());
    modalBackgroundView_->addSubview(shared());
    window->addSubview(modalBackgroundView_);
  }
  // In with a bounce: from a dot to a little too large, a little too small, then right.
  const ui::AffineTransform base = transformForOrientation();
  // Scales on top of the orientation's rotation, so the bounce keeps the dialog turned the right
  // way; the three steps take 0.5 s in all.
  setTransform(base.scaled(0.001, 0.001));
  // The later steps hold only a weak pointer, so a dialog released mid-bounce ends the chain
  // instead of being kept alive by it.
  std::weak_ptr<ui::View> weak = shared();
  ui::View::animate(
      0.2, [this, base] { setTransform(base.scaled(1.1, 1.1)); },
      [weak, base](bool) {
        auto v = weak.lock();
        if (!v) return;
        ui::View::animate(
            0.15, [v, base] { v->setTransform(base.scaled(0.9, 0.9)); },
            [weak, base](bool) {
              if (auto w = weak.lock())
                ui::View::animate(0.15, [w, base] { w->setTransform(base); });
            });
      });
  dialogWillAppear();
  addObservers();
}

// Fills the whole rectangle with translucent gray, square-cornered, then strokes a border around
// the web view area. With rect (0, 0, 320, 460) and a 439-point web view the border is (10, 11,
// 300, 440), stroked at (10.5, 11.5).
void FNDialog::drawRect(gfx::Context& ctx, const ui::Rect& rect) {
  drawRect(ctx, rect, ui::Color::rgba(0.3, 0.3, 0.3, 0.8), 0);
  const ui::Rect border(std::ceil(rect.origin.x + kBorderInset),
                        std::ceil(rect.origin.y + kBorderInset) + 1,
                        rect.size.width - kBorderInset * 2, webView_->frame().size.height + 1);
  strokeLines(ctx, border, ui::Color::rgba(0.3, 0.3, 0.3, 1.0));
}

void FNDialog::drawRect(gfx::Context& ctx, const ui::Rect& rect, const ui::Color& fill,
                        double radius) {
  // Saving and restoring the context keeps the fill color from leaking into later drawing.
  ctx.save();
  ctx.setFillColor(fill);
  if (radius != 0) {
    ctx.beginPath();
    addRoundedRectToPath(ctx, rect, radius);
    ctx.closePath();
    ctx.fillPath();
  } else {
    ctx.fillRect(rect);
  }
  ctx.restore();
}

// Starts at the middle of the right edge and goes corner by corner; each addArcToPoint rounds the
// corner it names, tangent to the two edges that meet there.
void FNDialog::addRoundedRectToPath(gfx::Context& ctx, const ui::Rect& rect, double radius) {
  const double minX = rect.origin.x, minY = rect.origin.y;
  const double maxX = minX + rect.size.width, maxY = minY + rect.size.height;
  const double midX = minX + rect.size.width / 2, midY = minY + rect.size.height / 2;
  ctx.moveTo({maxX, midY});
  ctx.addArcToPoint({maxX, maxY}, {midX, maxY}, radius);
  ctx.addArcToPoint({minX, maxY}, {minX, midY}, radius);
  ctx.addArcToPoint({minX, minY}, {midX, minY}, radius);
  ctx.addArcToPoint({maxX, minY}, {maxX, midY}, radius);
  ctx.closePath();
}

void FNDialog::strokeLines(gfx::Context& ctx, const ui::Rect& rect, const ui::Color& stroke) {
  ctx.save();
  ctx.setStrokeColor(stroke);
  ctx.setLineWidth(1);
  // The half-point offset puts the 1-point line within one row of points instead of straddling
  // two.
  ctx.strokeRect(
      ui::Rect(rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width, rect.size.height));
  ctx.restore();
}

// The delegate hears dialogCompleteWithUrl first, then dialogDidComplete from dismissWithSuccess.
void FNDialog::dialogDidSucceed(const std::string& url) {
  if (auto d = delegate()) d->dialogCompleteWithUrl(*this, url);
  dismissWithSuccess(true, true);
}

// The url is nullopt when the close button cancelled; dialogDidNotComplete follows from
// dismissWithSuccess.
void FNDialog::dialogDidCancel(const std::optional<std::string>& url) {
  if (auto d = delegate()) d->dialogDidNotCompleteWithUrl(*this, url);
  dismissWithSuccess(false, true);
}

void FNDialog::dismissWithSuccess(bool success, bool animated) {
  // Delegate callbacks may drop the owner's reference, so the dialog holds itself until dismissal
  // is done.
  auto keep = shared();
  if (auto d = delegate()) {
    if (success) {
      d->dialogDidComplete(*this);
    } else {
      d->dialogDidNotComplete(*this);
    }
  }
  dismiss(animated);
}

void FNDialog::dismissWithError(const base::Error& error, bool animated) {
  auto keep = shared();
  // An error sends only dialogDidFailWithError, never dialogDidNotComplete.
  if (auto d = delegate()) d->dialogDidFailWithError(*this, error);
  dismiss(animated);
}

void FNDialog::dismiss(bool animated) {
  auto keep = shared();
  dialogWillDisappear();
  // A dialog dismissed during its 0.05 s wait before presentation must not appear afterward.
  if (pendingShow_ != 0) rl::RunLoop::main().cancelPerform(pendingShow_);
  pendingShow_ = 0;
  // Cleared so a later navigation to the old address is no longer let through as the dialog's own
  // load.
  loadingURL_.reset();
  if (animated) {
    setAlpha(0);
    // The fade takes 0.3 s; clean up once it is over.
    std::weak_ptr<ui::View> weak = keep;
    // If the dialog is released before the delay ends, the weak pointer fails and cleanup is
    // skipped.
    rl::RunLoop::main().performAfter(0.3, [weak] {
      if (auto v = weak.lock()) std::static_pointer_cast<FNDialog>(v)->postDismissCleanup();
    });
  } else {
    postDismissCleanup();
  }
}

// Clearing showing_ lets a later show() present again; removing both views drops the window's hold
// on the dialog.
void FNDialog::postDismissCleanup() {
  auto keep = shared();
  removeObservers();
  showing_ = false;
  removeFromSuperview();
  modalBackgroundView_->removeFromSuperview();
}

void FNDialog::cancel() { dialogDidCancel(std::nullopt); }

std::optional<std::string> FNDialog::getStringFromUrl(std::string_view url,
                                                      std::string_view needle) {
  auto start = url.find(needle);
  if (start == std::string_view::npos) return std::nullopt;
  if (start > 0) {
    char before = url[start - 1];
    if (before != '#' && before != '&' && before != '?') return std::nullopt;
  }
  auto valueStart = start + needle.size();
  auto end = url.find('&', valueStart);
  std::string_view raw = url.substr(
      valueStart, end == std::string_view::npos ? std::string_view::npos : end - valueStart);
  auto decoded = base::percentUnescaped(raw);
  return decoded ? *decoded : std::string(raw);
}

bool FNDialog::testBoolUrlParam(std::string_view url, std::string_view needle) {
  auto value = getStringFromUrl(url, needle);
  // An absent parameter and any value other than these four count as false.
  return value && (*value == "1" || *value == "true" || *value == "YES" || *value == "yes");
}

bool FNDialog::isIgnoredLoadError(const base::Error& error) {
  // Load errors matching these two are dropped without dismissing the dialog.
  return (error.domain() == base::kURLErrorDomain && error.code() == -999) ||
         (error.domain() == ui::kWebKitErrorDomain &&
          error.code() == ui::kWebKitErrorFrameLoadInterruptedByPolicyChange);
}

bool FNDialog::shouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& request,
                                          ui::WebViewNavigationType type) {
  const std::string& url = request.url();
  if (schemeOf(url) == kFNDialogReturnScheme) {
    auto keep = shared();
    const std::string specifier = url.substr(url.find(':') + 1);
    if (startsWith(specifier, "//cancel")) {
      auto code = getStringFromUrl(url, "error_code=");
      if (code) {
        auto message = getStringFromUrl(url, "error_msg=");
        base::Dictionary info;
        if (message) info.set("error_msg", *message);
        dismissWithError(base::Error(kFNDialogErrorDomain, std::atoll(code->c_str()), info), true);
      } else {
        dialogDidCancel(url);
      }
    } else {
      dialogDidSucceed(url);
    }
    return false;
  }
  if ((loadingURL_ && url == *loadingURL_) || type != ui::WebViewNavigationType::LinkClicked)
    return true;
  auto d = delegate();
  if (d && d->implementsShouldOpenURLInExternalBrowser() &&
      !d->dialogShouldOpenURLInExternalBrowser(*this, url)) {
    return false;
  }
  ui::Application::sharedApplication()->openURL(url);
  return false;
}

void FNDialog::webViewDidFinishLoad(ui::WebView&) {
  // An invisible dialog appears 0.05 s after a load finishes; pendingShow_ is the handle dismiss
  // uses to cancel that, and it is zeroed once the task runs.
  if (isViewInvisible_) {
    std::weak_ptr<ui::View> weak = shared();
    pendingShow_ = rl::RunLoop::main().performAfter(0.05, [weak] {
      if (auto v = weak.lock()) {
        auto dialog = std::static_pointer_cast<FNDialog>(v);
        dialog->pendingShow_ = 0;
        dialog->showWebView();
      }
    });
  } else {
    spinner_->stopAnimating();
  }
  // Each finished page gets the current orientation, since a new document starts without the
  // attribute.
  updateWebOrientation();
}

void FNDialog::didFailLoadWithError(ui::WebView&, const base::Error& error) {
  // Ignored errors leave the dialog open; any other one dismisses it with the error.
  if (isIgnoredLoadError(error)) return;
  dismissWithError(error, true);
}

// The base delegate stays empty and the dialog is always visible, so outcomes reach only the login
// delegate.
std::shared_ptr<FNLoginDialog> FNLoginDialog::initWithURL(
    const std::string& loginURL, FNRequestParameters loginParams,
    std::weak_ptr<FNLoginDialogDelegate> delegate) {
  auto dialog = std::make_shared<FNLoginDialog>();
  dialog->serverURL_ = loginURL;
  dialog->params_ = std::move(loginParams);
  dialog->loginDelegate_ = std::move(delegate);
  return dialog;
}

void FNLoginDialog::dialogDidSucceed(const std::string& url) {
  auto keep = shared();
  auto token = getStringFromUrl(url, "access_token=");
  auto expiresIn = getStringFromUrl(url, "expires_in=");
  std::optional<base::Date> expiration;
  // An expires_in of 0, or one atoll cannot read, means no expiry; 3600 means an hour from now; no
  // parameter at all passes nullopt.
  if (expiresIn) {
    const long long seconds = std::atoll(expiresIn->c_str());
    expiration = seconds != 0 ? rl::now().addingTimeInterval(static_cast<double>(seconds))
                              : base::Date::distantFuture();
  }
  // The page echoes the attempt's state; an answer with another one was not
  // meant for this attempt.
  if (const FNParameterValue* sent = params_.find("state"); sent && sent->isString()) {
    // The check runs only when the request parameters carry a string "state"; a mismatched or
    // missing echo reports a failed login, not a cancel.
    auto echoed = getStringFromUrl(url, "state=");
    if (!echoed || *echoed != sent->value.string()) {
      dismissWithSuccess(false, true);
      if (auto d = loginDelegate_.lock()) d->fnDialogNotLogin(false);
      return;
    }
  }
  // A missing or empty token is handled as a cancel, so the delegate hears fnDialogNotLogin(true);
  // with a token, it hears fnDialogLogin before the dialog dismisses.
  if (token && !token->empty()) {
    if (auto d = loginDelegate_.lock()) d->fnDialogLogin(*token, expiration);
    dismissWithSuccess(true, true);
  } else {
    dialogDidCancel(url);
  }
}

// The return address is ignored; the dialog dismisses first and then reports the login as
// cancelled.
void FNLoginDialog::dialogDidCancel(const std::optional<std::string>&) {
  auto keep = shared();
  dismissWithSuccess(false, true);
  if (auto d = loginDelegate_.lock()) d->fnDialogNotLogin(true);
}

void FNLoginDialog::didFailLoadWithError(ui::WebView& view, const base::Error& error) {
  // Ignored errors return before the login delegate hears anything; others dismiss with the error
  // and then report a failed, uncancelled login.
  if (isIgnoredLoadError(error)) return;
  auto keep = shared();
  FNDialog::didFailLoadWithError(view, error);
  if (auto d = loginDelegate_.lock()) d->fnDialogNotLogin(false);
}
