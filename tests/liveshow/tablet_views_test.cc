// The live show's page views on the tablet: voting table with per-row
// instructions, results lists with the detail list beside the scoreboard,
// and the two-column artist and act pages.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/widgets/attributed_label.h"
#include "liveshow/views/ipad/kvt_cell_parts.h"
#include "liveshow/views/ipad/kvt_live_show_pages_ipad.h"
#include "liveshow/views/ipad/kvt_live_show_results_views_ipad.h"
#include "liveshow/views/ipad/kvt_live_show_voting_table_view_ipad.h"
#include "liveshow/views/kvt_final_result_cell.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

class PadTarget : public KVTLiveShowTarget {
 public:
  void disableAutoScroll() override { ++autoScrollOff; }
  void doLoadResults() override {}
  void vote(KVTIconButton&) override {}
  std::shared_ptr<ui::NavigationController> targetNavigationController() override { return nav; }
  int autoScrollOff = 0;
  std::shared_ptr<ui::NavigationController> nav;
};

// Height the text needs when word-wrapped at the given width, rounded up with ceil. An empty text
// gives 0 and an unknown font falls back to the system font of that size. The tests compare view
// frames with these values exactly.
double measure(const std::string& text, const char* font, double size, double width) {
  if (text.empty()) return 0;
  return std::ceil(
      gfx::sizeWithFont(text, ui::Font::named(font, size).value_or(ui::Font::systemFont(size)),
                        gfx::Size(width, 1e9), gfx::LineBreakMode::WordWrap)
          .height);
}

// Legal text long enough to wrap to more height than the instruction text at width 240, which the
// first voting test asserts.
const char* kLegal =
    "Each text message costs 0.50 and each call 0.40 from a landline; mobile prices may be "
    "higher. You may vote up to twenty times.";

// The fixture on the tablet: a window with a navigation controller whose
// root holds the page views, and the screen as their target.
class TabletViewsTest : public LiveShowViewTest {
 protected:
  void SetUp() override {
    LiveShowViewTest::SetUp();
    auto d = *base::device();
    d.idiom = base::Idiom::Tablet;
    base::setDevice(d);
    ASSERT_TRUE(ui::isPad());
    ui::ClassRegistry::registerClass<TermsStandIn>("KVTTermsViewControlleriPad");
    target_ = std::make_shared<PadTarget>();
    root_ = std::make_shared<ui::ViewController>();
    root_->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
    nav_ = KVTNavigationController::initWithRootViewController(root_);
    target_->nav = nav_;
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    drain();
    // Width and height are read from the application frame once the window is visible, and the
    // expected frames below are computed from them.
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    w_ = app.size.width;
    h_ = app.size.height;
  }
  void TearDown() override {
    LiveShowViewTest::TearDown();
    ui::ClassRegistry::unregisterClass("KVTTermsViewControlleriPad");
  }

  // Frame every page view is built with: it starts 32 points down and is 108 points shorter than
  // the application frame.
  ui::Rect pageFrame() const { return {0, 32, w_, h_ - 44 - 64}; }

