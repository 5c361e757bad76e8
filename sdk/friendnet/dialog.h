#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"
#include "sdk/friendnet/request.h"

namespace ui {
class Button;
class ActivityIndicatorView;
}  // namespace ui
class FNDialog;

// Error domain of a dialog's cancel address that carries an error code.
inline constexpr const char* kFNDialogErrorDomain = "friendnetErrDomain";
// The scheme of a dialog's return address.
inline constexpr const char* kFNDialogReturnScheme = "fnconnect";

// What a dialog tells its owner; every operation is optional.
class FNDialogDelegate {
 public:
  virtual ~FNDialogDelegate() = default;
  virtual void dialogDidComplete(FNDialog&) {}
  virtual void dialogCompleteWithUrl(FNDialog&, const std::string& /*url*/) {}
  virtual void dialogDidNotCompleteWithUrl(FNDialog&, const std::optional<std::string>& /*url*/) {}
  virtual void dialogDidNotComplete(FNDialog&) {}
  virtual void dialogDidFailWithError(FNDialog&, const base::Error&) {}
  // Whether a link clicked inside the dialog may leave for the browser.
  virtual bool implementsShouldOpenURLInExternalBrowser() const { return false; }
  virtual bool dialogShouldOpenURLInExternalBrowser(FNDialog&, const std::string& /*url*/) {
    return true;
  }
};

// What the login dialog tells the session.
class FNLoginDialogDelegate {
 public:
  virtual ~FNLoginDialogDelegate() = default;
  virtual void fnDialogLogin(const std::string& accessToken,
                             std::optional<base::Date> expirationDate) = 0;
  virtual void fnDialogNotLogin(bool cancelled) = 0;
};

// One of the social network's mobile web dialogs in a web view inside a
// dark frame over the key window. Watches navigation for the return address
// (scheme "fnconnect") and reports success, cancellation or failure to an
// optional delegate. Kept alive by its owner and, while on screen, by the
// window. Main thread.
class FNDialog : public ui::View, public ui::WebViewDelegate {
 public:
  FNDialog();
  ~FNDialog() override;
  static std::shared_ptr<FNDialog> initWithURL(const std::string& serverURL,
                                               FNRequestParameters params, bool isViewInvisible,
                                               std::weak_ptr<FNDialogDelegate> delegate);

  std::shared_ptr<FNDialogDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FNDialogDelegate> d) { delegate_ = std::move(d); }
  const FNRequestParameters& params() const { return params_; }
  const std::string& serverURL() const { return serverURL_; }
  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  bool isShowing() const { return showing_; }

  // Loads the page, lays the dialog out and presents it (unless invisible).
  void show();
  void load();
  void loadURL(const std::string& url, const FNRequestParameters& params);
  // address + "?" + key=value pairs, values encoded; no "?" without pairs.
  static std::string generateURL(const std::string& baseURL, const FNRequestParameters& params);

  void dismissWithSuccess(bool success, bool animated);
  void dismissWithError(const base::Error& error, bool animated);
  void dismiss(bool animated);
  // The close button's action.
  void cancel();

  // Outcome hooks the login dialog overrides.
  virtual void dialogDidSucceed(const std::string& url);
  virtual void dialogDidCancel(const std::optional<std::string>& url);
  virtual void dialogWillAppear() {}
  virtual void dialogWillDisappear() {}

  // The needle's value ("key=" included in the needle), decoded; nullopt
  // when absent or found only inside another parameter's name.
  static std::optional<std::string> getStringFromUrl(std::string_view url, std::string_view needle);
  static bool testBoolUrlParam(std::string_view url, std::string_view needle);

  // The dialog's size factor of the application frame: 0.6 on a tablet.
  static double sizeFactor();

  // Rotation and keyboard, followed while the dialog is shown.
  ui::AffineTransform transformForOrientation() const;
  bool shouldRotateToOrientation(int orientation) const;
  void updateWebOrientation();
  void deviceOrientationDidChange();
  void keyboardWillShow();
  void keyboardWillHide();
  bool isShowingKeyboard() const { return showingKeyboard_; }

  // Web view delegate.
  bool shouldStartLoadWithRequest(ui::WebView& view, const net::URLRequest& request,
                                  ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void didFailLoadWithError(ui::WebView& view, const base::Error& error) override;

  void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;
  // Fills the rectangle, along a path with rounded corners when the radius is not 0.
  void drawRect(gfx::Context& ctx, const ui::Rect& rect, const ui::Color& fill, double radius);
  // Adds the rectangle with corners of the radius to the context's current path.
  static void addRoundedRectToPath(gfx::Context& ctx, const ui::Rect& rect, double radius);
  // A 1-point border around the rectangle, each edge on half-point offsets.
  void strokeLines(gfx::Context& ctx, const ui::Rect& rect, const ui::Color& stroke);

 protected:
  // Whether the load error is one the dialog ignores.
  static bool isIgnoredLoadError(const base::Error& error);
  void build();

  std::weak_ptr<FNDialogDelegate> delegate_;
  FNRequestParameters params_;
  std::string serverURL_;
  std::optional<std::string> loadingURL_;
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<ui::ActivityIndicatorView> spinner_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::View> modalBackgroundView_;
  bool isViewInvisible_ = false;
  bool showing_ = false;
  bool showingKeyboard_ = false;
  int orientation_ = 0;
  // The delayed presentation of an invisible dialog, while it waits.
  std::uint64_t pendingShow_ = 0;

 private:
  void sizeToFitOrientation(bool transform);
  void addObservers();
  void removeObservers();
  void showWebView();
  void postDismissCleanup();
};

// The OAuth login page: reads the token and expiry from the return address
// and tells its login delegate. A return address whose "state" differs from
// the one the page was given counts as a failed login.
class FNLoginDialog : public FNDialog {
 public:
  static std::shared_ptr<FNLoginDialog> initWithURL(const std::string& loginURL,
                                                    FNRequestParameters loginParams,
                                                    std::weak_ptr<FNLoginDialogDelegate> delegate);
  void dialogDidSucceed(const std::string& url) override;
  void dialogDidCancel(const std::optional<std::string>& url) override;
  void didFailLoadWithError(ui::WebView& view, const base::Error& error) override;

 private:
  std::weak_ptr<FNLoginDialogDelegate> loginDelegate_;
};
