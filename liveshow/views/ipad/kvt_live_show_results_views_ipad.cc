/*
 * Adjusts the phone's semi-final and final result cells for the tablet after the base class builds
 * them, and shows a tapped final result beside the scoreboard. The parts that the base cell adds
 * are reached by their order of addition through KVTAddedCellParts, so this layout depends on that
 * order. In the final list, row 0 is a header and row n shows artists()[n - 1].
 */
#include "liveshow/views/ipad/kvt_live_show_results_views_ipad.h"

#include "liveshow/views/ipad/kvt_cell_parts.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"

namespace {

// Read on every call, so the widths below follow the current application frame.
ui::Size appSize() { return ui::Screen::mainScreen().applicationFrame().size; }

}  // namespace

// --- Semi-final ---

std::shared_ptr<KVTLiveShowSemiFinalResultsViewiPad>
KVTLiveShowSemiFinalResultsViewiPad::initWithFrame(const ui::Rect& frame,
                                                   std::vector<std::shared_ptr<KVTArtist>> artists,
                                                   std::weak_ptr<KVTLiveShowTarget> target) {
  std::shared_ptr<KVTLiveShowSemiFinalResultsViewiPad> view(
      new KVTLiveShowSemiFinalResultsViewiPad(frame));
  view->setUp(std::move(artists), std::move(target));
  return view;
}

ui::TableViewCellPtr KVTLiveShowSemiFinalResultsViewiPad::cellForRow(ui::TableView& table,
                                                                     ui::IndexPath ip) {
  auto cell = KVTLiveShowSemiFinalResultsView::cellForRow(table, ip);
  const auto parts = KVTAddedCellParts(*cell);
  const double w = appSize().width;
  if (ip.row == 0) {
    // The header's first added part is shifted 50 points right, narrowed to the remaining width
    // and limited to one line, but only if it is a label.
    if (auto label = parts.empty() ? nullptr : std::dynamic_pointer_cast<ui::Label>(parts[0])) {
      ui::Rect f = label->frame();
      label->setFrame({f.origin.x + 50, f.origin.y, w - 50, f.size.height});
      label->setNumberOfLines(1);
    }
    return cell;
  }
  // Absolute places, so that a reused row does not move further.
  if (parts.size() >= 2) {
    // The first two added parts get 50-point margins on both sides; the second is a 1-point line
    // along the top of the row.
    parts[0]->setFrame({50, 0, w - 100, 48});
    parts[1]->setFrame({50, 0, w - 100, 1});
  }
  // The views tagged 2 and 3 are placed only when the base cell contains them.
  if (auto flag = cell->contentView()->viewWithTag(2)) flag->setFrame({60, 16, 16, 16});
  if (auto name = cell->contentView()->viewWithTag(3)) name->setFrame({86, 14, 250, 20});
  return cell;
}

// --- Final ---

std::shared_ptr<KVTLiveShowFinalResultsViewiPad> KVTLiveShowFinalResultsViewiPad::initWithFrame(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> artists,
    std::weak_ptr<KVTLiveShowTarget> target) {
  std::shared_ptr<KVTLiveShowFinalResultsViewiPad> view(new KVTLiveShowFinalResultsViewiPad(frame));
  view->setUp(std::move(artists), std::move(target));
  return view;
}

ui::TableViewCellPtr KVTLiveShowFinalResultsViewiPad::cellForRow(ui::TableView& table,
                                                                 ui::IndexPath ip) {
  auto cell = KVTLiveShowFinalResultsView::cellForRow(table, ip);
  if (ip.row == 0) {
    const auto parts = KVTAddedCellParts(*cell);
    // The header's first added part gets a fixed box regardless of screen width.
    if (!parts.empty()) parts[0]->setFrame({60, 23, 280, 100});
    return cell;
  }
  // Only rows that are KVTFinalResultCell get the 40-point left padding; other cells are returned
  // as the base made them.
  if (auto row = std::dynamic_pointer_cast<KVTFinalResultCell>(cell)) row->adjustLeftPadding(40);
  return cell;
}

void KVTLiveShowFinalResultsViewiPad::didSelectRow(ui::TableView&, ui::IndexPath ip) {
  // Row 0 is the header and has no result. Row 3, for example, selects artists()[2]; an index past
  // the end or a null entry is ignored.
  if (ip.row < 1) return;
  const std::size_t index = static_cast<std::size_t>(ip.row - 1);
  if (index >= artists().size() || !artists()[index]) return;
  // Removes the previous detail list, so only one is shown at a time.
  if (detailsView_) detailsView_->removeFromSuperview();
  const ui::Size app = appSize();
  // A 300-point column placed 60 points from the right edge. For an app width of 1024 it starts at
  // x 664.
  detailsView_ = KVTLiveShowDetailResultView::initWithFrame(
      {app.width - 360, 118, 300, app.height - 4}, artists()[index]);
  addSubview(detailsView_);
}
