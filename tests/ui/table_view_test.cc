/*
 * Drives the table view through geometry, cell reuse, selection, the section index and batch
 * updates. Rows serves as both data source and delegate, and records cells made, rows displayed
 * and rows selected. SetUp fills three sections of 30 rows named "section.row" and lays the
 * 320x480 table out in a visible window. Each test therefore starts with the first screen of cells
 * already built.
 */
#include "platform/ui/table_view.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::IndexPath;

// Counts prepareForReuse calls, so a test can tell pooled cells from new ones; the base runs first
// so its own reset still happens.
class CountingCell : public ui::TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  int reused = 0;
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reused;
  }
};

// Sections of named rows; row 0 of each section is 88 points high.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  // The model the table reads; tests change it first and then tell the table what changed.
  std::vector<std::vector<std::string>> sections;
  // Goes up only when the reuse pool is empty and a fresh cell has to be built.
  int made = 0;
  std::vector<IndexPath> selected;
  std::vector<IndexPath> displayed;

  int numberOfSections(ui::TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRows(ui::TableView&, int s) override {
    return static_cast<int>(sections[static_cast<size_t>(s)].size());
  }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, IndexPath ip) override {
    auto cell = table.dequeueReusableCell("row");
    if (!cell) {
      // New cells use the same "row" identifier they are dequeued by, so they join the pool that
      // later dequeues draw from.
      cell = std::make_shared<CountingCell>(ui::TableViewCellStyle::Value1, "row");
      ++made;
    }
    cell->textLabel()->setText(
        sections[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
    return cell;
  }
  std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
    return "Section " + std::to_string(s);
  }
  std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return {"A", "B", "C"}; }
  int sectionForSectionIndexTitle(ui::TableView&, const std::string& t, int) override {
    // Maps the three index titles to their sections; any other title goes to section 0.
    return t == "C" ? 2 : t == "B" ? 1 : 0;
  }
  std::optional<double> heightForRow(ui::TableView&, IndexPath ip) override {
    if (ip.row == 0) return 88.0;
    // No value means the table's default height, which the geometry test shows is 44.
    return std::nullopt;
  }
  void willDisplayCell(ui::TableView&, ui::TableViewCell&, IndexPath ip) override {
    displayed.push_back(ip);
  }
  void didSelectRow(ui::TableView&, IndexPath ip) override { selected.push_back(ip); }
};

class TableViewTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (int s = 0; s < 3; ++s) {
      rows_->sections.emplace_back();
      for (int r = 0; r < 30; ++r)
        rows_->sections.back().push_back(std::to_string(s) + "." + std::to_string(r));
    }
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    table_->setDataSource(rows_);
    table_->setTableDelegate(rows_);
    window_->addSubview(table_);
    // Forces the first layout now, so visible cells exist before a test body runs.
    table_->layoutIfNeeded();
  }
  std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::TableView> table_;
};

TEST_F(TableViewTest, HeightsAndGeometryFollowTheDelegate) {
  // Header 22, row 0 88, then 44 each.
  EXPECT_EQ(table_->rectForRow({0, 0}), ui::Rect(0, 22, 320, 88));
  EXPECT_EQ(table_->rectForRow({0, 1}), ui::Rect(0, 110, 320, 44));
  // 22 + 88 + 29 × 44 = 1386 points per section, 4158 for all three.
  double section = 22 + 88 + 29 * 44;
  EXPECT_DOUBLE_EQ(table_->contentSize().height, 3 * section);
  // y 111 falls in row 1, which spans 110 to 154; y 5 is inside the 22-point header.
  EXPECT_EQ(table_->indexPathForRowAtPoint(ui::Point{10, 111}), (IndexPath{0, 1}));
  EXPECT_FALSE(table_->indexPathForRowAtPoint(ui::Point{10, 5})) << "a header is no row";
  EXPECT_EQ(table_->indexPathsForVisibleRows().front(), (IndexPath{0, 0}));
  // Row k ≥ 1 starts at 110 + (k − 1) × 44. Row 9 starts at 462, inside the 480-point view, so it
  // is the last visible row.
  EXPECT_EQ(table_->indexPathsForVisibleRows().back(), (IndexPath{0, 9}));
  EXPECT_EQ(table_->cellForRow({0, 1})->textLabel()->text(), "0.1");
  EXPECT_FALSE(table_->cellForRow({1, 0})) << "only visible rows have cells";
}

