#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "liveshow/views/kvt_live_show_detail_result.h"
#include "liveshow/views/kvt_live_show_results_views.h"

// The tablet's semi-final list: the phone list moved in from the left edge
// and widened. Main thread.
class KVTLiveShowSemiFinalResultsViewiPad : public KVTLiveShowSemiFinalResultsView {
 public:
  static std::shared_ptr<KVTLiveShowSemiFinalResultsViewiPad> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTArtist>> artists,
      std::weak_ptr<KVTLiveShowTarget> target);

  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;

 protected:
  explicit KVTLiveShowSemiFinalResultsViewiPad(const ui::Rect& frame)
      : KVTLiveShowSemiFinalResultsView(frame) {}
};

// The tablet's scoreboard: the phone list moved in from the left edge; a
// tapped country's votes show beside it instead of on a pushed screen, and
// no row is remembered. Main thread.
class KVTLiveShowFinalResultsViewiPad : public KVTLiveShowFinalResultsView {
 public:
  static std::shared_ptr<KVTLiveShowFinalResultsViewiPad> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> artists,
      std::weak_ptr<KVTLiveShowTarget> target);

  // The detail list shown beside the scoreboard; null before a tap.
  const std::shared_ptr<KVTLiveShowDetailResultView>& detailsView() const { return detailsView_; }

  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
  // The detail list stays beside the scoreboard: nothing to come back to.
  void scrollToLastDisplayedRow() override {}

 protected:
  explicit KVTLiveShowFinalResultsViewiPad(const ui::Rect& frame)
      : KVTLiveShowFinalResultsView(frame) {}

 private:
  std::shared_ptr<KVTLiveShowDetailResultView> detailsView_;
};
