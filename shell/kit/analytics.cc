/*
 * Forwards view, event and social hits to the analytics SDK's default tracker. The tracker is
 * fetched afresh on each call, so a hit sent while there is no default tracker is dropped, not
 * queued.
 */
#include "shell/kit/analytics.h"

#include "sdk/analytics/ana.h"

void KVTSendView(const std::string& screen) {
  if (auto tracker = ANA::sharedInstance()->defaultTracker()) tracker->sendView(screen);
}

void KVTSendEvent(const std::string& category, const std::string& action,
                  const std::optional<std::string>& label, const base::Value& value) {
  if (auto tracker = ANA::sharedInstance()->defaultTracker()) {
    tracker->sendEventWithCategory(category, action, label, value);
  }
}

void KVTSendSocial(const std::string& network, const std::string& action,
                   const std::optional<std::string>& target) {
  if (auto tracker = ANA::sharedInstance()->defaultTracker()) {
    tracker->sendSocial(network, action, target);
  }
}
