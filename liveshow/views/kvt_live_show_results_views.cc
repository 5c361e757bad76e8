/*
 * Builds the live show's two results lists, the semi-final's qualifiers and the final's
 * scoreboard: tables whose row 0 is a headline and whose rows 1..n show the entry at index row −
 * 1. The shared base setUp makes the clear table, sets this view as its data source and delegate,
 * adds the pull-refresh control and, for an empty list, a centred "no results" label, then reports
 * the screen view. Each subclass stores its entries before calling the base setUp, so the
 * emptiness check and the row counts see them. The final list can take a headline cell made ahead.
 * It also saves the selected row in user defaults so scrollToLastDisplayedRow can bring that row
 * back once.
 */
#include "liveshow/views/kvt_live_show_results_views.h"

#include "foundation/widgets/attributed_label.h"
#include "liveshow/live_show_support.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "liveshow/views/kvt_live_show_detail_result.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

using live_show_support::kDescCellId;
using live_show_support::kResultCellId;

// The shell's medium font at the given size; the final's headline uses it at 12.
ui::Font medium(double size) { return screen_kit::font(screen_kit::kFontMedium, size); }

// A cell whose background, background view and selection are all clear or none, so the rows show
// only the shades they add over the clear table.
ui::TableViewCellPtr clearCell(const std::string& id) {
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, id);
  auto clear = std::make_shared<ui::View>();
  clear->setBackgroundColor(ui::Color::clearColor());
  cell->setBackgroundView(clear);
  cell->setBackgroundColor(ui::Color::clearColor());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return cell;
}

// No rows at all, not even the headline, for an empty list; otherwise the headline plus one row
// per entry. For example, 5 artists give 6 rows.
int rowsFor(std::size_t count) { return count == 0 ? 0 : static_cast<int>(count) + 1; }

}  // namespace

// --- Both lists ---

void KVTLiveShowResultsListView::setUp(bool empty, std::weak_ptr<KVTLiveShowTarget> target) {
  resultsTable_ = std::make_shared<ui::TableView>(frame(), ui::TableViewStyle::Plain);
  resultsTable_->setBackgroundColor(ui::Color::clearColor());
  resultsTable_->setBackgroundView(nullptr);
  resultsTable_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // The table's data source and delegate are this view itself. Each initWithFrame puts the view in
  // a shared_ptr before calling setUp, so this cast has an owner to share.
  auto me = std::dynamic_pointer_cast<KVTLiveShowResultsListView>(shared());
  resultsTable_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
  resultsTable_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
  // A 10-point bottom inset lets the last row scroll clear of the bottom edge.
  resultsTable_->setContentInset({0, 0, 10, 0});

  // The refresh control is a subview of the table, so it scrolls with the rows.
  refreshControl_ = std::make_shared<PullRefreshControl>();
  resultsTable_->addSubview(refreshControl_);
  target_ = std::move(target);
  addSubview(resultsTable_);

  // Centres a 300×150 label on the application frame, less 44 points of height; on a 320×480 frame
  // it lands at x 10, y 68. The tag lets the label be found later.
  if (empty) {
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    const double w = app.size.width, h = app.size.height;
    auto label = screen_kit::makeLabel({w / 2 - 150, (h - 44) / 2 - 150, 300, 150}, {.size = 16});
    label->setNumberOfLines(3);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setTag(kResultsEmptyLabelTag);
    label->setText(screen_kit::localizedText("live_results_no_items_text"));
    addSubview(label);
  }
  // Sent on every setUp, for both lists, whether empty or not.
  KVTSendView("liveShowResults");
}

// Forwards the scroll to the refresh control only while it sits in the scrolled view. Any scroll
// then stops the target's automatic paging, if the target still exists.
void KVTLiveShowResultsListView::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (refreshControl_ && refreshControl_->superview() == &scrollView)
    refreshControl_->scrollViewDidScroll(scrollView);
  if (auto t = target_.lock()) t->disableAutoScroll();
}

// --- Semi-final ---

