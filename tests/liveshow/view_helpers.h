#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/widgets/pull_refresh_control.h"
#include "liveshow/model/kvt_act.h"
#include "platform/base/value.h"
#include "platform/ui/device_input.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "shell/localization/string_localization.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// Helpers the live show's view tests share.
namespace liveshowtest {

// The text of a key in the chosen language, as the views show it.
inline std::string lookup(const char* key) {
  return languageSelectedStringForKey(key).value_or(key);
}

// A scored result of the country `code`, named "Land <code>".
inline std::shared_ptr<KVTFinalResult> result(
    const std::string& code, int points, std::vector<std::shared_ptr<KVTFinalResult>> votes = {}) {
  auto r = std::make_shared<KVTFinalResult>();
  r->countryCode = code;
  r->points = points;
  r->votes = std::move(votes);
  r->infos.set("default", base::Value("Land " + code));
  return r;
}

// A finger pulls the list down from near its top until it has passed the
// pull-to-refresh threshold, then lifts; false when it never got there.
inline bool pullDown(ui::Window& window, ui::ScrollView& list) {
  ui::DeviceInput input(&window);
  const ui::Rect shown = list.convertRectTo(list.bounds(), nullptr);
  const ui::Point start{shown.origin.x + shown.size.width / 2, shown.origin.y + 60};
  if (!input.touchDown({start})) return false;
  for (double y = start.y; list.contentOffset().y > PullRefreshControl::kThreshold &&
                           y < start.y + 600;) {
    y += 4;
    input.touchMove({{start.x, y}});
  }
  const bool reached = list.contentOffset().y <= PullRefreshControl::kThreshold;
  input.touchUp();
  return reached;
}

// Registered in place of the terms screen the voting tables open.
class TermsStandIn : public KVTBaseContentViewController {};

}  // namespace liveshowtest
