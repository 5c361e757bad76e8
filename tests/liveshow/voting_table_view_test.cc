/*
 * Tests the live-show voting table view, which lists the voting entries with their artists and
 * vote buttons under a header row that holds a terms link. The fixture shows the view inside a
 * navigation controller in a key window, so cells can lay out and the terms screen can be pushed.
 * A recording target stands in for the live-show screen: it notes each vote button's tag and each
 * request to stop auto-scrolling. The tests read cells through the view's data-source method: row
 * 0 is the header and entries start at row 1. They cover which codes and countries can be voted
 * for, cell reuse, hearts and flag sizes, the empty and not-allowed forms, the terms link and a
 * reference snapshot.
 */
#include "liveshow/views/kvt_live_show_voting_table_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

// Receives what the view sends to the live-show screen: vote() stores the sender's tag,
// disableAutoScroll() counts calls, and the navigation controller it returns is the fixture's.
class VoteTarget : public KVTLiveShowTarget {
 public:
  void disableAutoScroll() override { ++autoScrollOff; }
  void doLoadResults() override {}
  void vote(KVTIconButton& sender) override { votes.push_back(sender.tag()); }
  std::shared_ptr<ui::NavigationController> targetNavigationController() override { return nav; }
  int autoScrollOff = 0;
  std::vector<int> votes;
  std::shared_ptr<ui::NavigationController> nav;
};

class VotingTableViewTest : public LiveShowViewTest {
 protected:
  void SetUp() override {
    LiveShowViewTest::SetUp();
    // Makes the class name KVTTermsViewController resolve to TermsStandIn, so the terms screen the
    // view pushes can be inspected later. TearDown removes it so other tests are unaffected.
    ui::ClassRegistry::registerClass<TermsStandIn>("KVTTermsViewController");
    target_ = std::make_shared<VoteTarget>();
    root_ = std::make_shared<ui::ViewController>();
    nav_ = KVTNavigationController::initWithRootViewController(root_);
    target_->nav = nav_;
    // The navigation controller is placed in a visible key window, so views added to root_ are
    // laid out, and pushes through target_->nav show up in viewControllers().
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    drain();
  }
  void TearDown() override {
    LiveShowViewTest::TearDown();
    ui::ClassRegistry::unregisterClass("KVTTermsViewController");
  }

  // The frame the table must fill exactly. For example, an application frame of 320 by 460 gives
  // {0, 32, 320, 352}.
  static ui::Rect pageFrame() {
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    return {0, 32, app.size.width, app.size.height - 44 - 64};
  }
  // Entries "07" XA, "12" XB, "03" XC, each with its artist.
  std::vector<std::shared_ptr<KVTVotingTableEntry>> entries() {
    std::vector<std::shared_ptr<KVTVotingTableEntry>> out;
    const char* rows[][3] = {{"07", "XA", "Mira Solen"}, {"12", "XB", "The Frost Pilots"},
                             {"03", "XC", "Ilse Varga"}};
    for (auto& row : rows) {
      auto artist = std::dynamic_pointer_cast<KVTArtist>(
          ST_createInContext(KVTArtist::kEntityName, ST_defaultContext()));
      artist->setValue("countryCode", base::Value(row[1]));
      artist->setValue("name", base::Value(row[2]));
      artist->setValue("song", base::Value(std::string("Song of ") + row[1]));
      // The cell's country label shows the countryName of this "default" locale info, so the first
      // entry shows "Land XA".
      auto info = ST_createInContext(KVTArtistInfo::kEntityName, ST_defaultContext());
      info->setValue("locale", base::Value("default"));
      info->setValue("countryName", base::Value(std::string("Land ") + row[1]));
      artist->addObject("infos", info);
      auto entry = std::dynamic_pointer_cast<KVTVotingTableEntry>(
          ST_createInContext(KVTVotingTableEntry::kEntityName, ST_defaultContext()));
      entry->setValue("ddi", base::Value(row[0]));
      entry->setValue("countryCode", base::Value(row[1]));
      entry->artist = artist;
      out.push_back(entry);
    }
    return out;
  }
  // Only the home country code is set. A song from this country cannot be voted for.
  std::shared_ptr<KVTVotingConfiguration> config(const std::string& country) {
    auto c = std::dynamic_pointer_cast<KVTVotingConfiguration>(
        ST_createInContext(KVTVotingConfiguration::kEntityName, ST_defaultContext()));
    c->setValue("countryCode", base::Value(country));
    return c;
  }
  std::shared_ptr<KVTLiveShowVotingTableView> place(
      std::vector<std::shared_ptr<KVTVotingTableEntry>> list,
      std::shared_ptr<KVTVotingConfiguration> c, bool disableAll = false) {
    auto view = KVTLiveShowVotingTableView::initWithFrame(pageFrame(), std::move(list),
                                                         std::move(c), target_, disableAll);
    // The view is added to root_'s view so it lays out inside the window.
    root_->view()->addSubview(view);
    return view;
  }
  static std::shared_ptr<KVTVotingTableCell> row(KVTLiveShowVotingTableView& view, int r) {
    // Asks the view as data source rather than the table's visible cells, so each call configures
    // a cell for row r. The path uses section 0.
    return std::dynamic_pointer_cast<KVTVotingTableCell>(view.cellForRow(*view.table(), {0, r}));
  }