std::shared_ptr<KVTLiveShowSemiFinalResultsView> KVTLiveShowSemiFinalResultsView::initWithFrame(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTArtist>> artists,
    std::weak_ptr<KVTLiveShowTarget> target) {
  // The constructor is protected, so the view is made with new and wrapped before setUp runs.
  std::shared_ptr<KVTLiveShowSemiFinalResultsView> view(new KVTLiveShowSemiFinalResultsView(frame));
  view->setUp(std::move(artists), std::move(target));
  return view;
}

void KVTLiveShowSemiFinalResultsView::setUp(std::vector<std::shared_ptr<KVTArtist>> artists,
                                            std::weak_ptr<KVTLiveShowTarget> target) {
  // The artists are stored first, so the base setUp's empty flag and the row count agree.
  artists_ = std::move(artists);
  KVTLiveShowResultsListView::setUp(artists_.empty(), std::move(target));
}

int KVTLiveShowSemiFinalResultsView::numberOfRows(ui::TableView&, int) {
  return rowsFor(artists_.size());
}

std::optional<double> KVTLiveShowSemiFinalResultsView::heightForRow(ui::TableView&,
                                                                    ui::IndexPath ip) {
  // The headline row is 66 points tall; each artist row is 48.
  return ip.row == 0 ? 66.0 : 48.0;
}

ui::TableViewCellPtr KVTLiveShowSemiFinalResultsView::cellForRow(ui::TableView& table,
                                                                 ui::IndexPath ip) {
  // The headline cell is built fresh on each request and is never dequeued.
  if (ip.row == 0) {
    auto cell = clearCell(kDescCellId);
    auto label = screen_kit::makeLabel({20, 23, 280, 40}, {.size = 12});
    label->setNumberOfLines(3);
    label->setText(screen_kit::localizedText("live_results_semi_headline_text"));
    cell->contentView()->addSubview(label);
    return cell;
  }
  // Artist cells are reused: their subviews are built once and found again through tags 2 (flag)
  // and 3 (name).
  auto cell = table.dequeueReusableCell(kResultCellId);
  if (!cell) {
    cell = clearCell(kResultCellId);
    // A full-row shade with a 1-point separator line across its top.
    auto shade = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 48));
    shade->setBackgroundColor(kvtresults::shadeColor());
    auto separator = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 1));
    separator->setBackgroundColor(kvtresults::separatorColor());
    auto flag = std::make_shared<ui::ImageView>(ui::Rect(20, 16, 16, 16));
    flag->setTag(2);
    auto name = screen_kit::makeLabel({46, 14, 250, 20}, {.size = 12});
    name->setTag(3);
    for (const ui::ViewPtr& v : {shade, separator, ui::ViewPtr(flag), ui::ViewPtr(name)})
      cell->contentView()->addSubview(v);
  }
  // Row 1 maps to artist 0. A row past the list, or a null entry, returns the cell without filling
  // it.
  const std::size_t index = static_cast<std::size_t>(ip.row - 1);
  if (index >= artists_.size() || !artists_[index]) return cell;
  const auto& artist = artists_[index];
  // The dynamic casts guard against a tag that finds a view of another type.
  if (auto flag = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(2)))
    flag->setImage(gfx::Image::named(kvtresults::flagImageName(artist->countryCode()),
                                     ui::Screen::mainScreen().scale()));
  if (auto name = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(3))) {
    // Shows the country name from the artist's info for the current locale, or nothing when there
    // is no such info.
    auto info = artist->artistInfoForLocale(base::Locale::current().identifier());
    name->setText(info ? info->countryName() : std::string());
  }
  return cell;
}

// --- Final ---

std::shared_ptr<KVTLiveShowFinalResultsView> KVTLiveShowFinalResultsView::initWithFrame(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTFinalResult>> artists,
    std::weak_ptr<KVTLiveShowTarget> target) {
  // Same construction order as the semi-final list.
  std::shared_ptr<KVTLiveShowFinalResultsView> view(new KVTLiveShowFinalResultsView(frame));
  view->setUp(std::move(artists), std::move(target));
  return view;
}

