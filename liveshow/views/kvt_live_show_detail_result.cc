/*
 * Shows one final result's breakdown as a plain table: row 0 is a headline naming the result, and
 * each later row shows one entry of its votes list in a no-number result cell. The view serves as
 * its own data source and delegate, reading result_ on every call. The controller builds the view
 * in viewDidLoad from the result given to it through setResult beforehand.
 */
#include "liveshow/views/kvt_live_show_detail_result.h"

#include "liveshow/live_show_support.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"

namespace {

using live_show_support::kDescCellId;
using live_show_support::kResultCellId;

// Both the table and the controller's results view take this height less 44.
double screenHeight() { return ui::Screen::mainScreen().applicationFrame().size.height; }

}  // namespace

std::shared_ptr<KVTLiveShowDetailResultView> KVTLiveShowDetailResultView::initWithFrame(
    const ui::Rect& frame, std::shared_ptr<KVTFinalResult> result) {
  std::shared_ptr<KVTLiveShowDetailResultView> view(new KVTLiveShowDetailResultView(frame));
  view->result_ = std::move(result);
  auto& table = view->resultsTable_;
  // The table is always 320 wide, whatever frame was passed in.
  table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, screenHeight() - 44),
                                          ui::TableViewStyle::Plain);
  table->setBackgroundColor(ui::Color::clearColor());
  table->setBackgroundView(nullptr);
  table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // Data source and delegate are the view itself, cast from the shared pointer being returned.
  table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(view));
  table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(view));
  // Leaves 10 points of inset below the last row.
  table->setContentInset({0, 0, 10, 0});
  view->addSubview(table);
  // The analytics view is sent once, when the view is created.
  KVTSendView("detailedResults");
  return view;
}

int KVTLiveShowDetailResultView::numberOfRows(ui::TableView&, int) {
  // No result or no votes gives no rows at all, not even the headline; otherwise one row per vote
  // plus the headline, so three votes give 4 rows.
  if (!result_ || result_->votes.empty()) return 0;
  return static_cast<int>(result_->votes.size()) + 1;
}

std::optional<double> KVTLiveShowDetailResultView::heightForRow(ui::TableView&, ui::IndexPath) {
  // Every row, headline included, is 48 high.
  return 48.0;
}

ui::TableViewCellPtr KVTLiveShowDetailResultView::cellForRow(ui::TableView& table,
                                                             ui::IndexPath ip) {
  const std::string locale = base::Locale::current().identifier();
  if (ip.row == 0) {
    // The headline cell is built fresh each time rather than dequeued.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kDescCellId);
    auto clear = std::make_shared<ui::View>();
    clear->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(clear);
    cell->setBackgroundColor(ui::Color::clearColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 15, 280, 20));
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clearColor());
    label->setNumberOfLines(3);
    label->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
    // The table's text is a format from outside: the safe formatter only.
    label->setText(base::format(screen_kit::localizedText("live_results_fin_detail_headline_text"),
                                result_ ? result_->localizedName(locale).value_or("") : ""));
    cell->contentView()->addSubview(label);
    return cell;
  }
  // Result cells are reused under kResultCellId; a dequeued cell of another class fails the cast
  // and a new one is built.
  auto cell = std::dynamic_pointer_cast<KVTFinalResultCell>(table.dequeueReusableCell(kResultCellId));
  if (!cell) {
    cell = KVTFinalResultCell::initWithNoNumberAndStyle(ui::TableViewCellStyle::Default,
                                                        kResultCellId);
    // Set only when the cell is created, giving the points band the name band's darker shade.
    cell->backgroundViewPoints()->setBackgroundColor(kvtresults::shadeColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  }
  // Row 1 shows vote 0.
  const std::size_t index = static_cast<std::size_t>(ip.row - 1);
  // An out-of-range index or a null vote returns the cell without filling it.
  if (!result_ || index >= result_->votes.size() || !result_->votes[index]) return cell;
  const KVTFinalResult& vote = *result_->votes[index];
  cell->setFlagImageForCountryCode(vote.countryCode);
  cell->country()->setText(vote.localizedName(locale).value_or(""));
  // One point takes the singular text, any other count the plural format.
  cell->points()->setText(kvtresults::pointsText(vote.points));
  return cell;
}

void KVTLiveShowDetailResultViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setCustomBackButton();
  setTitle(screen_kit::localizedText("live_liveshow_results_detail_title"));
  resultsView_ =
      KVTLiveShowDetailResultView::initWithFrame({0, 0, 320, screenHeight() - 44}, result_);
  view()->addSubview(resultsView_);
}