  // Creates an artist in the default store context with one info record for the default locale.
  // The country name becomes Land plus the code and the song Song of plus the code, which the row
  // checks match.
  std::shared_ptr<KVTArtist> artist(const std::string& code, const std::string& name,
                                    const std::string& bio = "Sings by the sea.",
                                    const std::string& lyrics = "La la la.",
                                    const std::string& countryInfo = "A small land.") {
    auto a = std::dynamic_pointer_cast<KVTArtist>(
        ST_createInContext(KVTArtist::kEntityName, ST_defaultContext()));
    a->setValue("countryCode", base::Value(code));
    a->setValue("ddi", base::Value("07"));
    a->setValue("name", base::Value(name));
    a->setValue("song", base::Value("Song of " + code));
    a->setValue("iosPurchaseMode", base::Value("song"));
    auto info = ST_createInContext(KVTArtistInfo::kEntityName, ST_defaultContext());
    info->setValue("locale", base::Value("default"));
    info->setValue("countryName", base::Value("Land " + code));
    info->setValue("bio", base::Value(bio));
    info->setValue("lyrics", base::Value(lyrics));
    info->setValue("countryInfo", base::Value(countryInfo));
    a->addObject("infos", info);
    return a;
  }
  // Entries "07" XA, "12" XB, "03" XC.
  std::vector<std::shared_ptr<KVTVotingTableEntry>> entries() {
    std::vector<std::shared_ptr<KVTVotingTableEntry>> out;
    const char* rows[][3] = {
        {"07", "XA", "Mira Solen"}, {"12", "XB", "The Frost Pilots"}, {"03", "XC", "Ilse Varga"}};
    // Each entry gets its own artist, so table rows 1 to 3 show XA, XB and XC in that order.
    for (auto& row : rows) {
      auto entry = std::dynamic_pointer_cast<KVTVotingTableEntry>(
          ST_createInContext(KVTVotingTableEntry::kEntityName, ST_defaultContext()));
      entry->setValue("ddi", base::Value(row[0]));
      entry->setValue("countryCode", base::Value(row[1]));
      entry->artist = artist(row[1], row[2]);
      out.push_back(entry);
    }
    return out;
  }
  std::shared_ptr<KVTVotingConfiguration> config(const std::string& country,
                                                 const std::string& smsText,
                                                 const std::string& smsLegal,
                                                 const std::string& via = "sms") {
    auto c = std::dynamic_pointer_cast<KVTVotingConfiguration>(
        ST_createInContext(KVTVotingConfiguration::kEntityName, ST_defaultContext()));
    c->setValue("countryCode", base::Value(country));
    // An empty text or legal leaves that field unset rather than stored as empty, which is the
    // case the forty-six-point test relies on.
    if (!smsText.empty()) c->setValue("smsText", base::Value(smsText));
    if (!smsLegal.empty()) c->setValue("smsLegal", base::Value(smsLegal));
    c->setValue("voteVia", base::Value(via));
    return c;
  }
  // Builds the table through the factory and adds it to the root view. The cast gives null when
  // the factory did not return the tablet class.
  std::shared_ptr<KVTLiveShowVotingTableViewiPad> votingTable(
      std::shared_ptr<KVTVotingConfiguration> c, bool disableAll = false) {
    auto view = std::dynamic_pointer_cast<KVTLiveShowVotingTableViewiPad>(
        KVTMakeVotingTable(pageFrame(), entries(), std::move(c), target_, disableAll));
    if (view) root_->view()->addSubview(view);
    return view;
  }
  // Row 0 is the header, so entry rows are numbered 1 to 3.
  static std::shared_ptr<KVTVotingTableCelliPad> row(KVTLiveShowVotingTableViewiPad& view, int r) {
    return std::dynamic_pointer_cast<KVTVotingTableCelliPad>(
        view.cellForRow(*view.table(), {0, r}));
  }

  std::shared_ptr<PadTarget> target_;
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<ui::NavigationController> nav_;
  double w_ = 0, h_ = 0;
};

// --- Voting table ---