void KVTLiveShowFinalResultsView::setUp(std::vector<std::shared_ptr<KVTFinalResult>> artists,
                                        std::weak_ptr<KVTLiveShowTarget> target) {
  artists_ = std::move(artists);
  KVTLiveShowResultsListView::setUp(artists_.empty(), std::move(target));
}

int KVTLiveShowFinalResultsView::numberOfRows(ui::TableView&, int) {
  return rowsFor(artists_.size());
}

std::optional<double> KVTLiveShowFinalResultsView::heightForRow(ui::TableView&, ui::IndexPath ip) {
  // The taller 134-point headline holds up to six lines; the result rows are 48.
  return ip.row == 0 ? 134.0 : 48.0;
}

namespace {

// The first case-insensitive occurrence of `phrase` in `text`, if any.
std::optional<gfx::Range> occurrence(const std::string& text, const std::string& phrase) {
  // Converts the support library's range to a gfx::Range, or to nullopt when the phrase is not
  // found.
  const base::Range r = live_show_support::phraseIn(text, phrase);
  if (!r.found()) return std::nullopt;
  return gfx::Range{static_cast<std::int64_t>(r.location), static_cast<std::int64_t>(r.length)};
}

}  // namespace

// The results are dropped; the searches run on the same three localized strings that
// makeHeadlineCell uses.
void KVTLiveShowFinalResultsView::findPhrasesAhead() {
  const std::string text = screen_kit::localizedText("live_results_fin_headline_text");
  occurrence(text, screen_kit::localizedText("live_results_fin_bold_headline_text"));
  occurrence(text, screen_kit::localizedText("live_results_fin_highlight_headline_text"));
}

namespace {

// The headline's label in its cell, if the cell is a headline row.
AttributedLabel* headlineLabel(const ui::TableViewCell& cell) {
  // The first AttributedLabel among the content view's direct subviews; makeHeadlineCell adds
  // exactly one.
  for (const auto& v : cell.contentView()->subviews())
    if (auto* label = dynamic_cast<AttributedLabel*>(v.get())) return label;
  return nullptr;
}

}  // namespace

ui::TableViewCellPtr KVTLiveShowFinalResultsView::makeHeadlineCell() {
  auto cell = clearCell(kDescCellId);
  auto label = std::make_shared<AttributedLabel>(gfx::Rect(20, 23, 280, 100));
  label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  label->setBackgroundColor(ui::Color::clearColor());
  label->setNumberOfLines(6);
  label->setTextColor(ui::Color::whiteColor());
  label->setFont(medium(12));
  const std::string text = screen_kit::localizedText("live_results_fin_headline_text");
  const std::string bold = screen_kit::localizedText("live_results_fin_bold_headline_text");
  const std::string highlight =
      screen_kit::localizedText("live_results_fin_highlight_headline_text");
  // The bold phrase gets the bold 12-point font and the highlight phrase gets the highlight
  // colour, each over its first occurrence only. A phrase missing from the text leaves the
  // headline unstyled there.
  label->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      text, [&](gfx::AttributedString& s) {
        if (auto r = occurrence(text, bold))
          s.addAttribute(
              gfx::kFontAttributeName,
              screen_kit::font(screen_kit::kFontBold, 12, screen_kit::FontFallback::boldSystem),
              *r);
        if (auto r = occurrence(text, highlight))
          s.addAttribute(gfx::kForegroundColorAttributeName, kvtresults::headlineHighlightColor(),
                         *r);
        return s;
      });
  cell->contentView()->addSubview(label);
  return cell;
}

void KVTLiveShowFinalResultsView::layOutRowsAhead(const std::vector<std::string>& countries) {
  // A single scratch cell, never shown, whose country label is filled and laid out for each name
  // in turn.
  KVTFinalResultCell scratch(ui::TableViewCellStyle::Default, kResultCellId);
  for (const std::string& name : countries) {
    scratch.country()->setText(name);
    live_show_support::layOutTexts(*scratch.country());
  }
}

