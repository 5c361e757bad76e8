#include "liveshow/signup/kvt_tallyon_parser.h"

#include "foundation/keychain/keychain_store.h"
#include "foundation/util/string_html.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/base/text.h"
#include "platform/net/url_parts.h"
#include "platform/ui/application.h"

namespace {

using Op = KVTTallyonParserDelegate::Operation;

using signup_keychain::kEmailAccount;
using signup_keychain::kService;
using signup_keychain::kTokenAccount;

}  // namespace

KVTTallyonParser::KVTTallyonParser(std::optional<std::string> csr) : csr_(std::move(csr)) {
  userEmail_ = KeychainStore::passwordForService(kService, kEmailAccount).value_or("");
  userToken_ = KeychainStore::passwordForService(kService, kTokenAccount).value_or("");
}

std::shared_ptr<KVTTallyonParser> KVTTallyonParser::initWithCsr(std::optional<std::string> csr) {
  return std::make_shared<KVTTallyonParser>(std::move(csr));
}

void KVTTallyonParser::loadTallyonUrl(const std::string& baseURL,
                                      const std::shared_ptr<ui::WebView>& webView,
                                      const std::optional<std::string>& countryCode,
                                      bool hasCertificate) {
  // E-mail and token are query components: escaped strictly, so an "&",
  // "+" or "=" in them cannot change the query.
  std::string url = baseURL + "/?country=" + countryCode.value_or("") +
                    "&email=" + base::percentEscapedStrict(userEmail_) +
                    "&token=" + base::percentEscapedStrict(userToken_);
  setHasCertificate(hasCertificate);
  webView_ = webView;
  platformURL_ = baseURL;
  if (!webView_) return;
  // The pages' own functions post only to the platform.
  webView_->setPageFormOrigin(baseURL);
  net::URLRequest request(url);
  request.setHTTPMethod("GET");
  webView_->loadRequest(request);
}

bool KVTTallyonParser::isPlatformPage(const std::string& url) const {
  return net::splitURL(platformURL_).scheme == "https" && net::sameOrigin(url, platformURL_);
}

bool KVTTallyonParser::showsPlatformPage(const ui::WebView& view) const {
  return view.document() && isPlatformPage(view.document()->url());
}

bool KVTTallyonParser::responds(Op op) const {
  auto d = delegate();
  return d && d->respondsTo(op);
}

std::string KVTTallyonParser::evaluate(ui::WebView& view, const std::string& script) {
  return view.stringByEvaluatingJavaScriptFromString(script);
}

void KVTTallyonParser::parseWebView(ui::WebView& webView) {
  using namespace kvt_tallyon;
  evaluate(webView, kCleanUpScript);

  evaluate(webView, kHasErrorFlashDefinition);
  if (evaluate(webView, kHasErrorFlashCall) == "true") {
    if (responds(Op::DidAbortParser)) delegate()->didAbortParser();
    return;
  }

  evaluate(webView, kDidLogOutDefinition);
  if (evaluate(webView, kDidLogOutCall) == "true") {
    userEmail_.clear();
    userToken_.clear();
    if (responds(Op::DidLogoutTallyonUser)) {
      delegate()->didLogoutTallyonUser();
      return;
    }
  }

  std::string email = evaluate(webView, kEmailScript);
  std::string token = evaluate(webView, kTokenScript);
  // A page names its registration by e-mail and token; another one than
  // stored (a new registration, or one the platform made after forgetting
  // the device) needs a certificate of its own.
  bool otherUser =
      (!email.empty() && email != userEmail_) || (!token.empty() && token != userToken_);
  if (otherUser && hasCertificate() && responds(Op::DidChangeTallyonUser)) {
    delegate()->didChangeTallyonUser();
  }
  if (!email.empty()) {
    userEmail_ = email;
    base::Error ignored;
    KeychainStore::setPassword(email, kService, kEmailAccount, &ignored);
  }
  if (!token.empty()) {
    userToken_ = token;
    base::Error ignored;
    KeychainStore::setPassword(token, kService, kTokenAccount, &ignored);
  }
  std::string country = evaluate(webView, kCountryScript);
  if (!country.empty() && responds(Op::DidReceiveVerifiedCountry)) {
    delegate()->didReceiveVerifiedCountry(country);
  }

  std::string cert = evaluate(webView, kCertificateScript);
  if (cert.empty()) {
    if (evaluate(webView, kCsrFormScript) == "true" && !hasCertificate() && !csr_ &&
        responds(Op::StartGeneratingCsr)) {
      delegate()->startGeneratingCsr();
    }
    return;
  }
  if (hasCertificate()) return;
  // Escapes that do not decode leave no text: the import's failure path.
  std::string unescaped = base::percentUnescaped(cert).value_or("");
  if (responds(Op::DidReceiveCertificate)) delegate()->didReceiveCertificate(unescaped);
}

void KVTTallyonParser::doSubmitCsr(const std::optional<std::string>& csr) {
  if (!csr || !webView_) return;
  // The request was made for a platform page; the view may have moved on
  // while the key pair was made.
  if (!showsPlatformPage(*webView_)) return;
  std::string escaped = stringByAddingSafePercentEscapesUsingEncoding(*csr, StringEncoding::UTF8);
  evaluate(*webView_, "submitCsr('" + escaped + "');");
}

void KVTTallyonParser::clearUser() {
  userEmail_.clear();
  userToken_.clear();
  KeychainStore::deletePasswordForService(kService, kEmailAccount);
  KeychainStore::deletePasswordForService(kService, kTokenAccount);
}

bool KVTTallyonParser::shouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& request,
                                                  ui::WebViewNavigationType type) {
  if (isPlatformPage(request.url())) return true;
  if (type == ui::WebViewNavigationType::LinkClicked) {
    if (auto app = ui::Application::sharedApplication()) app->openURL(request.url());
  }
  return false;
}

void KVTTallyonParser::webViewDidStartLoad(ui::WebView& view) {
  if (responds(Op::WebViewDidStartLoad)) delegate()->webViewDidStartLoad(view);
}

void KVTTallyonParser::webViewDidFinishLoad(ui::WebView& view) {
  if (responds(Op::WebViewDidFinishLoad)) delegate()->webViewDidFinishLoad(view);
  // A page from anywhere else is never read, whatever base address it
  // names: its answers could plant a user or a certificate, or wipe them.
  if (!showsPlatformPage(view)) return;
  parseWebView(view);
}

void KVTTallyonParser::didFailLoadWithError(ui::WebView& view, const base::Error& error) {
  if (responds(Op::WebViewDidFailLoad)) delegate()->didFailLoadWithError(view, error);
}
