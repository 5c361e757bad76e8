/*
 * On each appearance, sends a screen view under the controller's view name. It uses its own
 * tracker, or the facade's default tracker when none is set or the weak reference has expired. It
 * also exposes the facade's ad parameters.
 */
#include "sdk/analytics/tracked_view_controller.h"

#include "sdk/analytics/ana.h"
#include "sdk/analytics/ana_log.h"

namespace {
constexpr const char* kTrackedViewControllerUnit = "ANATrackedViewController";
}

void ANATrackedViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (!trackedViewName_) {
    ANA_DEBUG(kTrackedViewControllerUnit, "Tracked view controller missing view name.");
    return;
  }
  std::shared_ptr<ANATracker> t = tracker();
  if (!t) t = ANA::sharedInstance()->defaultTracker();
  if (!t || !t->sendView(trackedViewName_))
    ANA_ERROR(kTrackedViewControllerUnit, "Tracked view controller sendView: failed.");
}

std::optional<base::Dictionary> ANAAdNetInfo::adNetInfo() {
  return ANA::sharedInstance()->adNetParameters();
}
