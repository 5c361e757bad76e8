/*
 * Picks, for each kind of live show page, the tablet subclass when ui::isPad() is true and the
 * phone class otherwise, passing the same arguments to either. Every builder returns the phone
 * base type, so callers hold one type on both devices.
 */
#include "liveshow/views/kvt_live_show_page_factory.h"

#include "liveshow/views/ipad/kvt_live_show_pages_ipad.h"
#include "liveshow/views/ipad/kvt_live_show_results_views_ipad.h"
#include "liveshow/views/ipad/kvt_live_show_voting_table_view_ipad.h"
#include "platform/ui/device.h"

std::shared_ptr<KVTLiveShowArtistView> KVTMakeArtistPage(const ui::Rect& frame,
                                                         const std::shared_ptr<KVTArtist>& artist) {
  if (ui::isPad()) return KVTLiveShowArtistViewiPad::initWithFrame(frame, artist);
  return KVTLiveShowArtistView::initWithFrame(frame, artist);
}

std::shared_ptr<KVTLiveShowActsView> KVTMakeActPage(const ui::Rect& frame, const KVTAct& act) {
  if (ui::isPad()) return KVTLiveShowActsViewiPad::initWithFrame(frame, act);
  return KVTLiveShowActsView::initWithFrame(frame, act);
}

std::shared_ptr<KVTLiveShowVotingTableView> KVTMakeVotingTable(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
    std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
    bool disableAll) {
  // Entries, configuration and target are moved into whichever class is built.
  if (ui::isPad())
    return KVTLiveShowVotingTableViewiPad::initWithFrame(
        frame, std::move(entries), std::move(config), std::move(target), disableAll);
  return KVTLiveShowVotingTableView::initWithFrame(frame, std::move(entries), std::move(config),
                                                   std::move(target), disableAll);
}

std::shared_ptr<KVTLiveShowVotingTableView> KVTMakeNotAllowedVotingTable(
    const ui::Rect& frame, const std::string& message) {
  if (ui::isPad())
    return KVTLiveShowVotingTableViewiPad::initWithNotAllowedAndFrame(frame, message);
  return KVTLiveShowVotingTableView::initWithNotAllowedAndFrame(frame, message);
}

std::shared_ptr<KVTLiveShowSemiFinalResultsView> KVTMakeSemiFinalResults(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTArtist>> artists,
    std::weak_ptr<KVTLiveShowTarget> target) {
  // The results pages receive the target as a weak pointer, so they do not keep it alive, unlike
  // the voting table's shared target.
  if (ui::isPad())
    return KVTLiveShowSemiFinalResultsViewiPad::initWithFrame(frame, std::move(artists),
                                                              std::move(target));
  return KVTLiveShowSemiFinalResultsView::initWithFrame(frame, std::move(artists),
                                                        std::move(target));
}

std::shared_ptr<KVTLiveShowFinalResultsView> KVTMakeFinalResults(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> results,
    std::weak_ptr<KVTLiveShowTarget> target) {
  if (ui::isPad())
    return KVTLiveShowFinalResultsViewiPad::initWithFrame(frame, std::move(results),
                                                          std::move(target));
  // Results are moved into the chosen page.
  return KVTLiveShowFinalResultsView::initWithFrame(frame, std::move(results), std::move(target));
}
