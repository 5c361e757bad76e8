#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "sdk/friendnet/dialog.h"
#include "sdk/friendnet/request.h"

class FNSession;

// How a web dialog ended.
enum class FNWebDialogResult : int { DialogCompleted = 0, DialogNotCompleted = 1 };

// (result, the return address when there is one, the error when it failed).
using FNWebDialogHandler = std::function<void(
    FNWebDialogResult result, const std::optional<std::string>& url, const base::Error* error)>;

// Presents the social network's mobile web dialogs filled with the
// session's token, and reports the outcome to one handler. Main thread.
class FNWebDialogs {
 public:
  // A nil session means the active session when it is open.
  static void presentDialogModallyWithSession(std::shared_ptr<FNSession> session,
                                              const std::string& dialog,
                                              const std::optional<FNRequestParameters>& parameters,
                                              FNWebDialogHandler handler);
  static void presentFeedDialogModallyWithSession(
      std::shared_ptr<FNSession> session, const std::optional<FNRequestParameters>& parameters,
      FNWebDialogHandler handler);
  // "message" and "title", when given, replace the parameters' own.
  static void presentRequestsDialogModallyWithSession(
      std::shared_ptr<FNSession> session, const std::optional<std::string>& message,
      const std::optional<std::string>& title, const std::optional<FNRequestParameters>& parameters,
      FNWebDialogHandler handler);
};

// Bridges a dialog's delegate calls to the handler, calls it once, and
// keeps itself alive while the dialog is on screen. Main thread.
class FNWebDialogDelegate : public FNDialogDelegate,
                            public std::enable_shared_from_this<FNWebDialogDelegate> {
 public:
  const FNWebDialogHandler& handler() const { return handler_; }
  void setHandler(FNWebDialogHandler h) { handler_ = std::move(h); }
  const std::shared_ptr<FNDialog>& dialog() const { return dialog_; }
  void setDialog(std::shared_ptr<FNDialog> d) { dialog_ = std::move(d); }
  bool isSelfRetained() const { return selfHold_ != nullptr; }

  void goRetainYourself();
  // Drops the dialog and, when held, the hold (at the end of the current turn).
  void releaseSelfIfNeeded();
  void completeWithResult(FNWebDialogResult result, const std::optional<std::string>& url,
                          const base::Error* error);

  void dialogCompleteWithUrl(FNDialog&, const std::string& url) override;
  void dialogDidNotCompleteWithUrl(FNDialog&, const std::optional<std::string>& url) override;
  void dialogDidComplete(FNDialog&) override;
  void dialogDidNotComplete(FNDialog&) override;
  void dialogDidFailWithError(FNDialog&, const base::Error& error) override;

 private:
  FNWebDialogHandler handler_;
  std::shared_ptr<FNDialog> dialog_;
  std::shared_ptr<FNWebDialogDelegate> selfHold_;
};