  std::shared_ptr<VoteTarget> target_;
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(VotingTableViewTest, RowsShowTheSongsAndOnlyForeignOnesCanBeVotedFor) {
  auto view = place(entries(), config("XB"));
  auto& table = *view->table();
  EXPECT_EQ(table.frame(), pageFrame());
  // Four rows: the header plus the three entries.
  EXPECT_EQ(view->numberOfRows(table, 0), 4);
  // The header row is 106 points high and each entry row is 72.
  EXPECT_EQ(view->heightForRow(table, {0, 0}), 106.0);
  EXPECT_EQ(view->heightForRow(table, {0, 2}), 72.0);
  // With entries present, the view has no message label.
  EXPECT_FALSE(view->viewWithTag(kVotingTableLabelTag));
  ASSERT_TRUE(view->liveShowService());

  auto first = row(*view, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ddi()->text(), "07");
  EXPECT_EQ(first->country()->text(), "Land XA");
  EXPECT_EQ(first->artist()->text(), "Mira Solen");
  EXPECT_EQ(first->song()->text(), "Song of XA");
  EXPECT_EQ(first->country()->frame(), ui::Rect(52, 12, 140, 21));
  EXPECT_EQ(first->artist()->frame(), ui::Rect(52, 32, 135, 21));
  EXPECT_EQ(first->voteButton()->frame(), ui::Rect(211, 23, 88, 30));
  // "07" becomes tag 7 for the screen.
  EXPECT_EQ(first->voteButton()->tag(), 7);
  EXPECT_TRUE(first->voteButton()->isEnabled());
  // A single touch both calls vote() with tag 7 and stops auto-scrolling once.
  first->voteButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(target_->votes, std::vector<int>{7});
  EXPECT_EQ(target_->autoScrollOff, 1);

  // The home country's song cannot be voted for.
  auto home = row(*view, 2);
  // The XB row is the home country under config("XB"): its tag is -1, it is disabled and it has no
  // touch actions.
  EXPECT_EQ(home->voteButton()->tag(), -1);
  EXPECT_FALSE(home->voteButton()->isEnabled());
  EXPECT_EQ(home->voteButton()->actionCount(ui::kControlEventTouchUpInside), 0u);

  // A cell reused for a home row loses the actions of its votable row.
  table.layoutIfNeeded();
  auto shown = std::dynamic_pointer_cast<KVTVotingTableCell>(table.cellForRow({0, 1}));
  ASSERT_TRUE(shown);
  // Scrolling far enough makes the table reuse the cell that showed row 1, so the row-2 cell below
  // may be the same object and must have lost row 1's actions.
  table.setContentOffset({0, 400});
  table.layoutIfNeeded();
  auto reused = row(*view, 2);
  EXPECT_EQ(reused->voteButton()->actionCount(ui::kControlEventTouchUpInside), 0u);
  // The scroll itself also stops auto-scrolling, so the count is at least the earlier touch plus
  // one.
  EXPECT_GE(target_->autoScrollOff, 2);  // the scroll
}

TEST_F(VotingTableViewTest, OnlyCodesThatAreNumbersCanBeVotedWith) {
  const struct {
    const char* ddi;
    int tag;  // -1: no vote
  } cases[] = {{"7", 7}, {"12", 12}, {"0", 0}, {"abc", -1}, {"7a", -1}, {"", -1},
               {" 7", -1}, {"-7", -1}, {"+7", -1}, {"1234567890", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ddi);
    auto list = entries();
    list[0]->setValue("ddi", base::Value(c.ddi));
    auto view = place(list, config("XB"));
    auto first = row(*view, 1);
    EXPECT_EQ(first->ddi()->text(), c.ddi);
    EXPECT_EQ(first->voteButton()->tag(), c.tag);
    EXPECT_EQ(first->voteButton()->isEnabled(), c.tag >= 0);
    // An enabled button carries two touch-up actions, and a refused one carries none.
    EXPECT_EQ(first->voteButton()->actionCount(ui::kControlEventTouchUpInside),
              c.tag >= 0 ? 2u : 0u);
    // Removed so the next case's view does not pile up on the same root view.
    view->removeFromSuperview();
  }
}

TEST_F(VotingTableViewTest, DisableAllAndAMissingConfiguration) {
  // disableAll turns every row off, foreign songs included.
  auto off = place(entries(), config("XB"), true);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(row(*off, r)->voteButton()->tag(), -1);
    EXPECT_FALSE(row(*off, r)->voteButton()->isEnabled());
  }
  // Without a configuration no song is the home song.
  auto open = place(entries(), nullptr);
  for (int r = 1; r <= 3; ++r) EXPECT_TRUE(row(*open, r)->voteButton()->isEnabled());
}

