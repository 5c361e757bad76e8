/*
 * Shows the live show screen's load-error state and leaves for the countdown screen when there is
 * no live mode. When the artists fail to load and none are held, one retry view tagged
 * kLiveShowErrorViewTag is added, and its retry asks the live show service to load the artists
 * again. When the service reports no live mode, the navigation stack is replaced by the countdown
 * screen for the device, unless the report comes during a voting-table load started ahead.
 */
#include "content/countdown/kvt_countdown_view_controller.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/load_error_view.h"

using live_show_screen_detail::appFrame;

// --- The load-error state ---

void KVTLiveShowViewController::failedLoadingArtists(const std::string& message) {
  ProgressOverlay::dismiss();
  // With artists already held, the pages stay and only the progress overlay goes.
  if (artists_.empty()) displayError(message);
}

void KVTLiveShowViewController::displayError(const std::string& message) {
  // A second failure while the error view is shown adds no second one.
  if (view()->viewWithTag(kLiveShowErrorViewTag)) return;
  const ui::Rect app = appFrame();
  createErrorMessage({0, 0, app.size.width, app.size.height - 44}, message);
}

void KVTLiveShowViewController::createErrorMessage(const ui::Rect& frame,
                                                   const std::string& message) {
  const double w = frame.size.width;
  const double h = frame.size.height;
  // The retry holds the service weakly: pressed after the service is gone, it does nothing.
  std::weak_ptr<KVTLiveShowService> service = liveShowService_;
  screen_kit::LoadErrorLayout layout{w,
                                     h / 2,
                                     std::nullopt,
                                     message,
                                     [service] {
                                       if (auto s = service.lock()) s->loadArtists();
                                     },
                                     this};
  auto container = screen_kit::makeLoadErrorView(frame, kLiveShowErrorViewTag, layout);
  view()->addSubview(container);
  // Each error view built sends this analytics event once.
  KVTSendEvent("uiAction", "reload", std::string("live_reload_first_time_failed"), base::Value(0));
}

void KVTLiveShowViewController::failedLoadingNoLiveMode() {
  // A voting table loaded ahead leaves the shown page to its own loads.
  if (loadingVoteAhead_) return;
  ProgressOverlay::dismiss();
  auto nav = navigationController();
  if (!nav) return;
  std::shared_ptr<ui::ViewController> countdown;
  if (ui::isPad())
    countdown = std::make_shared<KVTCountdownViewControlleriPad>();
  else
    countdown = std::make_shared<KVTCountdownViewController>();
  // The countdown becomes the only screen on the stack, so nothing is left to go back to.
  nav->setViewControllers({countdown}, true);
}