ui::TableViewCellPtr KVTLiveShowFinalResultsView::cellForRow(ui::TableView& table,
                                                             ui::IndexPath ip) {
  if (ip.row == 0) {
    // One taken ahead serves while its text is still the headline's.
    if (auto ahead = std::move(headlineAhead_)) {
      const AttributedLabel* label = headlineLabel(*ahead);
      if (label && label->text() == screen_kit::localizedText("live_results_fin_headline_text"))
        return ahead;
    }
    return makeHeadlineCell();
  }
  // A dequeued cell of another type casts to null and is replaced by a new result cell.
  auto cell = std::dynamic_pointer_cast<KVTFinalResultCell>(table.dequeueReusableCell(kResultCellId));
  if (!cell) cell = std::make_shared<KVTFinalResultCell>(ui::TableViewCellStyle::Default, kResultCellId);
  const std::size_t index = static_cast<std::size_t>(ip.row - 1);
  if (index >= artists_.size() || !artists_[index]) return cell;
  const KVTFinalResult& result = *artists_[index];

  // Points of −1 mark an unscored entry: no rank, the plain shade and empty points. The rank comes
  // from the row number, so the list's order is the ranking (row 1 is rank 1).
  const bool scored = result.points != -1;
  cell->setNumberText(!scored ? std::string() : KVTFinalResultCell::rankText(ip.row));
  cell->setFlagImageForCountryCode(result.countryCode);
  cell->country()->setText(result.localizedName(base::Locale::current().identifier()).value_or(""));
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  cell->setAllowHighlight(false);
  if (!scored) {
    cell->backgroundViewPoints()->setBackgroundColor(kvtresults::shadeColor());
    cell->points()->setText(std::string());
  } else {
    cell->backgroundViewPoints()->setBackgroundColor(kvtresults::pointsShadeColor());
    cell->points()->setText(kvtresults::pointsText(result.points));
  }
  // An entry with votes takes the highlight colour over either shade and allows highlighting,
  // scored or not; these are the rows that didSelectRow opens.
  if (!result.votes.empty()) {
    cell->backgroundViewPoints()->setBackgroundColor(kvtresults::highlightColor());
    cell->setAllowHighlight(true);
  }
  return cell;
}

void KVTLiveShowFinalResultsView::didSelectRow(ui::TableView&, ui::IndexPath ip) {
  // The headline row and entries without votes do nothing when selected.
  if (ip.row < 1) return;
  const std::size_t index = static_cast<std::size_t>(ip.row - 1);
  if (index >= artists_.size() || !artists_[index] || artists_[index]->votes.empty()) return;
  // The row is saved rather than the index, so scrollToLastDisplayedRow can scroll straight to it.
  base::UserDefaults::standardUserDefaults()->setInteger(kSavedResultIdxKey, ip.row);
  auto detail = std::make_shared<KVTLiveShowDetailResultViewController>();
  detail->setResult(artists_[index]);
  // The detail is pushed only when the target and its navigation controller both exist. The event
  // below is sent either way, with the entry's index.
  if (auto t = target())
    if (auto nav = t->targetNavigationController()) nav->pushViewController(detail, true);
  KVTSendEvent("uiAction", "cellSelection", std::string("live_result_detail_selection"),
               base::Value(static_cast<std::int64_t>(ip.row - 1)));
}

void KVTLiveShowFinalResultsView::scrollToLastDisplayedRow() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  const std::int64_t row = defaults->integerForKey(kSavedResultIdxKey);
  // −1 means no row is saved.
  if (row == -1) return;
  // A saved row outside the current row count is not scrolled to, but it is still cleared below.
  // Either way the scroll happens at most once per selection, to the middle, without animation.
  if (row >= 0 && row < rowsFor(artists_.size()))
    resultsTable()->scrollToRow({0, static_cast<int>(row)}, ui::TableViewScrollPosition::Middle,
                                false);
  defaults->setInteger(kSavedResultIdxKey, -1);
}
