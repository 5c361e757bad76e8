/*
 * Builds and drives the live-show screen's horizontal timeline strip. It has one cell per page of
 * artists_, each as wide as the widest cell, laid side by side in a scroll view of that width
 * centred on the screen. calcCurrentPage reads the shown page from the strip's offset. maxPage_ is
 * the last open page, and the strip is kept from resting past it. The scroll callbacks, guarded by
 * scrollLock_, hide far cells, refit fonts and call changeContent, which swaps in the page's
 * content.
 */
#include <algorithm>
#include <cmath>

#include "foundation/widgets/progress_overlay.h"
#include "liveshow/live_show_support.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "shell/kit/text.h"

using live_show_screen_detail::appFrame;

// --- The strip and page switching ---

void KVTLiveShowViewController::buildStrip(const KVTPageModel& pages) {
  // A new strip follows the running show: go-live is shown selected and autoScroll_ is on.
  goLiveButton_->setSelected(true);
  autoScroll_ = true;
  if (auto error = view()->viewWithTag(kLiveShowErrorViewTag)) error->removeFromSuperview();
  // The subviews are copied first, so the loop does not walk a list it is changing.
  const std::vector<ui::ViewPtr> old = horizontalTimeline_->subviews();
  for (const auto& sub : old) sub->removeFromSuperview();
  artists_ = pages;
  // voteAhead_ is cleared because it belonged to the old list.
  voteAhead_ = {};
  warmPageFonts();
  horizontalTimelineCells_.clear();
  // open starts at -1, so after the loop it is the number of open pages minus one: five pages with
  // three open give 2, and none open gives -1.
  int open = -1;

  double w = 0;
  std::vector<double> natural;
  for (const auto& page : artists_) {
    std::shared_ptr<KVTHorizontalTimelineCell> cell;
    // Each cell is made from a zero frame, and the width it reports afterwards is kept as its
    // natural width.
    const ui::Rect zero(0, 0, 0, 0);
    switch (page.kind) {
      case KVTLiveShowPage::Kind::Artist:
        cell = KVTHorizontalTimelineCell::initWithFrame(zero, page.artist);
        break;
      case KVTLiveShowPage::Kind::Act: {
        const bool opening = page.act && page.act->isOpening();
        // An act is the opening act, else interval 2, else interval 1; a missing act is treated as
        // interval 1 and gets the interval title.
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
    if (KVTPageEnabled(page)) ++open;
    natural.push_back(cell->frame().size.width);
    // w ends as the widest natural width and is used for every cell, so each page takes the same
    // stride.
    w = std::max(w, cell->frame().size.width);
    horizontalTimelineCells_.push_back(cell);
  }
  maxPage_ = open;

  const double width = appFrame().size.width;
  const double stripHeight = 50;
  // The scroll view is one cell wide and centred: a 320-point screen with 100-point cells puts it
  // at x 110.
  horizontalTimeline_->setFrame({(width - w) / 2, 0, w, stripHeight});
  for (std::size_t i = 0; i < horizontalTimelineCells_.size(); ++i) {
    const auto& cell = horizontalTimelineCells_[i];
    // Cell i starts at i·w; its natural width is passed on so it can fit itself inside the wider
    // slot.
    cell->setFrame({w * static_cast<double>(i), 0, w, stripHeight});
    cell->adjustWidthFromOriginal(natural[i]);
    cell->adjustFont();
    horizontalTimeline_->addSubview(cell);
  }
  // The content holds every cell: six cells 100 wide give 600.
  horizontalTimeline_->setContentSize(
      {w * static_cast<double>(horizontalTimelineCells_.size()), stripHeight});

  horizontalContainer_->setHidden(false);
  // Each switch brings a cell into view: its texts are laid out now.
  live_show_support::layOutTexts(*horizontalTimeline_);
  showCellsNearWindow();
  // currentPage_ is set to -1 so changeContent cannot take the page under the offset for the page
  // already shown.
  currentPage_ = -1;
  // With no open page after the first (maxPage_ 0 or -1), the content changes at once for the page
  // under the offset. Otherwise the strip scrolls to the running page.
  if (maxPage_ < 1)
    changeContent();
  else
    scrollToCurrentlyRunningPage();
}

void KVTLiveShowViewController::showCellsNearWindow() {
  const double w = horizontalTimeline_->frame().size.width;
  if (w <= 0) return;
  // The near area reaches one strip width past each side of the container, so a neighbouring cell
  // is already shown while it scrolls in.
  const ui::Rect near = horizontalContainer_->bounds().insetBy(-w, 0);
  for (const auto& cell : horizontalTimelineCells_) {
    const bool hide =
        !cell->convertRectTo(cell->bounds(), horizontalContainer_.get()).intersects(near);
    // setHidden is called only when the state changes.
    if (cell->isHidden() != hide) cell->setHidden(hide);
  }
}

int KVTLiveShowViewController::calcCurrentPage() const {
  const double w = horizontalTimeline_->frame().size.width;
  // A strip not laid out yet counts as page 0.
  if (w <= 0) return 0;
  const double x = horizontalTimeline_->contentOffset().x;
  // This rounds to the nearest page. With w 100, offset 149 gives floor(99/100)+1 = 1, and offset
  // 49 gives floor(-0.01)+1 = 0, so offsets from 50 up to 150 are page 1.
  return static_cast<int>(std::floor((x - w / 2) / w)) + 1;
}

void KVTLiveShowViewController::scrollToCurrentlyRunningPage() {
  const double w = horizontalTimeline_->frame().size.width;
  // A maxPage_ of -1 is clamped to page 0.
  const double target = w * std::max(0, static_cast<int>(maxPage_));
  // A strip already resting on the page ends no animation: change now.
  if (std::abs(horizontalTimeline_->contentOffset().x - target) < 0.5 ||
      !ui::View::areAnimationsEnabled()) {
    horizontalTimeline_->setContentOffset({target, horizontalTimeline_->contentOffset().y});
    changeContent();
    return;
  }
  // Animated: scrollViewDidEndScrollingAnimation calls changeContent when the scroll stops.
  horizontalTimeline_->scrollRectToVisible(
      {w * std::max(0, static_cast<int>(maxPage_)), 0, w, horizontalTimeline_->frame().size.height},
      true);
}

void KVTLiveShowViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  // Movement of any other scroll view turns auto-scroll off.
  if (&scrollView != horizontalTimeline_.get()) {
    disableAutoScroll();
    return;
  }
  for (const auto& cell : horizontalTimelineCells_) cell->adjustFont();
  showCellsNearWindow();
  // Past the last open page the strip is stopped and pulled back to it. It is enabled again once
  // the page is at or before maxPage_. The isScrollEnabled test starts the pull-back only once,
  // not on every callback while it runs.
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
  // Auto-scroll stops only when the fling lands on a new page; landing on the page already shown
  // leaves it on.
  if (changeContent()) disableAutoScroll();
}

void KVTLiveShowViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) return;
  changeContent();
}