TEST_F(TabletViewsTest, VotingRowsShowHowToVoteWithHeightsMeasuredOnce) {
  const std::string smsText = "Send %@ to 55 12 34 from your phone";
  auto c = config("XB", smsText, kLegal);
  auto view = votingTable(c);
  ASSERT_TRUE(view);
  auto& table = *view->table();
  // The fonts and widths here must match the row's labels: the instruction text is 12-point light
  // at 240 and the legal text 10-point italic at 240.
  const double t = measure(smsText, "HelveticaNeue-Light", 12, 240);
  const double lh = measure(kLegal, "HelveticaNeue-Italic", 10, 240);
  ASSERT_GT(lh, t);
  EXPECT_EQ(view->textLabelHeight(), t);
  EXPECT_EQ(view->legalLabelHeight(), lh);
  // Four rows: a header plus the three entries.
  EXPECT_EQ(view->numberOfRows(table, 0), 4);
  EXPECT_EQ(view->heightForRow(table, {0, 0}), 106.0);
  // An entry row is as tall as its two text heights plus 46, while the header is fixed at 106.
  EXPECT_EQ(view->heightForRow(table, {0, 1}), lh + 46 + t);
  // A later change of the configuration does not change the rows.
  c->setValue("smsLegal", base::Value(std::string()));
  EXPECT_EQ(view->heightForRow(table, {0, 3}), lh + 46 + t);
  // Restored so that the cell checks below see the legal text.
  c->setValue("smsLegal", base::Value(kLegal));

  auto first = row(*view, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ddi()->text(), "07");
  EXPECT_EQ(first->country()->text(), "Land XA");
  EXPECT_EQ(first->artist()->text(), "Mira Solen");
  EXPECT_EQ(first->song()->text(), "Song of XA");
  EXPECT_EQ(first->voteType()->text(), lookup("voting_table_send_SMS_header_text"));
  // The %@ in the format is replaced by the entry's code 07.
  EXPECT_EQ(first->voteText()->text(), "Send 07 to 55 12 34 from your phone");
  EXPECT_EQ(first->voteLegal()->text(), kLegal);
  // The black background is inset 50 points on each side and is as tall as the row. The legal
  // label starts at t + 40, below the instruction text.
  EXPECT_EQ(first->backgroundViewBlack()->frame(), ui::Rect(50, 0, w_ - 100, t + lh + 46));
  EXPECT_EQ(first->ddi()->frame(), ui::Rect(70, 0, 38, 38));
  EXPECT_EQ(first->flagImageView()->frame(), ui::Rect(70, 35, 24, 24));
  EXPECT_EQ(first->country()->frame(), ui::Rect(102, 12, 250, 21));
  EXPECT_EQ(first->heartImageView()->frame(), ui::Rect(420, 31, 16, 16));
  EXPECT_EQ(first->voteText()->frame(), ui::Rect(460, 31, 240, t));
  EXPECT_EQ(first->voteLegal()->frame(), ui::Rect(460, t + 40, 240, lh));
  EXPECT_TRUE(first->flagImageView()->image());

  // The viewer's own country says so instead of how to vote.
  auto home = row(*view, 2);
  // Row 2 is XB, the configuration's own country, so it shows the own-country text with no vote
  // type or legal text.
  EXPECT_EQ(home->voteText()->text(), lookup("voting_table_own_country_text"));
  EXPECT_EQ(home->voteType()->text(), "");
  EXPECT_EQ(home->voteLegal()->text(), "");

  // With disableAll the rows read the same; a call configuration names the call.
  auto disabled = votingTable(config("XB", smsText, kLegal), true);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(row(*disabled, r)->voteText()->text(), row(*view, r)->voteText()->text());
    EXPECT_EQ(row(*disabled, r)->voteType()->text(), row(*view, r)->voteType()->text());
  }
  // Row 3 holds entry 03, so its instruction reads Send 03, and a call configuration changes only
  // the header text.
  auto call = votingTable(config("XB", smsText, kLegal, "call"));
  EXPECT_EQ(row(*call, 3)->voteType()->text(), lookup("voting_table_call_header_text"));
  EXPECT_EQ(row(*call, 3)->voteText()->text(), "Send 03 to 55 12 34 from your phone");
}

TEST_F(TabletViewsTest, VotingRowsWithoutTextsAreFortySixPointsHigh) {
  auto view = votingTable(config("XZ", "", ""));
  // With neither text nor legal set, every entry row is 46 points, the base height plus two zero
  // text heights.
  EXPECT_EQ(view->heightForRow(*view->table(), {0, 1}), 46.0);
  EXPECT_EQ(view->heightForRow(*view->table(), {0, 3}), 46.0);
  auto cell = row(*view, 1);
  EXPECT_EQ(cell->voteText()->text(), "");
  EXPECT_EQ(cell->voteLegal()->text(), "");
  EXPECT_EQ(cell->backgroundViewBlack()->frame(), ui::Rect(50, 0, w_ - 100, 46));
  // Without any configuration (a failed load) the rows are just as plain.
  auto bare = votingTable(nullptr);
  EXPECT_EQ(bare->heightForRow(*bare->table(), {0, 2}), 46.0);
  EXPECT_EQ(row(*bare, 2)->voteText()->text(), "");
}

