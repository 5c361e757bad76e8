/*
 * Tests the live show results views: the final scoreboard, the semifinal list of qualifiers, the
 * list of votes on the detail screen, and the result cell they share. The fixture hangs a
 * navigation controller on a full-screen window, places each view on the root controller's view,
 * and passes a fake target. The fake target counts disabled auto-scrolls and reloads and hands out
 * the fixture's navigation controller. The tests cover frames, row counts and heights, rank and
 * points texts, highlight rules, and selection pushing the detail screen. They also cover the row
 * remembered in the defaults, the no-results label and a reference snapshot.
 */
#include "liveshow/views/kvt_live_show_results_views.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/attributed_label.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "liveshow/views/kvt_live_show_detail_result.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

// The live show screen as the results views see it.
class FakeTarget : public KVTLiveShowTarget {
 public:
  // Counts every call, so a test can check that a scroll stopped the automatic paging.
  void disableAutoScroll() override { ++autoScrollOff; }
  void doLoadResults() override { ++reloads; }
  void vote(KVTIconButton&) override {}
  // Returns the controller set in SetUp, so a selected row pushes its detail screen onto the
  // fixture's navigation stack.
  std::shared_ptr<ui::NavigationController> targetNavigationController() override { return nav; }
  int autoScrollOff = 0;
  int reloads = 0;
  std::shared_ptr<ui::NavigationController> nav;
};

std::string text(const ui::TableViewCellPtr& cell, int tag) {
  auto label = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(tag));
  return label ? label->text() : "<none>";
}

class ResultsViewsTest : public LiveShowViewTest {
 protected:
  void SetUp() override {
    LiveShowViewTest::SetUp();
    target_ = std::make_shared<FakeTarget>();
    root_ = std::make_shared<ui::ViewController>();
    nav_ = KVTNavigationController::initWithRootViewController(root_);
    target_->nav = nav_;
    // The window spans the main screen, and the drain lets the first layout and appearance finish
    // before any test runs.
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    drain();
  }

  static ui::Rect pageFrame() {
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    // The page starts 32 points down and gives up 44 + 64 points of height; for an application
    // frame of 320x460 this is {0, 32, 320, 352}.
    return {0, 32, app.size.width, app.size.height - 44 - 64};
  }
  // Twelve scored results; `votesAt` (index) also has recorded votes.
  static std::vector<std::shared_ptr<KVTFinalResult>> board(int n = 12, int votesAt = 6) {
    // Codes run "XA", "XB", … and points fall by 10 from 200, so index 11 is "XL" with 90; only
    // the votesAt entry gets the two votes XA 12 and XB 1.
    std::vector<std::shared_ptr<KVTFinalResult>> out;
    for (int i = 0; i < n; ++i)
      out.push_back(result("X" + std::string(1, static_cast<char>('A' + i)), 200 - i * 10,
                           i == votesAt ? std::vector{result("XA", 12), result("XB", 1)}
                                        : std::vector<std::shared_ptr<KVTFinalResult>>{}));
    return out;
  }
  std::shared_ptr<KVTLiveShowFinalResultsView> finalView(
      std::vector<std::shared_ptr<KVTFinalResult>> results) {
    // The fake target is passed in, so scrolls and reloads from the view are counted; adding the
    // view to the root view puts it in the window.
    auto view = KVTLiveShowFinalResultsView::initWithFrame(pageFrame(), std::move(results), target_);
    root_->view()->addSubview(view);
    return view;
  }
  std::shared_ptr<KVTFinalResultCell> row(KVTLiveShowFinalResultsView& view, int r) {
    // Asks through the table's data-source method; row 0 is the header, so row r shows result r -
    // 1.
    return std::dynamic_pointer_cast<KVTFinalResultCell>(
        view.cellForRow(*view.resultsTable(), {0, r}));
  }

