/*
 * Checks the cells of the running-order strip. An artist cell and a label cell each lay out their
 * splitter, number, flag or icon and name from left to right at a natural width. Once widened to
 * the widest cell, each cell centres its contents, and only the cells inside the scroller's window
 * are at full alpha. The tests also check that the hit view passes touches to the scroller and
 * that the strip renders like its reference picture. strip() builds the four-cell layout that the
 * centring test and the snapshot share: it reads natural widths first, then gives every cell the
 * common width and tells it its natural width, and runs adjustFont only once the scroller and its
 * content size are set.
 */
#include "liveshow/views/kvt_horizontal_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/liveshow/live_show_fixture.h"

namespace liveshowtest {
namespace {

// Width of `text` in the cell font (HelveticaNeue-Medium 12, or the system font of that size if
// the named one is absent), measured inside `max` by 27 points with word wrap and rounded up. The
// expected frames below are built from it, so they follow whatever the font measures.
double width(const std::string& text, double max) {
  return std::ceil(gfx::sizeWithFont(text,
                                     ui::Font::named("HelveticaNeue-Medium", 12)
                                         .value_or(ui::Font::systemFont(12)),
                                     gfx::Size(max, 27), gfx::LineBreakMode::WordWrap)
                       .width);
}

class HorizontalTimelineTest : public LiveShowViewTest {
 protected:
  // Makes an artist in the default context with the given country code and song code. An empty
  // country adds no info object, so such an artist has no country name at all.
  std::shared_ptr<KVTArtist> artist(const std::string& code, const std::string& ddi,
                                    const std::string& country) {
    auto a = std::dynamic_pointer_cast<KVTArtist>(
        ST_createInContext(KVTArtist::kEntityName, ST_defaultContext()));
    a->setValue("countryCode", base::Value(code));
    a->setValue("ddi", base::Value(ddi));
    if (!country.empty()) {
      auto info = ST_createInContext(KVTArtistInfo::kEntityName, ST_defaultContext());
      info->setValue("locale", base::Value("default"));
      info->setValue("countryName", base::Value(country));
      a->addObject("infos", info);
    }
    return a;
  }

