/*
 * Builds and swaps the live show screen's page views: artist and act pages, the voting table and
 * the results. A switch to an artist or act page removes the old view, takes the page built ahead
 * if its index and content fingerprint still match, or builds a new one, then places it and sends
 * its view. The voting table and results load through their services with this screen as delegate,
 * and each reply replaces the page view. A voting table can also be loaded ahead for the next page
 * and shown at the switch, and voteCopyShown_ marks that such a copy is on screen while a fresh
 * load runs.
 */
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/live_show_support.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "platform/base/locale.h"
#include "platform/store/context.h"

using live_show_screen_detail::appFrame;

namespace {

// The content area of the artist and act pages.
ui::Rect artistPageFrame() {
  const ui::Rect app = appFrame();
  // With a 320 by 460 application frame this gives {0, 65, 320, 351}.
  return {0, 65, app.size.width, app.size.height - 109};
}

// The content area of the voting table and the results.
ui::Rect listPageFrame() {
  const ui::Rect app = appFrame();
  // With a 320 by 460 application frame this gives {0, 32, 320, 352}.
  return {0, 32, app.size.width, app.size.height - 108};
}

}  // namespace

// --- Pages ---

void KVTLiveShowViewController::displayArtist(const std::shared_ptr<KVTArtist>& artist) {
  removePageView(true);
  if (!artist) {
    // With no artist there is no page, and the page built ahead is dropped, so a stale one cannot
    // be taken later.
    pageAhead_ = {};
    return;
  }
  // The cast gives null when the page ahead is an act page, and then a new artist page is built.
  auto page = std::dynamic_pointer_cast<KVTLiveShowArtistView>(takePageAhead(currentPage_));
  if (!page) {
    page = KVTMakeArtistPage(artistPageFrame(), artist);
    wirePage(*page, page);
  }
  // The reminder state is not part of pageContent, so it is set here on a page built ahead as well
  // as on a new one.
  if (auto remind = page->remindButton()) {
    const bool marked = liveShowService_->isStoredRemindToVote(*artist);
    remind->setHighlighted(marked);
    remind->setSelected(marked);
  }
  placePage(page);
  page->sendView();
}

void KVTLiveShowViewController::displayAct(const std::shared_ptr<KVTAct>& act) {
  removePageView(true);
  if (!act) {
    pageAhead_ = {};
    return;
  }
  // The cast gives null when the page ahead is an artist page, and then a new act page is built.
  auto page = std::dynamic_pointer_cast<KVTLiveShowActsView>(takePageAhead(currentPage_));
  if (!page) {
    page = KVTMakeActPage(artistPageFrame(), *act);
    wirePage(*page, page);
  }
  placePage(page);
  page->sendView();
}

// What artist and act pages share: their scrolls, tabs and buy button stop
// go-live, the buy button buys, and the page takes its tag; an artist
// page's remind button reminds.
template <typename Page>
void KVTLiveShowViewController::wirePage(Page& page, const std::shared_ptr<ui::ScrollView>& view) {
  // The handlers hold the screen weakly, so a page kept in pageAhead_ or in the view tree does not
  // keep the screen alive through them.
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  page.addDisableAutoScrollingTarget(this, [weak](ui::Control&, const ui::Event*) {
    if (auto screen = weak.lock()) screen->disableAutoScroll();
  });
  // A button that hands itself to one of the screen's actions.
  auto wire = [&](const auto& button, void (KVTLiveShowViewController::*action)(KVTIconButton&)) {
    if (!button) return;
    button->addTarget(
        this,
        [weak, action](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
          auto* pressed = dynamic_cast<KVTIconButton*>(&sender);
          if (screen && pressed) (screen.get()->*action)(*pressed);
        },
        ui::kControlEventTouchUpInside);
  };
  wire(page.buyButton(), &KVTLiveShowViewController::purchase);
  // Only artist pages have a remind button, so this branch is not compiled for act pages.
  if constexpr (std::is_base_of_v<KVTLiveShowArtistView, Page>)
    wire(page.remindButton(), &KVTLiveShowViewController::remindToVote);
  view->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
  view->setTag(kLiveShowPageViewTag);
}

void KVTLiveShowViewController::placePage(const std::shared_ptr<ui::ScrollView>& view) {
  this->view()->addSubview(view);
  live_show_support::layOutTexts(*view);
}

// --- Artist and act pages built ahead ---