bool KVTLiveShowViewController::changeContent() {
  const int p = calcCurrentPage();
  // No change for the page already shown, a closed page past maxPage_, or an index outside
  // artists_, and the caller gets false.
  if (p == currentPage_ || p > maxPage_ || p < 0 || p >= static_cast<int>(artists_.size()))
    return false;
  ProgressOverlay::dismiss();
  // A late reply of the page being left is not shown.
  liveShowResultsService_->setDelegate({});
  liveShowVotingTableService_->setDelegate({});
  // The page is copied, not referenced, so it stays valid whatever the display calls do to
  // artists_.
  const KVTLiveShowPage page = artists_[static_cast<std::size_t>(p)];
  // The page index is set first: the vote page reads it.
  currentPage_ = p;
  switch (page.kind) {
    case KVTLiveShowPage::Kind::Act:
      displayAct(page.act);
      break;
    case KVTLiveShowPage::Kind::Artist:
      displayArtist(page.artist);
      break;
    default:
      // Vote and results pages; the true argument is passed from here, while determineMaxPage's
      // tick calls it without it.
      handelVotesOrResults(page, true);
      break;
  }
  // After the page was built: the photos it took from those held stay
  // held by it.
  decodePhotosAhead();
  layOutTextsAhead();
  return true;
}