  std::shared_ptr<FakeTarget> target_;
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(ResultsViewsTest, ResultCellLayoutsPaddingAndHighlight) {
  // Built directly with the default style, so it keeps its rank label, unlike the detail cell
  // below.
  KVTFinalResultCell numbered(ui::TableViewCellStyle::Default, "resultCell");
  ASSERT_TRUE(numbered.number());
  EXPECT_EQ(numbered.number()->frame(), ui::Rect(20, 14, 20, 20));
  EXPECT_EQ(numbered.flagImageView()->frame(), ui::Rect(50, 16, 16, 16));
  EXPECT_EQ(numbered.flagImageView()->tag(), 2);
  EXPECT_EQ(numbered.country()->frame(), ui::Rect(76, 14, 200, 20));
  EXPECT_EQ(numbered.points()->frame(), ui::Rect(210, 14, 100, 20));
  EXPECT_EQ(numbered.backgroundViewPoints()->frame(), ui::Rect(210, 0, 100, 48));
  // A padding of 110 moves the number and country right by exactly 110, while the black background
  // and top separator start 10 past the padding, at 120.
  numbered.adjustLeftPadding(110);
  EXPECT_EQ(numbered.backgroundViewBlack()->frame(), ui::Rect(120, 0, 200, 48));
  EXPECT_EQ(numbered.separatorTop()->frame(), ui::Rect(120, 0, 300, 1));
  EXPECT_EQ(numbered.number()->frame(), ui::Rect(130, 14, 20, 20));
  EXPECT_EQ(numbered.country()->frame(), ui::Rect(186, 14, 200, 20));

  // Without a number, the flag takes the number's place at x 20 and the country starts at 46 and
  // widens from 200 to 230.
  auto detail = KVTFinalResultCell::initWithNoNumberAndStyle(ui::TableViewCellStyle::Default, "x");
  EXPECT_FALSE(detail->number());
  EXPECT_EQ(detail->flagImageView()->frame(), ui::Rect(20, 16, 16, 16));
  EXPECT_EQ(detail->country()->frame(), ui::Rect(46, 14, 230, 20));

  // Only a row that opens details lights up.
  numbered.setHighlighted(true);
  // Until highlighting is allowed, setHighlighted leaves the shade colour in place.
  EXPECT_EQ(numbered.backgroundViewBlack()->backgroundColor(), kvtresults::shadeColor());
  numbered.setAllowHighlight(true);
  numbered.setHighlighted(true);
  EXPECT_EQ(numbered.backgroundViewBlack()->backgroundColor(), kvtresults::highlightColor());
  numbered.setHighlighted(false);
  EXPECT_EQ(numbered.backgroundViewBlack()->backgroundColor(), kvtresults::shadeColor());
}

TEST_F(ResultsViewsTest, ScoreboardRanksPointsAndUnscoredRows) {
  auto results = board();
  // Results 2 to 5 become rows 3 to 6: unscored, one point (singular text), zero points and twelve
  // points.
  results[2]->points = -1;
  results[3]->points = 1;
  results[4]->points = 0;
  results[5]->points = 12;
  auto view = finalView(results);
  EXPECT_EQ(view->frame(), pageFrame());
  EXPECT_EQ(view->resultsTable()->frame(), pageFrame());
  // Twelve results plus the headline row make 13 rows.
  EXPECT_EQ(view->numberOfRows(*view->resultsTable(), 0), 13);
  // The headline row is 134 high and every result row is 48.
  EXPECT_EQ(view->heightForRow(*view->resultsTable(), {0, 0}), 134.0);
  EXPECT_EQ(view->heightForRow(*view->resultsTable(), {0, 5}), 48.0);
  EXPECT_FALSE(view->viewWithTag(kResultsEmptyLabelTag));

  // The unscored row has a blank rank, but ranks keep counting, so row 4 reads "04" rather than
  // "03".
  const std::vector<std::string> ranks = {"01", "02", "", "04", "05", "06",
                                          "07", "08", "09", "10", "11", "12"};
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(row(*view, r)->number()->text(), ranks[r - 1]) << r;
  // A rank shrinks to its narrow slot, to half its size at most; none is
  // left to shrink while drawn.
  for (int r = 1; r <= 12; ++r) {
    auto cell = row(*view, r);
    const auto& number = cell->number();
    // Each rank's font is picked up front, between 8 and 16 points, so the text fits 20 points
    // without the label shrinking it at draw time.
    EXPECT_FALSE(number->adjustsFontSizeToFitWidth()) << r;
    EXPECT_LE(gfx::sizeWithFont(number->text(), number->font()).width, 20) << r;
    EXPECT_GE(number->font().pointSize(), 8) << r;
    EXPECT_LE(number->font().pointSize(), 16) << r;
  }
  // The blank rank needs no shrinking and keeps the full 16 points.
  EXPECT_EQ(row(*view, 3)->number()->font().pointSize(), 16);

  auto unscored = row(*view, 3);
  EXPECT_EQ(unscored->points()->text(), "");
  EXPECT_EQ(unscored->backgroundViewPoints()->backgroundColor(), kvtresults::shadeColor());
  // An unscored row still shows its country name and flag; only its points are blank.
  EXPECT_EQ(unscored->country()->text(), "Land XC");
  EXPECT_TRUE(unscored->flagImageView()->image());

  EXPECT_EQ(row(*view, 4)->points()->text(), lookup("live_results_point_text"));
  EXPECT_EQ(row(*view, 5)->points()->text(), "0 points");
  EXPECT_EQ(row(*view, 6)->points()->text(), "12 points");
  EXPECT_EQ(row(*view, 6)->backgroundViewPoints()->backgroundColor(),
            kvtresults::pointsShadeColor());
  // Twelve points without recorded votes uses the points shade and cannot be highlighted.
  EXPECT_FALSE(row(*view, 6)->allowHighlight());
  // Row 7 has recorded votes.
  EXPECT_EQ(row(*view, 7)->backgroundViewPoints()->backgroundColor(),
            kvtresults::highlightColor());
  EXPECT_TRUE(row(*view, 7)->allowHighlight());

  // Any scroll stops the automatic paging; a pull by the finger reloads.
  view->resultsTable()->setContentOffset({0, 40});
  // Checked as at least one, since a single offset change may notify the target more than once.
  EXPECT_GE(target_->autoScrollOff, 1);
  view->resultsTable()->setContentOffset({0, 0});
  // The action captures a weak pointer, so the refresh control does not own the fake target.
  view->refreshControl()->addTarget(
      target_.get(),
      [weak = std::weak_ptr<FakeTarget>(target_)](ui::Control&, const ui::Event*) {
        if (auto t = weak.lock()) t->doLoadResults();
      },
      ui::kControlEventValueChanged);
  EXPECT_EQ(view->refreshControl()->superview(), view->resultsTable().get());
  // A fling past the threshold without the finger does not reload.
  view->resultsTable()->setContentOffset({0, -130});
  EXPECT_EQ(target_->reloads, 0);
  view->resultsTable()->setContentOffset({0, 0});
  // pullDown drags the table by touch; the value-changed action then reaches doLoadResults once.
  ASSERT_TRUE(pullDown(*window_, *view->resultsTable()));
  EXPECT_EQ(target_->reloads, 1);
  EXPECT_TRUE(view->refreshControl()->isRefreshing());
}

TEST_F(ResultsViewsTest, ScoreboardHeadlineMarksItsPhrases) {
  auto view = finalView(board());
  // Row 0 of the scoreboard is the headline cell, told apart by its reuse identifier.
  auto header = view->cellForRow(*view->resultsTable(), {0, 0});
  EXPECT_EQ(header->reuseIdentifier(), "resultCellDesc");
  std::shared_ptr<AttributedLabel> label;
  // Takes the last attributed label among the content view's direct subviews.
  for (const auto& v : header->contentView()->subviews())
    if (auto l = std::dynamic_pointer_cast<AttributedLabel>(v)) label = l;
  ASSERT_TRUE(label);
  EXPECT_EQ(label->frame(), ui::Rect(20, 23, 280, 100));
  const auto& s = *label->attributedText();
  EXPECT_EQ(s.string(), lookup("live_results_fin_headline_text"));
  // The bold phrase opens the text; the highlight phrase sits further on.
  auto bold = gfx::fontAttribute(s.attributesAt(0));
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->fontName(), "HelveticaNeue-Bold");
  const std::string highlight = lookup("live_results_fin_highlight_headline_text");
  // The highlight phrase is found by text search, and its first character is where the colour and
  // medium font are checked.
  const auto at = static_cast<std::int64_t>(s.string().find(highlight));
  EXPECT_EQ(gfx::colorAttribute(s.attributesAt(at), gfx::kForegroundColorAttributeName),
            kvtresults::headlineHighlightColor());
  EXPECT_EQ(gfx::fontAttribute(s.attributesAt(at))->fontName(), "HelveticaNeue-Medium");
}

