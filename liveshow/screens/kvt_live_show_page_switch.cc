/*
 * Switches the screen's lower page to the one under the strip's pointer and builds it. Artist and
 * act pages are built directly; the voting table and the results come through their services,
 * whose delegate replies build the page. changeContent picks the page from calcCurrentPage and
 * clears both list services' delegates, so a late reply for the page left is dropped. It then
 * dispatches by page kind. Each builder first takes down the view tagged kLiveShowPageViewTag and
 * adds its own under that tag, so the new page replaces the old one. Button and refresh actions
 * reach the screen through weak references and do nothing once it is gone.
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

// --- Pages ---

bool KVTLiveShowViewController::changeContent() {
  // Rejects an unchanged page and any index past the newest open page or outside the page list;
  // false tells callers that no switch happened. Example: with maxPage_ at 3 and the pointer on
  // page 4, nothing changes.
  const int p = calcCurrentPage();
  if (p == currentPage_ || p > maxPage_ || p < 0 || p >= static_cast<int>(artists_.size()))
    return false;
  // The overlay of a load still running for the page being left is taken down.
  ProgressOverlay::dismiss();
  // A late reply of the page being left is not shown.
  liveShowResultsService_->setDelegate({});
  liveShowVotingTableService_->setDelegate({});
  // A copy of the entry, so the switch does not keep a reference into artists_.
  const KVTLiveShowPage page = artists_[static_cast<std::size_t>(p)];
  // The page index is set first: the vote page reads it.
  currentPage_ = p;
  // Artist and act pages are built here; every other kind goes to handelVotesOrResults.
  switch (page.kind) {
    case KVTLiveShowPage::Kind::Act:
      displayAct(page.act);
      break;
    case KVTLiveShowPage::Kind::Artist:
      displayArtist(page.artist);
      break;
    default:
      handelVotesOrResults(page);
      break;
  }
  return true;
}

// Replaces the page with an artist page; a null artist leaves no page view at all.
void KVTLiveShowViewController::displayArtist(const std::shared_ptr<KVTArtist>& artist) {
  removePageView();
  if (!artist) return;
  auto page = KVTMakeArtistPage(live_show_screen::artistPageFrame(), artist);
  // The remind button starts in this artist's stored remind-to-vote state, highlighted and
  // selected together.
  if (auto remind = page->remindButton()) {
    std::weak_ptr<KVTLiveShowViewController> weak = self();
    remind->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
          // The action runs only while the screen lives and the sender is an icon button.
          auto* button = dynamic_cast<KVTIconButton*>(&sender);
          if (screen && button) screen->remindToVote(*button);
        },
        ui::kControlEventTouchUpInside);
    const bool marked = liveShowService_->isStoredRemindToVote(*artist);
    remind->setHighlighted(marked);
    remind->setSelected(marked);
  }
  placePage(*page, page);
}

// Replaces the page with an act page; a null act leaves no page view.
void KVTLiveShowViewController::displayAct(const std::shared_ptr<KVTAct>& act) {
  removePageView();
  if (!act) return;
  auto page = KVTMakeActPage(live_show_screen::artistPageFrame(), *act);
  placePage(*page, page);
}

// What artist and act pages share: their scrolls, tabs and buy button stop
// go-live, the buy button buys, and the page takes its tag and place.
template <typename Page>
void KVTLiveShowViewController::placePage(Page& page, const std::shared_ptr<ui::ScrollView>& view) {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  page.addDisableAutoScrollingTarget(this, [weak](ui::Control&, const ui::Event*) {
    if (auto screen = weak.lock()) screen->disableAutoScroll();
  });
  if (auto buy = page.buyButton()) {
    buy->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
          auto* button = dynamic_cast<KVTIconButton*>(&sender);
          if (screen && button) screen->purchase(*button);
        },
        ui::kControlEventTouchUpInside);
  }
  // With the screen as the page's scroll delegate, scrollViewDidScroll turns go-live off for any
  // scroll that is not the strip's.
  view->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
  // The tag is what pageView and removePageView look the page up by.
  view->setTag(kLiveShowPageViewTag);
  this->view()->addSubview(view);
  live_show_support::layOutTexts(*view);
}

// On the vote page, a voting table already shown is kept and only the after-vote action for a
// stored vote runs; otherwise the page is replaced by a freshly loaded table.
void KVTLiveShowViewController::handelVotesOrResults(const KVTLiveShowPage& page) {
  if (page.kind == KVTLiveShowPage::Kind::Vote) {
    if (std::dynamic_pointer_cast<KVTLiveShowVotingTableView>(pageView())) {
      if (auto ddi = ddiVotedFor()) doAfterVotingAction(*ddi);
      return;
    }
    removePageView();
    doLoadVotingTable();
    return;
  }
  // Kinds other than vote and results leave the page as it is.
  if (page.kind != KVTLiveShowPage::Kind::Results) return;
  removePageView();
  // Results stop go-live and the repeating timer before loading; the overlay stays until a reply
  // arrives.
  disableAutoScroll();
  if (timer_) timer_->invalidate();
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  doLoadResults();
}

void KVTLiveShowViewController::doLoadVotingTable() {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  // The delegate is set right before each load because changeContent clears it on every switch.
  liveShowVotingTableService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowVotingTableServiceDelegate>(self()));
  liveShowVotingTableService_->loadVotingTable();
}

void KVTLiveShowViewController::doLoadResults() {
  liveShowResultsService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowResultServiceDelegate>(self()));
  liveShowResultsService_->loadResults();
}

// Reply of the table load: drops any results reply in flight, keeps the entries and configuration,
// and builds the table, telling it whether the page shown comes before the newest open page.
void KVTLiveShowViewController::successfullyLoadedVotingTable(
    const KVTVotingTable& entries, std::shared_ptr<KVTVotingConfiguration> config,
    const std::string&) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  votingTableEntries_ = entries;
  votingConfig_ = std::move(config);
  auto table = KVTMakeVotingTable(
      live_show_screen::listPageFrame(), votingTableEntries_, votingConfig_,
      std::static_pointer_cast<KVTLiveShowTarget>(self()), currentPage_ < maxPage_);
  insertPageView(table);
  live_show_support::layOutTexts(*table);
}

void KVTLiveShowViewController::failedLoadingVotingTable(const std::string&,
                                                         const std::optional<std::string>& event) {
  // A failed load builds the same table from no entries and no configuration, passing the event
  // name or an empty string.
  successfullyLoadedVotingTable({}, nullptr, event.value_or(""));
}

// Shows the refusal message as the page, in the list frame, replacing any page.
void KVTLiveShowViewController::notAllowedToVote(const std::string& message) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  auto page = KVTMakeNotAllowedVotingTable(live_show_screen::listPageFrame(), message);
  insertPageView(page);
  live_show_support::layOutTexts(*page);
}

void KVTLiveShowViewController::successfullyLoadedResults(const KVTResults& rows,
                                                          const std::string& event) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  {
    // results() reads results_ under the same mutex.
    std::lock_guard lock(mutex_);
    results_ = rows;
  }
  auto target = std::static_pointer_cast<KVTLiveShowTarget>(self());
  std::shared_ptr<KVTLiveShowResultsListView> list;
  std::shared_ptr<KVTLiveShowFinalResultsView> final;
  // The event "fin" shows the final scoreboard, kept in final for the later scroll; any other
  // event shows the qualifiers.
  if (event == "fin") {
    final = KVTMakeFinalResults(live_show_screen::listPageFrame(), rows.scoreboard, target);
    list = final;
  } else {
    list = KVTMakeSemiFinalResults(live_show_screen::listPageFrame(), rows.qualifiers, target);
  }
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  // Pulling the list's refresh control reloads the results, with the screen as delegate again.
  if (auto refresh = list->refreshControl()) {
    refresh->addTarget(
        this,
        [weak](ui::Control&, const ui::Event*) {
          if (auto screen = weak.lock()) screen->doLoadResults();
        },
        ui::kControlEventValueChanged);
  }
  insertPageView(list);
  // The scroll to the last displayed row waits until the list is in the view.
  if (final) final->scrollToLastDisplayedRow();
  live_show_support::layOutTexts(*list);
}

void KVTLiveShowViewController::failedLoadingResults(const std::string&,
                                                     const std::optional<std::string>& event) {
  // A failure builds the results page from empty results; with no event name the qualifiers list
  // shows.
  successfullyLoadedResults({}, event.value_or(""));
}