// The back end's format gets the code as its one text argument; any format
// that asks for more, or for something else, shows no instruction.
TEST_F(TabletViewsTest, InstructionFormatsTakeOnlyTheCode) {
  // Each format is run through KVTVotingInstructionText with the code 07. %@, %s and %ls take the
  // code, %1$ may repeat it, %% is a literal percent, and text with no directive passes as is. A
  // second argument position, width or precision stars, and conversions such as %d, %p, %x or %n
  // are refused.
  const struct {
    const char* format;
    const char* shown;  // nullptr: refused
  } cases[] = {
      {"Send %@ to 1234", "Send 07 to 1234"},
      {"%s", "07"},
      {"%1$@ then %1$@", "07 then 07"},
      {"100%% sure: %@", "100% sure: 07"},
      {"No code at all", "No code at all"},
      {"%@%@%n", nullptr},
      {"%1$@%2$@", nullptr},
      {"%2$@", nullptr},
      {"%@ %1$@", "07 07"},
      {"%d", nullptr},
      {"%*@", nullptr},
      {"%.*s", nullptr},
      {"%ls", "07"},
      {"%p", nullptr},
      {"%x%x%x%x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto shown = KVTVotingInstructionText(c.format, "07");
    if (c.shown) {
      ASSERT_TRUE(shown);
      EXPECT_EQ(*shown, c.shown);
    } else {
      EXPECT_FALSE(shown);
    }
  }
  // In a row a refused format leaves the instruction empty, the rest stays.
  for (const char* hostile : {"%@%@%n", "%1$@%2$@"}) {
    auto view = votingTable(config("XB", hostile, kLegal));
    auto cell = row(*view, 1);
    EXPECT_EQ(cell->voteText()->text(), "");
    EXPECT_EQ(cell->voteLegal()->text(), kLegal);
    EXPECT_EQ(cell->voteType()->text(), lookup("voting_table_send_SMS_header_text"));
  }
  // A code that is not a number gets no instruction, like a missing text.
  auto list = entries();
  list[0]->setValue("ddi", base::Value("7a"));
  auto view = std::dynamic_pointer_cast<KVTLiveShowVotingTableViewiPad>(KVTMakeVotingTable(
      pageFrame(), list, config("XB", "Send %@ to 1234", kLegal), target_, false));
  ASSERT_TRUE(view);
  // Row 1 holds the changed entry; row 3, with the numeric code 03, still gets its instruction.
  EXPECT_EQ(row(*view, 1)->voteText()->text(), "");
  EXPECT_EQ(row(*view, 3)->voteText()->text(), "Send 03 to 1234");
}

TEST_F(TabletViewsTest, VotingHeaderTermsAndMessageForm) {
  auto view = votingTable(config("XB", "Send %@", kLegal));
  auto header = view->cellForRow(*view->table(), {0, 0});
  // KVTAddedCellParts returns the header's added subviews in order: the attributed text label,
  // then a 10-point square and a 280-point-wide part.
  const auto parts = KVTAddedCellParts(*header);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->frame(), ui::Rect(50, 13, w_ - 50, 80));
  EXPECT_EQ(parts[1]->frame(), ui::Rect(50, 85, 10, 10));
  EXPECT_EQ(parts[2]->frame(), ui::Rect(64, 80, 280, 20));
  auto label = std::dynamic_pointer_cast<AttributedLabel>(parts[0]);
  ASSERT_TRUE(label);

  // A link other than the terms URL presents nothing. Only kVotingTableTermsURL opens the terms
  // controller in a form-sheet navigation controller, and nothing is pushed on the main stack.
  view->attributedLabelDidSelectLinkWithURL(*label, "http://example.org/other");
  drain();
  EXPECT_FALSE(nav_->presentedViewController());
  view->attributedLabelDidSelectLinkWithURL(*label, kVotingTableTermsURL);
  drain();
  auto sheet = std::dynamic_pointer_cast<KVTNavigationController>(nav_->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
  ASSERT_EQ(sheet->viewControllers().size(), 1u);
  auto terms = std::dynamic_pointer_cast<TermsStandIn>(sheet->viewControllers()[0]);
  ASSERT_TRUE(terms);
  EXPECT_TRUE(terms->displayedFromVC());
  EXPECT_EQ(nav_->viewControllers().size(), 1u);

  auto refused = KVTMakeNotAllowedVotingTable(pageFrame(), "Not in your country.");
  ASSERT_TRUE(std::dynamic_pointer_cast<KVTLiveShowVotingTableViewiPad>(refused));
  auto message = std::dynamic_pointer_cast<ui::Label>(refused->viewWithTag(kVotingTableLabelTag));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text(), "Not in your country.");
  // The 450 by 125 message is centred horizontally at w_/2 - 225, and vertically against the
  // height minus 44.
  EXPECT_EQ(message->frame(), ui::Rect(w_ / 2 - 225, (h_ - 44) / 2 - 125, 450, 125));
}