TEST_F(ResultsViewsTest, AHeadlineMadeAheadServesOnceWhileItsTextIsTheHeadlines) {
  auto textOf = [](const ui::TableViewCellPtr& cell) {
    for (const auto& v : cell->contentView()->subviews())
      if (auto l = std::dynamic_pointer_cast<AttributedLabel>(v)) return l->text();
    return std::string("-");
  };
  // A headline cell can be made before any scoreboard exists.
  auto ahead = KVTLiveShowFinalResultsView::makeHeadlineCell();
  ASSERT_EQ(textOf(ahead), lookup("live_results_fin_headline_text"));
  auto view = finalView(board());
  // The first request for row 0 returns the handed-over cell itself.
  view->takeHeadlineCell(ahead);
  EXPECT_EQ(view->cellForRow(*view->resultsTable(), {0, 0}), ahead);
  // Asked again, the list makes its own.
  auto again = view->cellForRow(*view->resultsTable(), {0, 0});
  EXPECT_NE(again, ahead);
  EXPECT_EQ(textOf(again), lookup("live_results_fin_headline_text"));

  // Made for another text (the language changed since): not shown.
  auto stale = KVTLiveShowFinalResultsView::makeHeadlineCell();
  for (const auto& v : stale->contentView()->subviews())
    if (auto l = std::dynamic_pointer_cast<AttributedLabel>(v)) l->setText("Old headline");
  auto other = finalView(board());
  other->takeHeadlineCell(stale);
  auto shown = other->cellForRow(*other->resultsTable(), {0, 0});
  EXPECT_NE(shown, stale);
  EXPECT_EQ(textOf(shown), lookup("live_results_fin_headline_text"));
}