std::string KVTLiveShowViewController::pageContent(const KVTLiveShowPage& page) const {
  // Each part ends with a unit separator, so adjacent parts cannot run together: "ab" then "c"
  // differs from "a" then "bc".
  std::string content;
  auto add = [&](const std::string& part) {
    content += part;
    content += '\x1f';
  };
  // The bitmap a photo shows (a file written since gives another).
  auto photo = [&](const std::string& name) {
    auto image = live_show_support::photoNamed(name, {300, 174});
    // A missing photo adds "0". A photo whose bitmap changes gives a different address, so the
    // fingerprint changes.
    add(std::to_string(reinterpret_cast<std::uintptr_t>(image ? image->bitmap().get() : nullptr)));
  };
  const ui::Rect frame = artistPageFrame();
  // The locale and the frame size are included, so changing either one makes a page built ahead
  // unusable.
  add(base::Locale::current().identifier());
  add(std::to_string(frame.size.width) + "x" + std::to_string(frame.size.height));
  if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist) {
    // The stored artist, as the page reads it.
    std::shared_ptr<KVTArtist> artist = page.artist;
    // Without a default context, or when the fetch gives no KVTArtist, the page's own artist
    // object is read.
    if (store::ContextPtr context = ST_defaultContext())
      if (auto fetched =
              std::dynamic_pointer_cast<KVTArtist>(context->objectWithID(artist->objectID())))
        artist = fetched;
    add("artist");
    for (const std::string& part : {artist->countryCode(), artist->ddi(), artist->name(),
                                    artist->song(), artist->iosPurchaseMode()})
      add(part);
    if (auto info = artist->artistInfoForLocale(base::Locale::current().identifier())) {
      add(info->countryName());
      add(info->bio());
    } else {
      // The "-" marks that there is no localized info, so that case differs from one where the
      // info is present but empty.
      add("-");
    }
    for (const std::string& name : KVTLiveShowArtistView::photoNames(*artist)) photo(name);
  } else if (page.kind == KVTLiveShowPage::Kind::Act && page.act) {
    const KVTAct& act = *page.act;
    add("act");
    for (const std::string& part :
         {act.name, act.songTitle, act.iosPurchaseMode, act.text, act.imageName})
      add(part);
    if (!act.imageName.empty()) photo(act.imageName);
  }
  // A page of another kind, or one with a null artist or act, gives only the locale and size
  // parts.
  return content;
}

void KVTLiveShowViewController::buildPageAhead(int index) {
  // It is cleared first, so an index out of range or a page that is not an artist or act page
  // leaves nothing behind.
  pageAhead_ = {};
  if (index < 0 || index >= static_cast<int>(artists_.size())) return;
  const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(index)];
  std::shared_ptr<ui::ScrollView> view;
  if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist) {
    auto artist = KVTMakeArtistPage(artistPageFrame(), page.artist);
    wirePage(*artist, artist);
    view = artist;
  } else if (page.kind == KVTLiveShowPage::Kind::Act && page.act) {
    auto act = KVTMakeActPage(artistPageFrame(), *page.act);
    wirePage(*act, act);
    view = act;
  }
  if (!view) return;
  live_show_support::layOutTexts(*view);
  // The text layout and button faces are prepared now, so that this work is not done in the frame
  // of the switch.
  live_show_support::smoothButtonFacesAhead(*view);
  pageAhead_ = {index, pageContent(page), std::move(view)};
}

std::shared_ptr<ui::ScrollView> KVTLiveShowViewController::takePageAhead(int index) {
  PageAhead ahead = std::move(pageAhead_);
  // Any call uses up the page built ahead, whether it matches or not, so it is never shown twice.
  pageAhead_ = {};
  if (!ahead.view || ahead.index != index || index < 0 ||
      index >= static_cast<int>(artists_.size()))
    return nullptr;
  // The fingerprint is taken again now. Any change since the page was built, such as a new locale,
  // a new photo bitmap or edited stored data, discards the page and the caller builds a new one.
  if (ahead.content != pageContent(artists_[static_cast<std::size_t>(index)])) return nullptr;
  return ahead.view;
}

void KVTLiveShowViewController::handelVotesOrResults(const KVTLiveShowPage& page, bool switching) {
  if (page.kind == KVTLiveShowPage::Kind::Vote) {
    // A voting table already shown is not rebuilt, and it only runs the voted-for follow-up when a
    // vote is recorded.
    if (std::dynamic_pointer_cast<KVTLiveShowVotingTableView>(pageView())) {
      if (auto ddi = ddiVotedFor()) doAfterVotingAction(*ddi);
      return;
    }
    removePageView(switching);
    // The copy loaded ahead shows at once, but it may be minutes old by now:
    // the table is asked for again, and what comes back replaces it unless
    // it is the stored copy (not modified, or no answer).
    doLoadVotingTable(switching && showVotingTableAhead());
    return;
  }
  if (page.kind != KVTLiveShowPage::Kind::Results) return;
  removePageView(switching);
  disableAutoScroll();
  if (timer_) timer_->invalidate();
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  doLoadResults();
}