TEST_F(TabletViewsTest, VotingTableSnapshot) {
  auto view = votingTable(config("XB", "Text %@ to 55 12 34", kLegal));
  // Stores a vote reminder for the first entry's artist and reloads, so the reference image shows
  // the table with that reminder set.
  KVTLiveShowService::init()->storeRemindToVote(*view->entries()[0]->artist);
  view->table()->reloadData();
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "voting_table_tablet.png");
}

// --- Results ---

TEST_F(TabletViewsTest, SemiFinalRowsKeepTheirPlacesWhenReused) {
  std::vector<std::shared_ptr<KVTArtist>> artists;
  const char* codes[] = {"XA", "XB", "XC", "XD", "XE", "XF"};
  // Thirty artists cycling through six codes make the table taller than the page, so scrolling has
  // to reuse cells.
  for (int i = 0; i < 30; ++i) artists.push_back(artist(codes[i % 6], "A"));
  auto view = std::dynamic_pointer_cast<KVTLiveShowSemiFinalResultsViewiPad>(
      KVTMakeSemiFinalResults(pageFrame(), artists, target_));
  ASSERT_TRUE(view);
  root_->view()->addSubview(view);
  auto& table = *view->resultsTable();

  auto header = view->cellForRow(table, {0, 0});
  auto headline = std::dynamic_pointer_cast<ui::Label>(KVTAddedCellParts(*header).at(0));
  ASSERT_TRUE(headline);
  EXPECT_EQ(headline->frame(), ui::Rect(70, 23, w_ - 50, 40));
  EXPECT_EQ(headline->numberOfLines(), 1);

  // Checks the tagged views and added parts of each visible entry row against fixed frames. Rows
  // reused after scrolling to 900 and back must match fresh ones, and more than five rows must be
  // visible each time.
  auto check = [&] {
    table.layoutIfNeeded();
    int rows = 0;
    for (const auto& ip : table.indexPathsForVisibleRows()) {
      if (ip.row == 0) continue;
      auto cell = table.cellForRow(ip);
      ASSERT_TRUE(cell);
      const auto parts = KVTAddedCellParts(*cell);
      EXPECT_EQ(cell->contentView()->viewWithTag(2)->frame(), ui::Rect(60, 16, 16, 16));
      EXPECT_EQ(cell->contentView()->viewWithTag(3)->frame(), ui::Rect(86, 14, 250, 20));
      EXPECT_EQ(parts[0]->frame(), ui::Rect(50, 0, w_ - 100, 48));
      EXPECT_EQ(parts[1]->frame(), ui::Rect(50, 0, w_ - 100, 1));
      ++rows;
    }
    EXPECT_GT(rows, 5);
  };
  check();
  table.setContentOffset({0, 900});
  check();
  table.setContentOffset({0, 0});
  check();
}