TEST_F(ResultsViewsTest, OnlyRowsWithVotesOpenTheDetailScreen) {
  auto view = finalView(board());
  // -1 is stored first, so any write made by a selection shows up.
  defaults().setInteger(kSavedResultIdxKey, -1);
  // The headline row and row 3 (results[2], which has no votes) must neither store an index nor
  // push a screen.
  view->didSelectRow(*view->resultsTable(), {0, 0});
  view->didSelectRow(*view->resultsTable(), {0, 3});
  drain();
  EXPECT_EQ(defaults().integerForKey(kSavedResultIdxKey), -1);
  EXPECT_EQ(nav_->viewControllers().size(), 1u);

  // Row 7 shows results[6], the one with votes: its row index is stored and a detail screen for
  // artists()[6] is pushed.
  view->didSelectRow(*view->resultsTable(), {0, 7});
  drain();
  EXPECT_EQ(defaults().integerForKey(kSavedResultIdxKey), 7);
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  auto detail =
      std::dynamic_pointer_cast<KVTLiveShowDetailResultViewController>(nav_->viewControllers()[1]);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->result(), view->artists()[6]);
  // Asking for the view loads it, so the results view exists.
  detail->view();
  ASSERT_TRUE(detail->resultsView());
  EXPECT_EQ(detail->title(), lookup("live_liveshow_results_detail_title"));
}

TEST_F(ResultsViewsTest, RememberedRowIsShownOnceAndForgottenWhenGone) {
  // An absent key reads as the header row.
  auto first = finalView(board());
  // With no stored row nothing scrolls, and the key still reads -1.
  first->scrollToLastDisplayedRow();
  EXPECT_EQ(defaults().integerForKey(kSavedResultIdxKey), -1);

  // 12 is the last row (headline plus twelve results); the layout gives the table its content size
  // before the scroll.
  defaults().setInteger(kSavedResultIdxKey, 12);
  auto next = finalView(board());
  next->resultsTable()->layoutIfNeeded();
  next->scrollToLastDisplayedRow();
  EXPECT_GT(next->resultsTable()->contentOffset().y, 0);
  // Once shown, the row is forgotten, so the next view stays at the top.
  EXPECT_EQ(defaults().integerForKey(kSavedResultIdxKey), -1);
  auto after = finalView(board());
  after->scrollToLastDisplayedRow();
  EXPECT_EQ(after->resultsTable()->contentOffset().y, 0);

  // Beyond the end of a shorter board: no scroll, and forgotten.
  defaults().setInteger(kSavedResultIdxKey, 12);
  // Three results give rows 0 to 3, so row 12 lies past the end.
  auto shorter = finalView(board(3));
  shorter->scrollToLastDisplayedRow();
  EXPECT_EQ(shorter->resultsTable()->contentOffset().y, 0);
  EXPECT_EQ(defaults().integerForKey(kSavedResultIdxKey), -1);
}

TEST_F(ResultsViewsTest, EmptyListsShowTheNoResultsLabel) {
  // The no-results label is 300x150 and centred on the application frame less 44 points; for
  // 320x460 it lies at (10, 58).
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  auto fin = finalView({});
  auto semi = KVTLiveShowSemiFinalResultsView::initWithFrame(pageFrame(), {}, target_);
  // Both list types use the same tag, text and frame for the empty label.
  for (ui::View* v : {static_cast<ui::View*>(fin.get()), static_cast<ui::View*>(semi.get())}) {
    auto label = std::dynamic_pointer_cast<ui::Label>(v->viewWithTag(kResultsEmptyLabelTag));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), lookup("live_results_no_items_text"));
    EXPECT_EQ(label->frame(), ui::Rect(app.size.width / 2 - 150,
                                       (app.size.height - 44) / 2 - 150, 300, 150));
  }
  EXPECT_EQ(fin->numberOfRows(*fin->resultsTable(), 0), 0);
  EXPECT_EQ(semi->numberOfRows(*semi->resultsTable(), 0), 0);
}