TEST_F(TableViewTest, CellsAreReusedWhenScrolling) {
  int first = rows_->made;
  // Rows 0 to 9 are on screen after the first layout, one new cell each.
  EXPECT_EQ(first, 10);
  ui::DeviceInput().drag(ui::Point{160, 450}, ui::Point{160, 50}, 2.0, 20);
  run(3);
  table_->scrollToRow({2, 29}, ui::TableViewScrollPosition::Bottom, false);
  EXPECT_LE(rows_->made, first + 2) << "scrolled cells come from the pool";
  int reused = 0;
  // The cast holds because every cell this data source creates is a CountingCell.
  for (auto& c : table_->visibleCells()) reused += static_cast<CountingCell&>(*c).reused;
  EXPECT_GT(reused, 0);
  EXPECT_EQ(table_->indexPathsForVisibleRows().back(), (IndexPath{2, 29}));
  EXPECT_GT(rows_->displayed.size(), 20u);
  // A bottom-aligned scroll to the last row ends at 4158 − 480 = 3678.
  EXPECT_DOUBLE_EQ(table_->contentOffset().y, table_->contentSize().height - 480);
}

TEST_F(TableViewTest, TapSelectsAndSectionIndexJumps) {
  // y 130 lies in row 1 of section 0, between 110 and 154.
  ui::DeviceInput().tap(ui::Point{100, 130});
  EXPECT_EQ(rows_->selected, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_TRUE(table_->cellForRow({0, 1})->isSelected());
  // Index 2 is title "C", which the delegate maps to section 2. Index 3 has no title, since there
  // are only three, and returns false.
  EXPECT_TRUE(table_->tapSectionIndex(2));
  EXPECT_DOUBLE_EQ(table_->contentOffset().y, table_->rectForSection(2).minY());
  EXPECT_FALSE(table_->tapSectionIndex(3));
}

TEST_F(TableViewTest, UpdatesMustMatchTheDataSource) {
  table_->beginUpdates();
  // Model change is one insertion and two removals, so section 0 goes from 30 to 31 to 29 rows,
  // matching the row count checked after endUpdates.
  rows_->sections[0].insert(rows_->sections[0].begin() + 1, "new");
  rows_->sections[0].erase(rows_->sections[0].begin() + 5);
  rows_->sections[0].erase(rows_->sections[0].begin() + 6);
  table_->insertRows({{0, 1}}, ui::TableViewRowAnimation::Fade);
  table_->deleteRows({{0, 5}, {0, 7}}, ui::TableViewRowAnimation::Fade);
  table_->endUpdates();
  EXPECT_EQ(table_->numberOfRows(0), 29);
  EXPECT_EQ(table_->cellForRow({0, 1})->textLabel()->text(), "new");

  // A single change outside beginUpdates/endUpdates is applied at once, leaving two sections.
  rows_->sections.erase(rows_->sections.begin());
  table_->deleteSections({0}, ui::TableViewRowAnimation::Fade);
  EXPECT_EQ(table_->numberOfSections(), 2);

  // Section 0 silently grows to 31 rows while the call announces an insertion in section 1, so the
  // counts cannot match and insertRows throws.
  rows_->sections[0].push_back("unannounced");
  EXPECT_THROW(table_->insertRows({{1, 0}}, ui::TableViewRowAnimation::Fade), base::Exception);
}

}  // namespace