  // A strip as the screen lays it out: every cell at the widest natural
  // width, side by side in a paging scroller one cell wide.
  struct Strip {
    std::shared_ptr<ui::ScrollView> scroller;
    std::vector<std::shared_ptr<KVTHorizontalTimelineCell>> cells;
    double cellWidth = 0;
  };
  // The cells are made at zero width, so each one sizes itself to its natural width from its
  // contents.
  Strip strip() {
    Strip s;
    s.cells.push_back(KVTHorizontalLabelTimelineCell::initWithFrame({0, 0, 0, 50}, "Opening act",
                                                                    kTimelineIdentOpeningAct,
                                                                    std::nullopt));
    s.cells.push_back(KVTHorizontalTimelineCell::initWithFrame({0, 0, 0, 50},
                                                               artist("XA", "01", "Aurelia")));
    s.cells.push_back(KVTHorizontalLabelTimelineCell::initWithFrame(
        {0, 0, 0, 50}, "Time to vote", kTimelineIdentVote, "img_heart_timeline.png"));
    s.cells.push_back(KVTHorizontalLabelTimelineCell::initWithFrame(
        {0, 0, 0, 50}, "Results", kTimelineIdentResults, "results_active.png"));
    // Natural widths are read before any frame changes, because the setFrame calls below overwrite
    // every width with the common one.
    std::vector<double> natural;
    for (auto& c : s.cells) {
      natural.push_back(c->frame().size.width);
      s.cellWidth = std::max(s.cellWidth, c->frame().size.width);
    }
    // The scroller is one cell wide at x 100. Paging moves it a cell at a time, and with clipping
    // off the neighbouring cells stay visible beside it.
    s.scroller = std::make_shared<ui::ScrollView>(ui::Rect(100, 15, s.cellWidth, 50));
    s.scroller->setPagingEnabled(true);
    s.scroller->setClipsToBounds(false);
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      s.cells[i]->setFrame({s.cellWidth * static_cast<double>(i), 0, s.cellWidth, 50});
      // Each cell is told its natural width so it can centre its contents inside the wider frame.
      // The centring test measures this as equal room on either side.
      s.cells[i]->adjustWidthFromOriginal(natural[i]);
      s.scroller->addSubview(s.cells[i]);
    }
    s.scroller->setContentSize({s.cellWidth * static_cast<double>(s.cells.size()), 50});
    // Alpha depends on the scroller's offset, so adjustFont runs only after every cell sits in the
    // scroller. At offset 0 only the first cell is bright.
    for (auto& c : s.cells) c->adjustFont();
    return s;
  }

};

TEST_F(HorizontalTimelineTest, ArtistCellIsBuiltLeftToRightAtItsNaturalWidth) {
  auto cell = KVTHorizontalTimelineCell::initWithFrame({40, 0, 500, 50},
                                                       artist("XA", "07", "Aurelia"));
  // With n the width of "07" and c the width of "Aurelia": the number sits at 8, the flag at
  // 8+n+5, and the name at 8+n+26 (the 16-point flag plus two 5-point gaps). The cell becomes
  // 8+n+26+c+5 wide, keeps its x of 40 and ignores the 500 it was given.
  const double number = width("07", 27), country = width("Aurelia", 200);
  EXPECT_EQ(cell->left()->frame(), ui::Rect(2, 12, 1, 27));
  EXPECT_EQ(cell->numberLabel()->frame(), ui::Rect(8, 12, number, 27));
  EXPECT_EQ(cell->flag()->frame(), ui::Rect(8 + number + 5, 17.5, 16, 16));
  EXPECT_TRUE(cell->flag()->image());
  EXPECT_EQ(cell->countryNameLabel()->frame(), ui::Rect(8 + number + 26, 12, country, 27));
  EXPECT_EQ(cell->countryNameLabel()->text(), "Aurelia");
  EXPECT_EQ(cell->frame(), ui::Rect(40, 0, 8 + number + 26 + country + 5, 50));

  // No code and no name: zero widths, the gaps stay.
  auto bare = KVTHorizontalTimelineCell::initWithFrame({0, 0, 0, 50}, artist("XB", "", ""));
  EXPECT_EQ(bare->numberLabel()->frame().size.width, 0);
  EXPECT_EQ(bare->flag()->frame().origin.x, 13);
  // 39 points in all: the splitter ends at 3, then come a 5-point gap, a zero-width number, a
  // 5-point gap, the 16-point flag at 13, a 5-point gap, a zero-width name and the closing 5-point
  // gap.
  EXPECT_EQ(bare->frame().size.width, 3 + 5 + 5 + 16 + 5 + 5);
}

TEST_F(HorizontalTimelineTest, LabelCellsAndTheOpeningActWithoutSplitter) {
  auto open = KVTHorizontalLabelTimelineCell::initWithFrame({0, 0, 0, 50}, "Opening act",
                                                            kTimelineIdentOpeningAct, std::nullopt);
  // The opening act has no splitter, icon, number or flag, so its label starts right after the
  // leading 5-point gap.
  EXPECT_FALSE(open->left());
  EXPECT_FALSE(open->image());
  EXPECT_FALSE(open->numberLabel());
  EXPECT_FALSE(open->flag());
  EXPECT_EQ(open->countryNameLabel()->frame().origin.x, 5);
  EXPECT_EQ(open->frame().size.width, 5 + width("Opening act", 200) + 5);

  auto vote = KVTHorizontalLabelTimelineCell::initWithFrame(
      {0, 0, 0, 50}, "Time to vote", kTimelineIdentVote, "img_heart_timeline.png");
  ASSERT_TRUE(vote->left());
  ASSERT_TRUE(vote->image());
  EXPECT_TRUE(vote->image()->image());
  // The 13-point icon takes the number's place at x 8 and is centred on y 25 (18.5 + 6.5). The
  // label follows at 26, which is 8 + 13 + 5.
  EXPECT_EQ(vote->image()->frame(), ui::Rect(8, 18.5, 13, 13));
  EXPECT_EQ(vote->countryNameLabel()->frame().origin.x, 26);
  EXPECT_EQ(vote->ident(), kTimelineIdentVote);
}

TEST_F(HorizontalTimelineTest, CellsShareTheWidestWidthCentredAndOnlyTheCurrentIsBright) {
  auto s = strip();
  for (auto& c : s.cells) EXPECT_EQ(c->frame().size.width, s.cellWidth);
  // Centred: as much room left of the contents (after the splitter and
  // the 5-point gap) as right of them (before the closing gap).
  for (auto& c : s.cells) {
    double first = c->countryNameLabel()->frame().origin.x;
    if (c->numberLabel()) first = c->numberLabel()->frame().origin.x;
    if (auto* l = dynamic_cast<KVTHorizontalLabelTimelineCell*>(c.get()); l && l->image())
      first = l->image()->frame().origin.x;
    // leftRoom runs from the end of the leading gap (5, plus 3 more when the cell has a splitter)
    // to the first content. rightRoom runs from the label's end to the closing 5-point gap.
    // Rounding of the measured widths allows one point of difference.
    const double leftRoom = first - 5 - (c->left() ? 3.0 : 0.0);
    const double rightRoom = s.cellWidth - c->countryNameLabel()->frame().maxX() - 5;
    EXPECT_NEAR(leftRoom, rightRoom, 1.0);
    EXPECT_EQ(c->left() ? c->left()->frame().origin.x : 2.0, 2.0);
  }
  // At offset 0 the window covers cell 0 only, so that cell is at 1.0 and the others are at 0.6.
  auto alpha = [&](int i) { return s.cells[i]->countryNameLabel()->alpha(); };
  EXPECT_EQ(alpha(0), 1.0);
  EXPECT_EQ(alpha(1), 0.6);
  EXPECT_EQ(alpha(2), 0.6);

  // Two cells on, cell 2 becomes bright and cell 0 dims. The vote cell's icon follows its label's
  // alpha.
  s.scroller->setContentOffset({s.cellWidth * 2, 0});
  for (auto& c : s.cells) c->adjustFont();
  EXPECT_EQ(alpha(0), 0.6);
  EXPECT_EQ(alpha(2), 1.0);
  auto* vote = dynamic_cast<KVTHorizontalLabelTimelineCell*>(s.cells[2].get());
  EXPECT_EQ(vote->image()->alpha(), 1.0);
  // Halfway between two cells both touch the window.
  s.scroller->setContentOffset({s.cellWidth * 2.5, 0});
  for (auto& c : s.cells) c->adjustFont();
  EXPECT_EQ(alpha(2), 1.0);
  EXPECT_EQ(alpha(3), 1.0);
  EXPECT_EQ(alpha(1), 0.6);
}

TEST_F(HorizontalTimelineTest, HitViewHandsTouchesInsideToTheStrip) {
  auto scroller = std::make_shared<ui::ScrollView>(ui::Rect(100, 0, 120, 50));
  // The hit view spans the 320-wide band at y 15 and 50 high. Points inside its own bounds go to
  // the scroller, even points far from the scroller's x of 100. Points outside, at y 60 or x -1,
  // find nothing.
  KVTCustomScrollerHitView hit({0, 15, 320, 50}, scroller);
  EXPECT_EQ(hit.hitTest({10, 10}, nullptr), scroller);
  EXPECT_EQ(hit.hitTest({310, 49}, nullptr), scroller);
  EXPECT_EQ(hit.hitTest({10, 60}, nullptr), nullptr);
  EXPECT_EQ(hit.hitTest({-1, 10}, nullptr), nullptr);
}

// Renders a strip under the screen's band and compares it with the
// reference picture (rewritten when KVT_UPDATE_REFERENCES is set).
TEST_F(HorizontalTimelineTest, StripSnapshot) {
  // A full-screen key window over a dark root view gives the snapshot a fixed background. The
  // fixture's TearDown takes window_ down.
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  auto root = std::make_shared<ui::ViewController>();
  root->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  auto s = strip();
  // Centred on the 320-point screen and offset by one cell, so the artist cell is the bright one
  // and the label cells show dimmed on either side.
  s.scroller->setFrame({(320 - s.cellWidth) / 2, 15, s.cellWidth, 50});
  s.scroller->setContentOffset({s.cellWidth, 0});
  for (auto& c : s.cells) c->adjustFont();
  root->view()->addSubview(s.scroller);
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "running_order_strip.png");
}

}  // namespace
}  // namespace liveshowtest
