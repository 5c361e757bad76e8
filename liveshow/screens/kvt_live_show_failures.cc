/*
 * Shows what the live-show screen does when loading fails. Losing the artist list while nothing is
 * shown places a full-size error view with a retry button that asks the service to load again. A
 * missing live mode replaces the navigation stack with the countdown screen. Each path first
 * dismisses the progress overlay so it never stays over the result.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/shop/kvt_music_shop_view_controller.h"
#include "content/video/kvt_video_view_controllers.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/live_show_support.h"
#include "liveshow/screens/kvt_live_show_screen_parts.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/base/locale.h"
#include "platform/base/thread.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_navigation_controller.h"

// --- Failures ---

void KVTLiveShowViewController::failedLoadingArtists(const std::string& message) {
  ProgressOverlay::dismiss();
  // With pages already on screen the failure is dropped and the old list stays visible.
  if (artists_.empty()) displayError(message);
}

void KVTLiveShowViewController::displayError(const std::string& message) {
  // The tag marks an error view already shown, so repeated failures add only one.
  if (view()->viewWithTag(kLiveShowErrorViewTag)) return;
  const ui::Rect app = live_show_screen::appFrame();
  createErrorMessage({0, 0, app.size.width, app.size.height - 44}, message);
}

void KVTLiveShowViewController::createErrorMessage(const ui::Rect& frame,
                                                   const std::string& message) {
  const double w = frame.size.width;
  const double h = frame.size.height;
  // The retry closure holds the service weakly so the error view does not keep it alive; once the
  // service is gone, tapping retry does nothing.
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
  // An analytics event is sent each time an error view is created, not each time the retry is
  // tapped.
  KVTSendEvent("uiAction", "reload", std::string("live_reload_first_time_failed"), base::Value(0));
}

void KVTLiveShowViewController::failedLoadingNoLiveMode() {
  ProgressOverlay::dismiss();
  auto nav = navigationController();
  if (!nav) return;
  std::shared_ptr<ui::ViewController> countdown;
  // The pad and the phone use different countdown controllers.
  if (ui::isPad())
    countdown = std::make_shared<KVTCountdownViewControlleriPad>();
  else
    countdown = std::make_shared<KVTCountdownViewController>();
  // Setting the stack to only the countdown removes this screen from the navigation history.
  nav->setViewControllers({countdown}, true);
}