TEST_F(TabletViewsTest, ScoreboardShowsOneDetailListBesideIt) {
  // Stores 5 as the saved result index; scrollToLastDisplayedRow and row selection must leave it
  // at 5 on the tablet.
  base::UserDefaults::standardUserDefaults()->setInteger(kSavedResultIdxKey, 5);
  std::vector<std::shared_ptr<KVTFinalResult>> results = {
      result("XA", 210, {result("XB", 12), result("XC", 10)}),
      result("XB", 180, {result("XA", 8)}),
      result("XC", 150),
  };
  auto view = std::dynamic_pointer_cast<KVTLiveShowFinalResultsViewiPad>(
      KVTMakeFinalResults(pageFrame(), results, target_));
  ASSERT_TRUE(view);
  root_->view()->addSubview(view);
  auto& table = *view->resultsTable();
  view->scrollToLastDisplayedRow();
  EXPECT_EQ(base::UserDefaults::standardUserDefaults()->integerForKey(kSavedResultIdxKey), 5);

  auto header = view->cellForRow(table, {0, 0});
  auto headline = std::dynamic_pointer_cast<AttributedLabel>(KVTAddedCellParts(*header).at(0));
  ASSERT_TRUE(headline);
  EXPECT_EQ(headline->frame(), ui::Rect(60, 23, 280, 100));
  auto cell = std::dynamic_pointer_cast<KVTFinalResultCell>(view->cellForRow(table, {0, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->number()->frame().origin.x, 60);
  EXPECT_EQ(cell->flagImageView()->frame().origin.x, 90);
  EXPECT_EQ(cell->country()->frame().origin.x, 116);
  EXPECT_EQ(cell->backgroundViewBlack()->frame().origin.x, 50);
  EXPECT_EQ(cell->backgroundViewPoints()->frame().origin.x, 250);

  auto details = [&] {
    std::vector<std::shared_ptr<KVTLiveShowDetailResultView>> out;
    for (const auto& v : view->subviews())
      if (auto d = std::dynamic_pointer_cast<KVTLiveShowDetailResultView>(v)) out.push_back(d);
    return out;
  };
  // Selecting the header opens no detail list. Selecting rows 1 and then 2 leaves a single detail
  // view, for the second result, so each selection replaces the previous list.
  view->didSelectRow(table, {0, 0});
  EXPECT_TRUE(details().empty());
  view->didSelectRow(table, {0, 1});
  view->didSelectRow(table, {0, 2});
  ASSERT_EQ(details().size(), 1u);
  EXPECT_EQ(details()[0], view->detailsView());
  EXPECT_EQ(view->detailsView()->result(), results[1]);
  // The detail list is 300 points wide and sits 360 points in from the right edge, at y 118.
  EXPECT_EQ(view->detailsView()->frame(), ui::Rect(w_ - 360, 118, 300, h_ - 4));
  EXPECT_EQ(view->detailsView()->numberOfRows(*view->detailsView()->resultsTable(), 0), 2);

  // A country without votes opens an empty list.
  view->didSelectRow(table, {0, 3});
  ASSERT_EQ(details().size(), 1u);
  EXPECT_EQ(view->detailsView()->result(), results[2]);
  EXPECT_EQ(view->detailsView()->numberOfRows(*view->detailsView()->resultsTable(), 0), 0);

  // Nothing is pushed or remembered.
  drain();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  EXPECT_EQ(base::UserDefaults::standardUserDefaults()->integerForKey(kSavedResultIdxKey), 5);
}

TEST_F(TabletViewsTest, ScoreboardSnapshotWithVotesBeside) {
  std::vector<std::shared_ptr<KVTFinalResult>> results;
  const char* codes[] = {"XA", "XB", "XC", "XD", "XE", "XF"};
  for (int i = 0; i < 6; ++i) {
    std::vector<std::shared_ptr<KVTFinalResult>> votes;
    // Only XB (i = 1) gets votes, from every other country; 12 - 2 * j gives XC 8, XD 6, XE 4 and
    // XF 2, while XA gives 1.
    if (i == 1)
      for (int j = 0; j < 6; ++j)
        if (j != 1) votes.push_back(result(codes[j], j == 0 ? 1 : 12 - 2 * j));
    // Totals fall by 25 points per place, starting from 200.
    results.push_back(result(codes[i], 200 - 25 * i, votes));
  }
  // XE's points are set to -1, so the reference image includes a negative total.
  results[4]->points = -1;
  auto view = KVTMakeFinalResults(pageFrame(), results, target_);
  root_->view()->addSubview(view);
  // Row 2 is XB, so its votes appear beside the scoreboard.
  view->didSelectRow(*view->resultsTable(), {0, 2});
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "final_results_tablet.png");
}

// --- Artist and act pages ---

TEST_F(TabletViewsTest, ArtistPageHasTwoTabsAndTheCountryOnTheLeft) {
  auto page = std::dynamic_pointer_cast<KVTLiveShowArtistViewiPad>(
      KVTMakeArtistPage(pageFrame(), artist("XA", "Mira Solen")));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->backgroundTopPart()->frame(), ui::Rect(50, 33, 300, 295));
  EXPECT_EQ(page->buttonRow()->frame(), ui::Rect(w_ - 350, 33, 300, 31));
  // The third tab and its separator are not in the view tree, which leaves two 150-point tabs in
  // the 300-point button row.
  EXPECT_FALSE(page->thirdTab()->superview());
  EXPECT_FALSE(page->separatorTab3()->superview());
  EXPECT_EQ(page->buttonRow()->subviews().size(), 5u);
  EXPECT_EQ(page->firstTab()->frame(), ui::Rect(0, 1, 150, 30));
  EXPECT_EQ(page->secondTab()->frame(), ui::Rect(150, 1, 150, 30));
  EXPECT_EQ(page->separatorBackgroundButtons()->frame(), ui::Rect(0, 0, 200, 1));

  EXPECT_EQ(page->originalButtonRow()->frame(), ui::Rect(50, 358, 250, 31));
  EXPECT_EQ(page->countryTap()->text(), lookup("live_liveshow_country_info_button_title"));
  EXPECT_EQ(page->originalContentLabel()->text(), "A small land.");
  const double ch = measure("A small land.", "HelveticaNeue-Light", 12, 256);
  // The country text label is its measured height at width 256 plus 50, starting at y 389 below
  // the country button row.
  EXPECT_EQ(page->originalContentLabel()->frame(), ui::Rect(50, 389, 300, ch + 50));
  // The page reaches down past the country text.
  EXPECT_GE(page->contentSize().height, 389 + ch + 50);
  EXPECT_EQ(page->contentSize().width, w_);

  const double bh = measure("Sings by the sea.", "HelveticaNeue-Light", 12, 256);
  EXPECT_EQ(page->contentLabel()->text(), "Sings by the sea.");
  EXPECT_EQ(page->contentLabel()->frame(), ui::Rect(w_ - 350, 64, 300, bh + 40));
  // enableLyrics switches the right column's text to the lyrics and selects the second tab.
  page->enableLyrics();
  EXPECT_EQ(page->contentLabel()->text(), "La la la.");
  EXPECT_TRUE(page->secondTab()->isSelected());

  // Without a country text the left column shows the empty-content text.
  auto bare =
      KVTLiveShowArtistViewiPad::initWithFrame(pageFrame(), artist("XB", "B", "Bio", "Lyrics", ""));
  EXPECT_EQ(bare->originalContentLabel()->text(), lookup("live_liveshow_artist_content_empty"));
  EXPECT_EQ(bare->originalContentLabel()->frame(), ui::Rect(50, 389, 300, 50));
}