TEST_F(VotingTableViewTest, HeartsAndFlagSizes) {
  auto list = entries();
  // Marks the third entry's artist (row 3) as remind-to-vote, so only that row shows the active
  // heart.
  KVTLiveShowService::init()->storeRemindToVote(*list[2]->artist);
  auto view = place(list, config("XB"));
  auto heart = [](const std::shared_ptr<KVTVotingTableCell>& c) {
    return c->heartImageView()->image();
  };
  // The two hearts differ in colour: compare the pictures.
  auto same = [](const std::shared_ptr<const gfx::Image>& shown, const char* name) {
    auto expected = gfx::Image::named(name, ui::Screen::mainScreen().scale());
    return shown && expected && ui::countDifferentPixels(*shown, *expected, 8) == 0;
  };
  EXPECT_TRUE(same(heart(row(*view, 3)), "img_heart_active.png"));
  EXPECT_TRUE(same(heart(row(*view, 1)), "img_heart_inactive.png"));
  EXPECT_FALSE(same(heart(row(*view, 1)), "img_heart_active.png"));

  // Scale 2 takes the 48-pixel flag, any other scale the 24-pixel one.
  ASSERT_TRUE(row(*view, 1)->flagImageView()->image());
  // At the default scale of 2 the flag is 48 pixels wide.
  EXPECT_EQ(row(*view, 1)->flagImageView()->image()->pixelWidth(), 48);
  auto d = *base::device();
  d.screenScale = 3;
  base::setDevice(d);
  // After the device scale changes to 3 and ui::Device is reset, a newly configured cell takes the
  // 24-pixel flag.
  ui::Device::currentDevice().reset();
  EXPECT_EQ(row(*view, 1)->flagImageView()->image()->pixelWidth(), 24);
}

TEST_F(VotingTableViewTest, EmptyAndNotAllowedForms) {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width, h = app.size.height;
  auto empty = place({}, nullptr);
  // An empty list has no header row either: zero rows.
  EXPECT_EQ(empty->numberOfRows(*empty->table(), 0), 0);
  auto label = std::dynamic_pointer_cast<ui::Label>(empty->viewWithTag(kVotingTableLabelTag));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), lookup("voting_table_loading_error_text"));
  // A 200 by 50 label centred in the application frame less 44 points of height. For example, with
  // 320 by 460 it sits at (60, 158).
  EXPECT_EQ(label->frame(), ui::Rect(w / 2 - 100, (h - 44) / 2 - 50, 200, 50));

  const std::string message = lookup("voting_table_not_allowed_text_sf1");
  auto refused = KVTLiveShowVotingTableView::initWithNotAllowedAndFrame(pageFrame(), message);
  // The not-allowed form has neither a table nor a live-show service. It has only a seven-line,
  // 270 by 125 label, centred the same way.
  EXPECT_FALSE(refused->table());
  EXPECT_FALSE(refused->liveShowService());
  label = std::dynamic_pointer_cast<ui::Label>(refused->viewWithTag(kVotingTableLabelTag));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), message);
  EXPECT_EQ(label->numberOfLines(), 7);
  EXPECT_EQ(label->frame(), ui::Rect(w / 2 - 135, (h - 44) / 2 - 125, 270, 125));
}

TEST_F(VotingTableViewTest, OnlyTheTermsLinkOpensTheTerms) {
  auto view = place(entries(), config("XB"));
  auto header = view->cellForRow(*view->table(), {0, 0});
  std::shared_ptr<AttributedLabel> label;
  for (const auto& v : header->contentView()->subviews())
    if (auto l = std::dynamic_pointer_cast<AttributedLabel>(v)) label = l;
  ASSERT_TRUE(label);
  drain();
  const std::string text = lookup("voting_table_header_text");
  const std::string terms = lookup("voting_table_header_terms_text");
  bool found = false;
  for (const auto& link : label->links())
    if (link->url == kVotingTableTermsURL) {
      found = true;
      // The link must cover exactly the terms phrase inside the header text. Location and length
      // are byte offsets into the localized std::string.
      EXPECT_EQ(link->range.location, static_cast<std::int64_t>(text.find(terms)));
      EXPECT_EQ(link->range.length, static_cast<std::int64_t>(terms.size()));
    }
  EXPECT_TRUE(found);

  // A different URL pushes nothing, and the stack keeps only the root.
  view->attributedLabelDidSelectLinkWithURL(*label, "http://example.org/other");
  drain();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  // Only the terms URL pushes the TermsStandIn, and that screen is marked as shown from another
  // view controller.
  view->attributedLabelDidSelectLinkWithURL(*label, kVotingTableTermsURL);
  drain();
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  auto shown = std::dynamic_pointer_cast<TermsStandIn>(nav_->viewControllers()[1]);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->displayedFromVC());
}

// Renders the vote page and compares it with the reference picture
// (rewritten when KVT_UPDATE_REFERENCES is set).
TEST_F(VotingTableViewTest, Snapshot) {
  root_->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
  auto list = entries();
  // The first row gets the active heart, so both heart images appear in the picture.
  KVTLiveShowService::init()->storeRemindToVote(*list[0]->artist);
  place(list, config("XB"));
  // Lays out the whole window before it is compared with the stored image.
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "voting_table_phone.png");
}

}  // namespace
}  // namespace liveshowtest
