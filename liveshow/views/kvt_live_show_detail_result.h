#pragma once

#include <memory>
#include <optional>

#include "liveshow/model/kvt_act.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The points one country of the scoreboard recorded from the others: a
// headline row naming it, then flag, country and points per vote in the
// back end's order. Main thread.
class KVTLiveShowDetailResultView : public ui::View,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
 public:
  // The table always takes the phone's detail frame, whatever `frame` is.
  static std::shared_ptr<KVTLiveShowDetailResultView> initWithFrame(
      const ui::Rect& frame, std::shared_ptr<KVTFinalResult> result);

  const std::shared_ptr<KVTFinalResult>& result() const { return result_; }
  const std::shared_ptr<ui::TableView>& resultsTable() const { return resultsTable_; }

  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;

 protected:
  explicit KVTLiveShowDetailResultView(const ui::Rect& frame) : ui::View(frame) {}

 private:
  std::shared_ptr<KVTFinalResult> result_;
  std::shared_ptr<ui::TableView> resultsTable_;
};

// The screen the scoreboard pushes for a country's votes.
class KVTLiveShowDetailResultViewController : public KVTBaseContentViewController {
 public:
  static constexpr const char* kClassName = "KVTLiveShowDetailResultViewController";

  const std::shared_ptr<KVTFinalResult>& result() const { return result_; }
  void setResult(std::shared_ptr<KVTFinalResult> result) { result_ = std::move(result); }
  const std::shared_ptr<KVTLiveShowDetailResultView>& resultsView() const { return resultsView_; }

  void viewDidLoad() override;
  bool isKindOfClass(std::string_view name) const override {
    return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
  }

 private:
  std::shared_ptr<KVTFinalResult> result_;
  std::shared_ptr<KVTLiveShowDetailResultView> resultsView_;
};