TEST_F(TabletViewsTest, ArtistPageContentOnlyGrows) {
  std::string bio;
  // Eighty repeats make the bio taller than the whole left column, as the next assertion makes
  // sure, so the bio decides the content height of h + 120.
  for (int i = 0; i < 80; ++i) bio += "Mira sang in the harbour choir every summer evening. ";
  auto page =
      KVTLiveShowArtistViewiPad::initWithFrame(pageFrame(), artist("XA", "Mira", bio, "Short."));
  const double h = measure(bio, "HelveticaNeue-Light", 12, 256);
  ASSERT_GT(h + 120, 389 + 50 + 20 + measure("A small land.", "HelveticaNeue-Light", 12, 256));
  EXPECT_EQ(page->contentSize(), ui::Size(w_, h + 120));
  // Switching to the shorter lyrics shrinks the label, but the content size stays at the bio's h +
  // 120, and it stays there after switching back.
  page->enableLyrics();
  const double lh = measure("Short.", "HelveticaNeue-Light", 12, 256);
  EXPECT_EQ(page->contentLabel()->frame(), ui::Rect(w_ - 350, 64, 300, lh + 40));
  EXPECT_EQ(page->contentSize(), ui::Size(w_, h + 120));
  page->enableBio();
  EXPECT_EQ(page->contentSize(), ui::Size(w_, h + 120));
}

