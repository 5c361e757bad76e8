/*
 * Builds and drives the running-order strip: a paged horizontal scroll view holding one
 * equal-width cell per page, whose pointer position picks the page shown. A loaded page list
 * rebuilds the strip, unless a list is already held and the reply came from cache. Scrolling keeps
 * the strip from passing the newest open page (maxPage_) and hides cells far outside the view. The
 * end of a drag or of an animated scroll calls changeContent to switch the page. Each scroll
 * callback holds scrollLock_ while it runs.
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

// --- Strip ---

void KVTLiveShowViewController::sucessfullyLoadedArtists(const KVTPageModel& pages, bool cached) {
  // The timer is created again on every reply; a cached reply over a held list only re-checks the
  // open pages.
  ProgressOverlay::dismiss();
  createTimer();
  if (!artists_.empty() && cached) {
    determineMaxPage();
    return;
  }
  buildStrip(pages);
}

void KVTLiveShowViewController::buildStrip(const KVTPageModel& pages) {
  // A rebuild turns go-live on and removes any error view before the cells are remade.
  goLiveButton_->setSelected(true);
  autoScroll_ = true;
  if (auto error = view()->viewWithTag(kLiveShowErrorViewTag)) error->removeFromSuperview();
  const std::vector<ui::ViewPtr> old = horizontalTimeline_->subviews();
  for (const auto& sub : old) sub->removeFromSuperview();
  artists_ = pages;
  warmPageFonts();
  horizontalTimelineCells_.clear();
  // open counts the enabled pages starting from -1, so maxPage_ ends as their count minus one:
  // three enabled pages give 2, none gives -1.
  int open = -1;

  // w becomes the widest cell's natural width; every cell then gets that width, so the strip pages
  // in even steps.
  double w = 0;
  std::vector<double> natural;
  for (const auto& page : artists_) {
    std::shared_ptr<KVTHorizontalTimelineCell> cell;
    const ui::Rect zero(0, 0, 0, 0);
    switch (page.kind) {
      case KVTLiveShowPage::Kind::Artist:
        cell = KVTHorizontalTimelineCell::initWithFrame(zero, page.artist);
        break;
      case KVTLiveShowPage::Kind::Act: {
        // An act cell is the opening act, the second interval, or otherwise the first interval; a
        // null act gets the first-interval ident and the interval title.
        const bool opening = page.act && page.act->isOpening();
        const int ident = opening                                 ? kTimelineIdentOpeningAct
                          : (page.act && page.act->isInterval2()) ? kTimelineIdentInterval2
                                                                  : kTimelineIdentInterval1;
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero,
            screen_kit::localizedText(opening ? "live_liveshow_opening_act_title"
                                              : "live_liveshow_interval_act_title"),
            ident, std::nullopt);
        break;
      }
      case KVTLiveShowPage::Kind::Vote:
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero, screen_kit::localizedText("live_liveshow_time_to_vote_title"), kTimelineIdentVote,
            std::string("img_heart_timeline.png"));
        break;
      case KVTLiveShowPage::Kind::Results:
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero, screen_kit::localizedText("live_liveshow_results_title"), kTimelineIdentResults,
            std::string("results_active.png"));
        break;
    }
    if (page.enabled()) ++open;
    natural.push_back(cell->frame().size.width);
    w = std::max(w, cell->frame().size.width);
    horizontalTimelineCells_.push_back(cell);
  }
  maxPage_ = open;

  const double width = live_show_screen::appFrame().size.width;
  const double stripHeight = 50;
  // The strip is one cell wide and centred under the pointer; with its clipping off, its other
  // cells show beside it. Example: a 320 wide screen and 100 wide cells put it at x 110.
  horizontalTimeline_->setFrame({(width - w) / 2, 0, w, stripHeight});
  for (std::size_t i = 0; i < horizontalTimelineCells_.size(); ++i) {
    const auto& cell = horizontalTimelineCells_[i];
    // Cell i sits at i times w and is then given its natural width back.
    cell->setFrame({w * static_cast<double>(i), 0, w, stripHeight});
    cell->adjustWidthFromOriginal(natural[i]);
    cell->adjustFont();
    horizontalTimeline_->addSubview(cell);
  }
  // The content width is the cell count times w, so each page is one paging step.
  horizontalTimeline_->setContentSize(
      {w * static_cast<double>(horizontalTimelineCells_.size()), stripHeight});

  horizontalContainer_->setHidden(false);
  // Each switch brings a cell into view: its texts are laid out now.
  live_show_support::layOutTexts(*horizontalTimeline_);
  showCellsNearWindow();
  // A current page of -1 makes the next changeContent count as a switch, even to page 0.
  currentPage_ = -1;
  // With at most one open page the page shows at once; otherwise the strip scrolls to the newest
  // open page, and the end of that scroll shows it.
  if (maxPage_ < 1)
    changeContent();
  else
    scrollToCurrentlyRunningPage();
}

void KVTLiveShowViewController::showCellsNearWindow() {
  const double w = horizontalTimeline_->frame().size.width;
  if (w <= 0) return;
  // A cell shows while it lies within one strip width beyond either side of the container.
  const ui::Rect near = horizontalContainer_->bounds().insetBy(-w, 0);
  for (const auto& cell : horizontalTimelineCells_) {
    const bool hide =
        !cell->convertRectTo(cell->bounds(), horizontalContainer_.get()).intersects(near);
    if (cell->isHidden() != hide) cell->setHidden(hide);
  }
}

// Rounds the offset to the nearest page with floor((x − w/2)/w) + 1. Example: with w 100, x 149
// gives 1 and x 150 gives 2; a zero-width strip gives 0.
int KVTLiveShowViewController::calcCurrentPage() const {
  const double w = horizontalTimeline_->frame().size.width;
  if (w <= 0) return 0;
  const double x = horizontalTimeline_->contentOffset().x;
  return static_cast<int>(std::floor((x - w / 2) / w)) + 1;
}

void KVTLiveShowViewController::scrollToCurrentlyRunningPage() {
  const double w = horizontalTimeline_->frame().size.width;
  // The target is the newest open page's offset; a negative maxPage_ (no open page) clamps to 0.
  const double target = w * std::max(0, static_cast<int>(maxPage_));
  // A strip already resting on the page ends no animation: change now.
  if (std::abs(horizontalTimeline_->contentOffset().x - target) < 0.5 ||
      !ui::View::areAnimationsEnabled()) {
    horizontalTimeline_->setContentOffset({target, horizontalTimeline_->contentOffset().y});
    changeContent();
    return;
  }
  // scrollViewDidEndScrollingAnimation calls changeContent when this animated scroll ends.
  horizontalTimeline_->scrollRectToVisible(
      {w * std::max(0, static_cast<int>(maxPage_)), 0, w, horizontalTimeline_->frame().size.height},
      true);
}

void KVTLiveShowViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  // Scrolls of any other view, such as a page, turn go-live off.
  if (&scrollView != horizontalTimeline_.get()) {
    disableAutoScroll();
    return;
  }
  for (const auto& cell : horizontalTimelineCells_) cell->adjustFont();
  showCellsNearWindow();
  // A drag past the newest open page disables scrolling once and sends the strip back to that
  // page; scrolling comes back once the pointer is within the open pages again.
  if (calcCurrentPage() <= maxPage_) {
    horizontalTimeline_->setScrollEnabled(true);
  } else if (horizontalTimeline_->isScrollEnabled()) {
    horizontalTimeline_->setScrollEnabled(false);
    scrollToCurrentlyRunningPage();
  }
}

void KVTLiveShowViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) return;
  // A page reached by the viewer's own drag turns go-live off; a drag that settles on the same
  // page leaves it as it was.
  if (changeContent()) disableAutoScroll();
}

void KVTLiveShowViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) return;
  // A scroll started by the code switches the page but keeps go-live as it was.
  changeContent();
}
