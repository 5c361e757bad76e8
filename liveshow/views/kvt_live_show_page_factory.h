/*
 * Declares one idiom-choosing builder per page kind; each returns the phone base class whether the
 * tablet subclass or the phone class was built.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "liveshow/model/kvt_act.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/views/kvt_live_show_pages.h"
#include "liveshow/views/kvt_live_show_results_views.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "liveshow/views/kvt_live_show_voting_table_view.h"

// The live show screen's page views for the device's idiom: the tablet
// classes on the tablet, the phone classes elsewhere. Main thread.
std::shared_ptr<KVTLiveShowArtistView> KVTMakeArtistPage(const ui::Rect& frame,
                                                         const std::shared_ptr<KVTArtist>& artist);
std::shared_ptr<KVTLiveShowActsView> KVTMakeActPage(const ui::Rect& frame, const KVTAct& act);
// Arguments taken by value so callers can move their vectors and pointers straight through to the
// page.
std::shared_ptr<KVTLiveShowVotingTableView> KVTMakeVotingTable(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
    std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
    bool disableAll);
std::shared_ptr<KVTLiveShowVotingTableView> KVTMakeNotAllowedVotingTable(const ui::Rect& frame,
                                                                        const std::string& message);
// Results pages take the target weakly; the voting builder above takes it shared.
std::shared_ptr<KVTLiveShowSemiFinalResultsView> KVTMakeSemiFinalResults(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTArtist>> artists,
    std::weak_ptr<KVTLiveShowTarget> target);
std::shared_ptr<KVTLiveShowFinalResultsView> KVTMakeFinalResults(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> results,
    std::weak_ptr<KVTLiveShowTarget> target);
