/*
 * Runs the go-live mode and the periodic tick that follows the show's progress. The timer calls
 * determineMaxPage, which reloads the cached pages and either rebuilds the page strip or updates
 * artists_. It then counts enabled pages into maxPage_, scrolls to the running page while
 * autoScroll_ is on, and handles a vote or results page under the current page. The go-live button
 * switches autoScroll_ on and off. warmPageFonts preloads the glyphs the pages will draw.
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

// --- Go-live mode and the tick ---

void KVTLiveShowViewController::createGoLiveButton() {
  goLiveButton_ = ui::Button::withType(ui::ButtonType::Custom);
  auto normal = screen_kit::image("btn_go_live.png");
  goLiveButton_->setImage(normal, ui::kControlStateNormal);
  goLiveButton_->setImage(screen_kit::image("btn_now_live.png"), ui::kControlStateSelected);
  // The frame is taken from the normal image, so a missing image leaves the button with its
  // default frame.
  if (normal) goLiveButton_->setFrame({0, 0, normal->size().width, normal->size().height});
  goLiveButton_->setAccessibilityLabel("Go live");
  // The action holds the screen weakly so the button does not keep the screen alive.
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  goLiveButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto screen = weak.lock()) screen->goLivePressed();
      },
      ui::kControlEventTouchUpInside);
  navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(goLiveButton_));
}

void KVTLiveShowViewController::goLivePressed() {
  // A second press turns go-live off and logs "off" without scrolling.
  if (autoScroll_) {
    disableAutoScroll();
    KVTSendEvent("buttonPress", "liveShowLiveMode", std::string("off"), base::Value(1));
    return;
  }
  goLiveButton_->setSelected(true);
  autoScroll_ = true;
  KVTSendEvent("buttonPress", "liveShowLiveMode", std::string("on"), base::Value(1));
  // Runs a tick at once, so the strip jumps to the running page without waiting for the next timer
  // firing.
  determineMaxPage();
}

void KVTLiveShowViewController::disableAutoScroll() {
  // The button may not exist yet; the flag is cleared either way.
  if (goLiveButton_) goLiveButton_->setSelected(false);
  autoScroll_ = false;
}

void KVTLiveShowViewController::createTimer() {
  // The old timer is stopped first, so at most one repeating timer calls back into this screen.
  if (timer_) timer_->invalidate();
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  timer_ = RepeatingTimer::repeatingTimerWithTimeInterval(kLiveShowTickInterval, [weak] {
    if (auto screen = weak.lock()) screen->determineMaxPage();
  });
}

void KVTLiveShowViewController::determineMaxPage() {
  if (auto pages = liveShowService_->reloadCachedArtist()) {
    // Another list (a new running order or artists, or none shown yet):
    // the strip holds one cell per page, so it is built anew.
    if (!live_show_screen::samePageList(*pages, artists_)) {
      buildStrip(*pages);
      return;
    }
    // The same list is kept but its pages are taken, so changes within pages (such as which are
    // enabled) still show.
    artists_ = std::move(*pages);
  }
  // Starting at -1 makes maxPage_ the last index when the enabled pages come first. For example,
  // three enabled pages give 2, and none give -1.
  int open = -1;
  for (const auto& page : artists_)
    if (page.enabled()) ++open;
  maxPage_ = open;
  if (autoScroll_) {
    // Both values are read before the scroll. If the current page was not the newest, the scroll
    // moves away and this tick does no vote or results handling.
    const int current = currentPage_;
    const int newest = maxPage_;
    scrollToCurrentlyRunningPage();
    if (current != newest) return;
  }
  const int current = currentPage_;
  // Checks the bounds so that -1 or an index past a shrunken list reads nothing.
  if (current >= 0 && current < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(current)];
    if (page.kind == KVTLiveShowPage::Kind::Vote || page.kind == KVTLiveShowPage::Kind::Results)
      handelVotesOrResults(page);
  }
}

// The fonts and glyphs the pages will show are loaded when the pages
// arrive, so the frame that switches to a page does not pay for their
// first use (font lookup, fallback, rasterising).
void KVTLiveShowViewController::warmPageFonts() {
  std::string text = "\u2026";  // the ellipsis of cut lines
  // Adds every printable ASCII character, 0x20 through 0x7E, to the glyphs to warm.
  for (char c = 0x20; c < 0x7F; ++c) text += c;
  const std::string locale = base::Locale::current().identifier();
  for (const auto& page : artists_) {
    if (page.artist) {
      text += page.artist->ddi() + page.artist->name() + page.artist->song();
      if (auto info = page.artist->artistInfoForLocale(locale))
        text += info->countryName() + info->bio() + info->lyrics() + info->countryInfo();
    } else if (page.act) {
      text += page.act->name + page.act->songTitle + page.act->text;
    }
  }
  // Warming is repeated only when the gathered text changes, so unchanged ticks cost one string
  // comparison.
  if (text == warmedText_) return;
  warmedText_ = text;
  // Those of the artist, act, vote and results pages.
  static const std::pair<const char*, double> kFonts[] = {
      {screen_kit::kFontBold, 18},   {screen_kit::kFontMedium, 12}, {screen_kit::kFontItalic, 12},
      {screen_kit::kFontLight, 12},  {screen_kit::kFontBold, 12},   {screen_kit::kFontMedium, 16},
      {screen_kit::kFontMedium, 22},
  };
  std::vector<ui::Font> fonts;
  for (const auto& [name, size] : kFonts) fonts.push_back(screen_kit::font(name, size));
  gfx::warmFonts(fonts, text, ui::Screen::mainScreen().scale());
}
