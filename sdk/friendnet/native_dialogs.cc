/*
 * Builds and presents the platform's Friendnet compose sheet for sharing text, images and links,
 * and reports failures as native-dialog errors. composeViewControllerWithSession decides whether a
 * sheet can be made. The capability check calls it with no handler, while presentation hands any
 * failure to the caller's handler. presentShareDialogModallyFrom fills the sheet, logs launch and
 * dismiss events to FNInsights and maps the compose result to a dialog result.
 */
#include "sdk/friendnet/native_dialogs.h"

#include "platform/services/compose_view_controller.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"

base::Error FNNativeDialogs::createError(const std::string& reason, const FNSession* session) {
  // The reason is stored under the prefixed reason key, and FNErrorAttach then receives the
  // session, which may be null.
  base::Error error(
      FNErrorKeys::domain(), kFNErrorNativeDialog,
      base::Dictionary{{FNSettings::prefixed(kFNNativeDialogReasonKeySuffix), reason}});
  FNErrorAttach(error, session, nullptr);
  return error;
}

std::shared_ptr<services::ComposeViewController> FNNativeDialogs::composeViewControllerWithSession(
    std::shared_ptr<FNSession> session, const FNShareDialogHandler& handler) {
  std::optional<std::string> reason;
  std::shared_ptr<services::ComposeViewController> sheet;
  // Reasons are checked in order: first an unavailable service, then an open session that did not
  // log in through the system account, then a sheet that could not be created.
  if (!services::ComposeViewController::isAvailableForServiceType(
          services::kServiceTypeFriendnet)) {
    reason = FNSettings::prefixed(kFNNativeDialogNotSupportedSuffix);
  } else {
    // A null session stands for the active session.
    if (!session) session = FNSession::activeSession();
    if (session->isOpen() && session->loginType() != FNSessionLoginType::SystemAccount) {
      reason = kFNNativeDialogInvalidForSession;
    } else {
      sheet = services::ComposeViewController::composeViewControllerForServiceType(
          services::kServiceTypeFriendnet);
      if (!sheet) reason = kFNNativeDialogCantBeDisplayed;
    }
  }
  if (reason) {
    if (handler) {
      // A null handler, as from canPresentShareDialogWithSession, skips building the error; the
      // function returns null either way.
      base::Error error = createError(*reason, session.get());
      handler(FNNativeDialogResult::Error, &error);
    }
    return nullptr;
  }
  return sheet;
}

bool FNNativeDialogs::canPresentShareDialogWithSession(std::shared_ptr<FNSession> session) {
  return composeViewControllerWithSession(std::move(session), nullptr) != nullptr;
}

bool FNNativeDialogs::presentShareDialogModallyFrom(
    const std::shared_ptr<ui::ViewController>& viewController,
    const std::optional<std::string>& initialText, std::shared_ptr<const gfx::Image> image,
    const std::optional<std::string>& url, FNShareDialogHandler handler) {
  std::vector<std::shared_ptr<const gfx::Image>> images;
  // A null image or an absent URL is left out rather than added empty.
  if (image) images.push_back(std::move(image));
  std::vector<std::string> urls;
  if (url) urls.push_back(*url);
  // Passing a null session lets the sheet check fall back to the active session.
  return presentShareDialogModallyFrom(viewController, nullptr, initialText, images, urls,
                                       std::move(handler));
}

bool FNNativeDialogs::presentShareDialogModallyFrom(
    const std::shared_ptr<ui::ViewController>& viewController,
    const std::optional<std::string>& initialText,
    const std::vector<std::shared_ptr<const gfx::Image>>& images,
    const std::vector<std::string>& urls, FNShareDialogHandler handler) {
  return presentShareDialogModallyFrom(viewController, nullptr, initialText, images, urls,
                                       std::move(handler));
}

bool FNNativeDialogs::presentShareDialogModallyFrom(
    const std::shared_ptr<ui::ViewController>& viewController, std::shared_ptr<FNSession> session,
    const std::optional<std::string>& initialText,
    const std::vector<std::shared_ptr<const gfx::Image>>& images,
    const std::vector<std::string>& urls, FNShareDialogHandler handler) {
  auto sheet = composeViewControllerWithSession(session, handler);
  if (!sheet) return false;
  if (initialText) sheet->setInitialText(*initialText);
  for (const auto& image : images) sheet->addImage(image);
  for (const auto& url : urls) sheet->addURL(url);
  // The callback captures the caller's session (possibly null) and handler, and any result other
  // than Done counts as cancelled.
  sheet->setCompletionHandler([session, handler](services::ComposeResult result) {
    const bool done = result == services::ComposeResult::Done;
    FNInsights::logImplicitEvent(
        kFNInsightsEventNameShareSheetDismiss, 1.0,
        base::Dictionary{{"render_type", "Native"},
                         {kFNInsightsDialogOutcomeKey, done ? kFNInsightsDialogOutcomeCompleted
                                                            : kFNInsightsDialogOutcomeCancelled}},
        session);
    if (handler)
      handler(done ? FNNativeDialogResult::Succeeded : FNNativeDialogResult::Cancelled, nullptr);
  });
  // The launch is logged before the sheet is shown.
  FNInsights::logImplicitEvent(kFNInsightsEventNameShareSheetLaunch, 1.0,
                               base::Dictionary{{"render_type", "Native"}}, session);
  // With no view controller the sheet is built and logged but not shown, and true is still
  // returned.
  if (viewController) viewController->presentViewController(sheet, true);
  return true;
}