TEST_F(ResultsViewsTest, SemiFinalListsTheQualifiers) {
  // Each artist is made in the default context with a country code and one info record under the
  // "default" locale that holds the country name.
  std::vector<std::shared_ptr<KVTArtist>> artists;
  for (const char* code : {"XA", "XB"}) {
    auto artist = std::dynamic_pointer_cast<KVTArtist>(
        ST_createInContext(KVTArtist::kEntityName, ST_defaultContext()));
    ASSERT_TRUE(artist);
    artist->setValue("countryCode", base::Value(code));
    auto info = ST_createInContext(KVTArtistInfo::kEntityName, ST_defaultContext());
    info->setValue("locale", base::Value("default"));
    info->setValue("countryName", base::Value(std::string("Land ") + code));
    artist->addObject("infos", info);
    artists.push_back(artist);
  }
  auto view = KVTLiveShowSemiFinalResultsView::initWithFrame(pageFrame(), artists, target_);
  auto& table = *view->resultsTable();
  // Two qualifiers plus the headline row.
  EXPECT_EQ(view->numberOfRows(table, 0), 3);
  // The semifinal headline is 66 high, unlike the scoreboard's 134; qualifier rows stay at 48.
  EXPECT_EQ(view->heightForRow(table, {0, 0}), 66.0);
  EXPECT_EQ(view->heightForRow(table, {0, 1}), 48.0);
  EXPECT_EQ(view->cellForRow(table, {0, 0})->reuseIdentifier(), "resultCellDesc");
  auto cell = view->cellForRow(table, {0, 2});
  EXPECT_EQ(cell->reuseIdentifier(), "resultCell");
  // Row 2 shows the second artist, with the country label under tag 3 and the flag under tag 2.
  EXPECT_EQ(text(cell, 3), "Land XB");
  auto flag = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(2));
  ASSERT_TRUE(flag);
  EXPECT_TRUE(flag->image());
  EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
}

TEST_F(ResultsViewsTest, DetailListsTheVotesUnderANamedHeadline) {
  // A result without votes yields no rows at all, not even a headline.
  auto none = KVTLiveShowDetailResultView::initWithFrame({0, 0, 10, 10}, result("XA", 5));
  EXPECT_EQ(none->numberOfRows(*none->resultsTable(), 0), 0);

  auto view = KVTLiveShowDetailResultView::initWithFrame(
      {0, 0, 10, 10}, result("XC", 13, {result("XA", 12), result("XB", 1)}));
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  auto& table = *view->resultsTable();
  // The table ignores the 10x10 frame given: it is 320 wide and as tall as the application frame
  // less 44.
  EXPECT_EQ(table.frame(), ui::Rect(0, 0, 320, h - 44));
  // Two votes plus the headline row.
  EXPECT_EQ(view->numberOfRows(table, 0), 3);
  EXPECT_EQ(view->heightForRow(table, {0, 0}), 48.0);
  auto header = view->cellForRow(table, {0, 0});
  // The header's label is the last subview of its content view.
  auto label = std::dynamic_pointer_cast<ui::Label>(header->contentView()->subviews().back());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Points received by Land XC:");
  auto first = std::dynamic_pointer_cast<KVTFinalResultCell>(view->cellForRow(table, {0, 1}));
  ASSERT_TRUE(first);
  // Vote rows use the cell without a rank.
  EXPECT_FALSE(first->number());
  EXPECT_EQ(first->country()->text(), "Land XA");
  EXPECT_EQ(first->points()->text(), "12 points");
  // Here even twelve points use the plain shade, unlike the scoreboard's points shade.
  EXPECT_EQ(first->backgroundViewPoints()->backgroundColor(), kvtresults::shadeColor());
  auto second = std::dynamic_pointer_cast<KVTFinalResultCell>(view->cellForRow(table, {0, 2}));
  // A single point takes the singular text.
  EXPECT_EQ(second->points()->text(), lookup("live_results_point_text"));
}

// Renders the scoreboard on the page and compares it with the reference
// picture (rewritten when KVT_UPDATE_REFERENCES is set).
TEST_F(ResultsViewsTest, ScoreboardSnapshot) {
  auto results = board();
  // The unscored entry puts a blank row into the picture.
  results[2]->points = -1;
  // The live show's dark backdrop, as on the screen.
  root_->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
  auto view = finalView(results);
  // Laid out first, so the picture shows the final frames.
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "final_results_phone.png");
}

}  // namespace
}  // namespace liveshowtest
