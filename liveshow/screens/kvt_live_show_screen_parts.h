#pragma once

#include <memory>

#include "liveshow/services/kvt_live_show_service.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "shell/kit/text.h"

// What the live show screen's files share. Main thread.
namespace live_show_screen {

inline std::shared_ptr<ui::ImageView> imageView(const ui::Rect& frame, const char* name) {
  auto view = std::make_shared<ui::ImageView>(frame);
  view->setImage(screen_kit::image(name));
  return view;
}

inline ui::Rect appFrame() { return ui::Screen::mainScreen().applicationFrame(); }

// The content area of the artist and act pages.
inline ui::Rect artistPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 65, app.size.width, app.size.height - 109};
}

// The content area of the voting table and the results.
inline ui::Rect listPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 32, app.size.width, app.size.height - 108};
}

// Whether two page lists hold the same pages in the same order (their
// open states aside).
inline bool samePageList(const KVTPageModel& a, const KVTPageModel& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    if (a[i].kind == KVTLiveShowPage::Kind::Artist &&
        (!a[i].artist || !b[i].artist || a[i].artist->countryCode() != b[i].artist->countryCode()))
      return false;
    if (a[i].kind == KVTLiveShowPage::Kind::Act &&
        (!a[i].act || !b[i].act || a[i].act->type != b[i].act->type))
      return false;
  }
  return true;
}

}  // namespace live_show_screen