void KVTLiveShowViewController::doLoadVotingTable(bool copyShown) {
  // The reply handlers read this flag to choose between keeping the copy shown and replacing it.
  // The overlay appears only when nothing is shown.
  voteCopyShown_ = copyShown;
  if (!copyShown) ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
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
  // Reading the value also resets it to -1, so each load started ahead is acted on at most once.
  const int wanted = std::exchange(voteAheadWanted_, -1);
  if (!showsVotePage()) {
    // The reply of a table loaded ahead: built now, shown by the switch.
    if (wanted < 0 || wanted != currentPage_ + 1 || entries.empty()) return;
    auto table =
        KVTMakeVotingTable(listPageFrame(), entries, config,
                           std::static_pointer_cast<KVTLiveShowTarget>(self()), wanted < maxPage_);
    live_show_support::layOutTexts(*table);
    live_show_support::smoothButtonFacesAhead(*table);
    voteAhead_ = {wanted, base::Locale::current().identifier(), entries, std::move(config),
                  std::move(table)};
    return;
  }
  // The stored table is the copy shown: it stays, voting with the
  // configuration loaded with it (the one it was built with is gone from
  // the store). A new one replaces it on the page the viewer already sees
  // (no second view).
  const bool copyShown = std::exchange(voteCopyShown_, false);
  // A stored table answering the fresh load leaves the copy on screen. Only a configuration object
  // that differs replaces the old one.
  if (copyShown && liveShowVotingTableService_->servedStoredTable() && !entries.empty()) {
    if (config != votingConfig_) {
      votingConfig_ = config;
      if (auto table = std::dynamic_pointer_cast<KVTLiveShowVotingTableView>(pageView()))
        table->setConfig(std::move(config));
    }
    return;
  }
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
  // A copy that was shown already sent its view when it was shown.
  if (!copyShown) table->sendView();
}

bool KVTLiveShowViewController::showsVotePage() const {
  const int p = currentPage_;
  // A page index of -1 or one past the end counts as not showing the vote page.
  return p >= 0 && p < static_cast<int>(artists_.size()) &&
         artists_[static_cast<std::size_t>(p)].kind == KVTLiveShowPage::Kind::Vote;
}

void KVTLiveShowViewController::loadVotingTableAhead(int index) {
  // Any table from an earlier ahead load is dropped before the new one is asked for.
  voteAhead_ = {};
  voteAheadWanted_ = index;
  liveShowVotingTableService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowVotingTableServiceDelegate>(self()));
  loadingVoteAhead_ = true;
  liveShowVotingTableService_->loadVotingTable();
  loadingVoteAhead_ = false;
}

bool KVTLiveShowViewController::showVotingTableAhead() {
  VoteAhead ahead = std::move(voteAhead_);
  voteAhead_ = {};
  // The copy is refused if it was built for another page or another locale, or if its last-page
  // flag no longer matches currentPage_ < maxPage_.
  if (!ahead.view || ahead.index != currentPage_ ||
      ahead.locale != base::Locale::current().identifier() ||
      ahead.view->disableAll() != (currentPage_ < maxPage_))
    return false;
  liveShowResultsService_->setDelegate({});
  votingTableEntries_ = std::move(ahead.entries);
  votingConfig_ = std::move(ahead.config);
  insertPageView(ahead.view);
  live_show_support::layOutTexts(*ahead.view);
  ahead.view->sendView();
  return true;
}

void KVTLiveShowViewController::failedLoadingVotingTable(const std::string&,
                                                         const std::optional<std::string>& event) {
  // Nothing to show in place of the copy shown: it stays.
  if (showsVotePage() && std::exchange(voteCopyShown_, false)) {
    voteAheadWanted_ = -1;
    return;
  }
  // Any other failure is handled as an empty reply: on the vote page it builds an empty table, and
  // for a load ahead it is dropped.
  successfullyLoadedVotingTable({}, nullptr, event.value_or(""));
}

void KVTLiveShowViewController::notAllowedToVote(const std::string& message) {
  voteAheadWanted_ = -1;
  // Loaded ahead: the switch asks again.
  if (!showsVotePage()) return;
  // The page replaces any copy that was shown, so no later reply should treat it as kept.
  voteCopyShown_ = false;
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  auto page = KVTMakeNotAllowedVotingTable(listPageFrame(), message);
  insertPageView(page);
  live_show_support::layOutTexts(*page);
  page->sendView();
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
  // Only the event "fin" gives the final scoreboard. Any other event, including the empty one from
  // a failure, gives the semi-final qualifiers.
  if (event == "fin") {
    final = KVTMakeFinalResults(listPageFrame(), rows.scoreboard, target);
    // The headline cell laid out ahead by layOutTextsAhead, if there is one, is handed to the
    // final list.
    if (resultsHeadlineAhead_) final->takeHeadlineCell(std::move(resultsHeadlineAhead_));
    list = final;
  } else {
    list = KVTMakeSemiFinalResults(listPageFrame(), rows.qualifiers, target);
  }
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  if (auto refresh = list->refreshControl()) {
    refresh->addTarget(
        this,
        [weak](ui::Control&, const ui::Event*) {
          // Pulling to refresh reloads the results through a weak pointer, so a screen that is
          // gone is left alone.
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
  // A failure builds the page from empty rows, using the event when one is given.
  successfullyLoadedResults({}, event.value_or(""));
}
