#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/ui/web_view.h"

// What the voting platform's page driver reports, page by page.
class KVTTallyonParserDelegate {
 public:
  enum class Operation {
    DidReceiveCertificate,
    DidReceiveVerifiedCountry,
    StartGeneratingCsr,
    DidLogoutTallyonUser,
    DidChangeTallyonUser,
    WebViewDidStartLoad,
    WebViewDidFinishLoad,
    WebViewDidFailLoad,
    DidAbortParser,
  };

  virtual ~KVTTallyonParserDelegate() = default;
  // Whether the delegate implements an operation; the driver asks before
  // every call. The required ones answer yes unless a delegate says otherwise.
  virtual bool respondsTo(Operation op) const {
    return op == Operation::DidReceiveCertificate || op == Operation::DidReceiveVerifiedCountry ||
           op == Operation::StartGeneratingCsr || op == Operation::DidLogoutTallyonUser;
  }

  virtual void didReceiveCertificate(const std::string& pem) = 0;
  virtual void didReceiveVerifiedCountry(const std::string& country) = 0;
  virtual void startGeneratingCsr() = 0;
  virtual void didLogoutTallyonUser() = 0;
  // The page is for another registration than the stored one: the
  // certificate held was issued to that one and no longer counts.
  virtual void didChangeTallyonUser() {}
  virtual void webViewDidStartLoad(ui::WebView&) {}
  virtual void webViewDidFinishLoad(ui::WebView&) {}
  virtual void didFailLoadWithError(ui::WebView&, const base::Error&) {}
  virtual void didAbortParser() {}
};

// The page scripts the driver evaluates, as the platform's pages expect them.
namespace kvt_tallyon {
inline constexpr const char* kCleanUpScript = "removeFooter(); removeBackground();";
inline constexpr const char* kHasErrorFlashDefinition =
    "function hasErrorFlash() { var elems = document.getElementsByTagName('p'), i, "
    "foundClassName; foundClassName = false; for (i = 0; i < elems.length; i++) { "
    "if(elems[i].className.indexOf('alert-error') > -1) { foundClassName = true; }}; return "
    "foundClassName; };";
inline constexpr const char* kHasErrorFlashCall = "hasErrorFlash();";
inline constexpr const char* kDidLogOutDefinition =
    "function didLogOut() { var elems = document.getElementsByTagName('p'), i, userDidLogOut, "
    "flashElement; userDidLogOut = false; for (i = 0; i < elems.length; i++) { "
    "if(elems[i].className.indexOf('alert-info') > -1) { flashElement = elems[i]; if "
    "(flashElement.innerHTML.indexOf('Logged out') > -1 ) { userDidLogOut = true; }; }}; return "
    "userDidLogOut; };";
inline constexpr const char* kDidLogOutCall = "didLogOut();";
inline constexpr const char* kEmailScript =
    "document.getElementById('ev_user').getAttribute('data-email')";
inline constexpr const char* kTokenScript =
    "document.getElementById('ev_user').getAttribute('data-token')";
inline constexpr const char* kCountryScript =
    "document.getElementById('ev_user').getAttribute('data-country')";
inline constexpr const char* kCertificateScript =
    "document.getElementById('ev_user').getAttribute('data-cert')";
inline constexpr const char* kCsrFormScript = "document.getElementsByName('csr').length > 0";
}  // namespace kvt_tallyon

// Drives the voting platform's sign-up pages in a web view: loads the
// sign-up page for the stored user and, after every finished load, reads
// the page through its script contract and reports to its delegate. Only
// pages served over HTTPS from the configured platform's host and port are
// loaded in the view and read.
// Main thread.
class KVTTallyonParser : public ui::WebViewDelegate {
 public:
  explicit KVTTallyonParser(std::optional<std::string> csr = std::nullopt);
  static std::shared_ptr<KVTTallyonParser> initWithCsr(std::optional<std::string> csr);

  std::shared_ptr<KVTTallyonParserDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTTallyonParserDelegate> d) { delegate_ = std::move(d); }
  bool hasCertificate() const { return hasCertificate_.load(); }
  void setHasCertificate(bool has) { hasCertificate_.store(has); }
  const std::string& userEmail() const { return userEmail_; }
  const std::string& userToken() const { return userToken_; }
  const std::optional<std::string>& csr() const { return csr_; }
  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

  // Loads "<base>/?country=..&email=..&token=.." in the view.
  void loadTallyonUrl(const std::string& baseURL, const std::shared_ptr<ui::WebView>& webView,
                      const std::optional<std::string>& countryCode, bool hasCertificate);
  // Reads a finished page.
  void parseWebView(ui::WebView& webView);
  // Hands the signing request to the page; nothing for none.
  void doSubmitCsr(const std::optional<std::string>& csr);
  void clearUser();

  // Web view events. The view stays on the platform: only HTTPS on its
  // host and port loads there; a link elsewhere opens outside the
  // application, any other load elsewhere (a redirect, a form) is refused.
  bool shouldStartLoadWithRequest(ui::WebView& view, const net::URLRequest& request,
                                  ui::WebViewNavigationType type) override;
  void webViewDidStartLoad(ui::WebView& view) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void didFailLoadWithError(ui::WebView& view, const base::Error& error) override;

  // Whether a page at this address may be read: HTTPS on the platform's
  // host and port.
  bool isPlatformPage(const std::string& url) const;
  // Whether the view shows a platform page, judged by the address it was
  // loaded from (a page's base address is its own to choose).
  bool showsPlatformPage(const ui::WebView& view) const;

 private:
  static std::string evaluate(ui::WebView& view, const std::string& script);
  bool responds(KVTTallyonParserDelegate::Operation op) const;

  std::weak_ptr<KVTTallyonParserDelegate> delegate_;
  std::atomic<bool> hasCertificate_{false};
  std::string userEmail_;
  std::string userToken_;
  std::optional<std::string> csr_;
  std::shared_ptr<ui::WebView> webView_;
  std::string platformURL_;
};