TEST_F(TabletViewsTest, ActPageTwoColumns) {
  KVTAct act;
  act.name = "Opening";
  act.songTitle = "Northern Lights";
  act.iosPurchaseMode = "album";
  act.text = "The dancers open the night.";
  auto page = std::dynamic_pointer_cast<KVTLiveShowActsViewiPad>(KVTMakeActPage(pageFrame(), act));
  ASSERT_TRUE(page);
  const double h = measure(act.text, "HelveticaNeue-Light", 12, 256);
  EXPECT_EQ(page->backgroundTopPart()->frame(), ui::Rect(50, 33, 300, 295));
  EXPECT_EQ(page->contentLabel()->text(), act.text);
  EXPECT_EQ(page->contentLabel()->frame(), ui::Rect(w_ - 350, 33, 300, h + 40));
  EXPECT_EQ(page->contentSize(), ui::Size(w_, h + 120));
  // Looks for a 300 by 1 subview at the label's top, a rule line above the text.
  bool rule = false;
  for (const auto& v : page->contentLabel()->subviews())
    rule = rule || v->frame() == ui::Rect(0, 0, 300, 1);
  EXPECT_TRUE(rule);

  // With empty act text the label shows the empty-content text and is 40 points high, with no
  // measured text added.
  act.text.clear();
  auto bare = KVTLiveShowActsViewiPad::initWithFrame(pageFrame(), act);
  EXPECT_EQ(bare->contentLabel()->text(), lookup("live_liveshow_artist_content_empty"));
  EXPECT_EQ(bare->contentLabel()->frame(), ui::Rect(w_ - 350, 33, 300, 40));
}

TEST_F(TabletViewsTest, ArtistPageSnapshot) {
  // A long bio and a separate country text give both columns content in the reference image.
  root_->view()->addSubview(KVTMakeArtistPage(
      pageFrame(),
      artist("XA", "Mira Solen",
             "Mira grew up by the harbour and sang in the town choir before she wrote her "
             "first songs. Her band plays every summer on the northern islands.",
             "Golden hour, hold me.", "Aurelia lies in the south, between two seas.")));
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "artist_page_tablet.png");
}

// The factory gives the phone classes on the phone.
TEST_F(TabletViewsTest, PhoneGetsThePhoneClasses) {
  // Switches back to the phone idiom within the test. The factories then return none of the tablet
  // classes, while an artist page is still made.
  auto d = *base::device();
  d.idiom = base::Idiom::Phone;
  base::setDevice(d);
  ASSERT_FALSE(ui::isPad());
  const ui::Rect frame{0, 32, 320, 300};
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowArtistViewiPad>(
      KVTMakeArtistPage(frame, artist("XA", "A"))));
  EXPECT_TRUE(KVTMakeArtistPage(frame, artist("XA", "A")));
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowActsViewiPad>(KVTMakeActPage(frame, KVTAct())));
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowVotingTableViewiPad>(
      KVTMakeVotingTable(frame, entries(), nullptr, target_, false)));
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowVotingTableViewiPad>(
      KVTMakeNotAllowedVotingTable(frame, "No.")));
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowSemiFinalResultsViewiPad>(
      KVTMakeSemiFinalResults(frame, {}, target_)));
  EXPECT_FALSE(std::dynamic_pointer_cast<KVTLiveShowFinalResultsViewiPad>(
      KVTMakeFinalResults(frame, {}, target_)));
}

}  // namespace
}  // namespace liveshowtest
