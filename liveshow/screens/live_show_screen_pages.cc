#include "foundation/widgets/progress_overlay.h"
#include "liveshow/live_show_support.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "liveshow/views/kvt_live_show_page_factory.h"

using live_show_screen_detail::appFrame;

namespace {

// The content area of the artist and act pages.
ui::Rect artistPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 65, app.size.width, app.size.height - 109};
}

// The content area of the voting table and the results.
ui::Rect listPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 32, app.size.width, app.size.height - 108};
}

}  // namespace

// --- Pages ---

void KVTLiveShowViewController::displayArtist(const std::shared_ptr<KVTArtist>& artist) {
  removePageView();
  if (!artist) return;
  auto page = KVTMakeArtistPage(artistPageFrame(), artist);
  if (auto remind = page->remindButton()) {
    std::weak_ptr<KVTLiveShowViewController> weak = self();
    remind->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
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

void KVTLiveShowViewController::displayAct(const std::shared_ptr<KVTAct>& act) {
  removePageView();
  if (!act) return;
  auto page = KVTMakeActPage(artistPageFrame(), *act);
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
  view->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
  view->setTag(kLiveShowPageViewTag);
  this->view()->addSubview(view);
  live_show_support::layOutTexts(*view);
}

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
  if (page.kind != KVTLiveShowPage::Kind::Results) return;
  removePageView();
  disableAutoScroll();
  if (timer_) timer_->invalidate();
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  doLoadResults();
}

void KVTLiveShowViewController::doLoadVotingTable() {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  liveShowVotingTableService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowVotingTableServiceDelegate>(self()));
  liveShowVotingTableService_->loadVotingTable();
}

void KVTLiveShowViewController::doLoadResults() {
  liveShowResultsService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowResultServiceDelegate>(self()));
  liveShowResultsService_->loadResults();
}

void KVTLiveShowViewController::successfullyLoadedVotingTable(
    const KVTVotingTable& entries, std::shared_ptr<KVTVotingConfiguration> config,
    const std::string&) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  votingTableEntries_ = entries;
  votingConfig_ = std::move(config);
  auto table = KVTMakeVotingTable(listPageFrame(), votingTableEntries_, votingConfig_,
                                  std::static_pointer_cast<KVTLiveShowTarget>(self()),
                                  currentPage_ < maxPage_);
  insertPageView(table);
  live_show_support::layOutTexts(*table);
}

void KVTLiveShowViewController::failedLoadingVotingTable(const std::string&,
                                                         const std::optional<std::string>& event) {
  successfullyLoadedVotingTable({}, nullptr, event.value_or(""));
}

void KVTLiveShowViewController::notAllowedToVote(const std::string& message) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  auto page = KVTMakeNotAllowedVotingTable(listPageFrame(), message);
  insertPageView(page);
  live_show_support::layOutTexts(*page);
}

void KVTLiveShowViewController::successfullyLoadedResults(const KVTResults& rows,
                                                          const std::string& event) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  {
    std::lock_guard lock(mutex_);
    results_ = rows;
  }
  auto target = std::static_pointer_cast<KVTLiveShowTarget>(self());
  std::shared_ptr<KVTLiveShowResultsListView> list;
  std::shared_ptr<KVTLiveShowFinalResultsView> final;
  if (event == "fin") {
    final = KVTMakeFinalResults(listPageFrame(), rows.scoreboard, target);
    list = final;
  } else {
    list = KVTMakeSemiFinalResults(listPageFrame(), rows.qualifiers, target);
  }
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  if (auto refresh = list->refreshControl()) {
    refresh->addTarget(
        this,
        [weak](ui::Control&, const ui::Event*) {
          if (auto screen = weak.lock()) screen->doLoadResults();
        },
        ui::kControlEventValueChanged);
  }
  insertPageView(list);
  if (final) final->scrollToLastDisplayedRow();
  live_show_support::layOutTexts(*list);
}

void KVTLiveShowViewController::failedLoadingResults(const std::string&,
                                                     const std::optional<std::string>& event) {
  successfullyLoadedResults({}, event.value_or(""));
}
