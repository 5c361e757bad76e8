/*
 * Builds a web dialog's address and parameters, adds the session's token and app id, and shows the
 * dialog with a delegate that turns the dialog's callbacks into a single handler call. The
 * caller's parameters are set over the defaults, and the requests form sets message and title over
 * the caller's parameters. The delegate holds a shared pointer to itself from before the dialog is
 * shown. Each of the three callbacks without an address then drops that hold on the main run loop;
 * the two callbacks with an address call the handler without dropping it.
 */
#include "sdk/friendnet/web_dialogs.h"

#include "platform/runloop/run_loop.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"

namespace {

constexpr const char* kWebDialogsSDKVersion = "3.2.0.0";

}  // namespace

void FNWebDialogs::presentDialogModallyWithSession(
    std::shared_ptr<FNSession> session, const std::string& dialog,
    const std::optional<FNRequestParameters>& parameters, FNWebDialogHandler handler) {
  const std::string address = FNSettings::dialogBaseURL() + dialog;
  // The defaults go in first, so a caller's parameter with the same key replaces the default when
  // it is set below.
  FNRequestParameters params{{"display", "touch"},
                             {"sdk", kWebDialogsSDKVersion},
                             {"redirect_uri", "fnconnect://success"}};
  if (parameters) {
    for (const auto& [key, value] : *parameters) params.set(key, value);
  }
  // With no session given and no open active session, the dialog is shown without "access_token"
  // and "app_id".
  if (!session) session = FNSession::activeSessionIfOpen();
  if (session) {
    // A session without a token still sends an empty "access_token"; only a non-empty token is
    // registered for masking.
    const std::string token = session->accessToken().value_or("");
    // The address carries the token: whatever logs it shows it masked.
    if (!token.empty()) FNLogger::registerStringToReplace(token, kFNAccessTokenReplacement);
    params.set("access_token", token);
    params.set("app_id", session->appID().value_or(""));
  }
  auto delegate = std::make_shared<FNWebDialogDelegate>();
  delegate->setHandler(std::move(handler));
  // Only `delegate` owns the object until this point, and it goes out of scope when this function
  // returns, so the self hold keeps the delegate alive for the dialog.
  delegate->goRetainYourself();
  auto d = FNDialog::initWithURL(address, std::move(params), false, delegate);
  // The dialog is built with the delegate first, and only then handed back to it; the delegate
  // keeps the dialog until releaseSelfIfNeeded clears it.
  delegate->setDialog(d);
  d->show();
}

void FNWebDialogs::presentFeedDialogModallyWithSession(
    std::shared_ptr<FNSession> session, const std::optional<FNRequestParameters>& parameters,
    FNWebDialogHandler handler) {
  presentDialogModallyWithSession(std::move(session), "feed", parameters, std::move(handler));
}

void FNWebDialogs::presentRequestsDialogModallyWithSession(
    std::shared_ptr<FNSession> session, const std::optional<std::string>& message,
    const std::optional<std::string>& title, const std::optional<FNRequestParameters>& parameters,
    FNWebDialogHandler handler) {
  // Copies the caller's parameters (or starts empty) so that "message" and "title" can be set over
  // them without touching the caller's map.
  FNRequestParameters params = parameters.value_or(FNRequestParameters{});
  if (message) params.set("message", *message);
  if (title) params.set("title", *title);
  presentDialogModallyWithSession(std::move(session), "apprequests", params, std::move(handler));
}

void FNWebDialogDelegate::goRetainYourself() {
  // A second call keeps the first hold instead of taking a new one.
  if (!selfHold_) selfHold_ = shared_from_this();
}

void FNWebDialogDelegate::releaseSelfIfNeeded() {
  // The dialog is dropped even when the delegate was never self-held.
  dialog_ = nullptr;
  if (!selfHold_) return;
  // Let go at the end of this turn, not in the middle of the dialog's call.
  auto hold = std::move(selfHold_);
  // The queued lambda holds the last reference, so the delegate is destroyed only when the run
  // loop runs and discards it, never while the dialog's callback is still executing in it.
  rl::RunLoop::main().perform([hold] {});
}

void FNWebDialogDelegate::completeWithResult(FNWebDialogResult result,
                                             const std::optional<std::string>& url,
                                             const base::Error* error) {
  if (!handler_) return;
  // The handler is moved out and cleared before it is called, so a second dialog callback, or a
  // callback made from inside the handler, finds it empty. The explicit null is needed because a
  // moved-from std::function's state is unspecified.
  auto handler = std::move(handler_);
  handler_ = nullptr;
  handler(result, url, error);
}

void FNWebDialogDelegate::dialogCompleteWithUrl(FNDialog&, const std::string& url) {
  completeWithResult(FNWebDialogResult::DialogCompleted, url, nullptr);
}

void FNWebDialogDelegate::dialogDidNotCompleteWithUrl(FNDialog&,
                                                      const std::optional<std::string>& url) {
  completeWithResult(FNWebDialogResult::DialogNotCompleted, url, nullptr);
}

void FNWebDialogDelegate::dialogDidComplete(FNDialog&) {
  completeWithResult(FNWebDialogResult::DialogCompleted, std::nullopt, nullptr);
  releaseSelfIfNeeded();
}

void FNWebDialogDelegate::dialogDidNotComplete(FNDialog&) {
  completeWithResult(FNWebDialogResult::DialogNotCompleted, std::nullopt, nullptr);
  releaseSelfIfNeeded();
}

void FNWebDialogDelegate::dialogDidFailWithError(FNDialog&, const base::Error& error) {
  // The error is passed as a pointer that is valid only during the handler call.
  completeWithResult(FNWebDialogResult::DialogNotCompleted, std::nullopt, &error);
  releaseSelfIfNeeded();
}
