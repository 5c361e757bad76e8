#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "content/widgets/pull_refresh_control.h"
#include "liveshow/model/kvt_act.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "platform/ui/table_view.h"

// User default: the scoreboard row to show again after a detail screen;
// -1 for none.
inline constexpr const char* kSavedResultIdxKey = "savedResultIdx";
inline constexpr int kResultsEmptyLabelTag = 1;

// What both results lists share: a clear table over the whole view, the
// pull-to-refresh control on it (the screen reloads the results when a
// pull fires it), and for an empty list the "no results" label. Any scroll
// stops the screen's automatic paging. Main thread.
class KVTLiveShowResultsListView : public ui::View,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  // Its subviews draw; the page itself draws nothing (no store to make).
  bool hasContentToDraw() const override { return false; }
  const std::shared_ptr<PullRefreshControl>& refreshControl() const { return refreshControl_; }
  const std::shared_ptr<ui::TableView>& resultsTable() const { return resultsTable_; }
  std::shared_ptr<KVTLiveShowTarget> target() const { return target_.lock(); }

  void scrollViewDidScroll(ui::ScrollView&) override;

 protected:
  explicit KVTLiveShowResultsListView(const ui::Rect& frame) : ui::View(frame) {}
  void setUp(bool empty, std::weak_ptr<KVTLiveShowTarget> target);

 private:
  std::shared_ptr<PullRefreshControl> refreshControl_;
  std::shared_ptr<ui::TableView> resultsTable_;
  std::weak_ptr<KVTLiveShowTarget> target_;
};

// The semi-final's qualifiers: a headline row, then a flag and the country
// name per artist.
class KVTLiveShowSemiFinalResultsView : public KVTLiveShowResultsListView {
 public:
  static std::shared_ptr<KVTLiveShowSemiFinalResultsView> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTArtist>> artists,
      std::weak_ptr<KVTLiveShowTarget> target);

  const std::vector<std::shared_ptr<KVTArtist>>& artists() const { return artists_; }

  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;

 protected:
  explicit KVTLiveShowSemiFinalResultsView(const ui::Rect& frame)
      : KVTLiveShowResultsListView(frame) {}
  // The set-up, for the view made by a subclass.
  void setUp(std::vector<std::shared_ptr<KVTArtist>> artists,
             std::weak_ptr<KVTLiveShowTarget> target);

 private:
  std::vector<std::shared_ptr<KVTArtist>> artists_;
};

// The final's scoreboard in the back end's order: a headline row, then
// rank, flag, country and points. A row with recorded votes opens them.
class KVTLiveShowFinalResultsView : public KVTLiveShowResultsListView {
 public:
  static std::shared_ptr<KVTLiveShowFinalResultsView> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> artists,
      std::weak_ptr<KVTLiveShowTarget> target);

  const std::vector<std::shared_ptr<KVTFinalResult>>& artists() const { return artists_; }

  // Shows the row a detail screen was opened from, once.
  virtual void scrollToLastDisplayedRow();
  // Finds the headline's phrases in its text as the list will, so the list
  // built soon after finds them kept (the first search of a run is slow).
  static void findPhrasesAhead();
  // The headline row as the list makes it, its text laid out, for a list
  // made later to take (see takeHeadlineCell).
  static ui::TableViewCellPtr makeHeadlineCell();
  // The list shows `cell` as its headline row the first time it asks for
  // it, if the cell's text is the headline's text then.
  void takeHeadlineCell(ui::TableViewCellPtr cell) { headlineAhead_ = std::move(cell); }
  // Lays out the countries' names as the rows will show them.
  static void layOutRowsAhead(const std::vector<std::string>& countries);

  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

 protected:
  explicit KVTLiveShowFinalResultsView(const ui::Rect& frame)
      : KVTLiveShowResultsListView(frame) {}
  // The set-up, for the view made by a subclass.
  void setUp(std::vector<std::shared_ptr<KVTFinalResult>> artists,
             std::weak_ptr<KVTLiveShowTarget> target);

 private:
  std::vector<std::shared_ptr<KVTFinalResult>> artists_;
  ui::TableViewCellPtr headlineAhead_;
};
