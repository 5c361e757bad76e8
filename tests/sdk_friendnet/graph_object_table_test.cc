/*
 * Tests the graph-object table data source, its cell and its selection against a real table view
 * in the UI fixture's key window. `Controller` supplies each item's title, picture URL and filter.
 * `NeedsData` records the index paths at which the source asks for more data, and `Changes` counts
 * selection notices. Each test binds the source to a 320×460 table. `fill` then appends objects,
 * updates the source, reloads the table and lays it out, so the table reads the sections the
 * update just built. `SelectionTest` adds a selection object as the table's delegate, with three
 * users that land in three sections.
 */
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "sdk/friendnet/graph_object_table_cell.h"
#include "sdk/friendnet/graph_object_table_data_source.h"
#include "sdk/friendnet/graph_object_table_selection.h"
#include "tests/kit/test_server.h"
#include "tests/sdk_friendnet/fn_ui_fixture.h"

namespace {

using fntest::FNUITest;

// Builds a user with string id and first name; last_name is only set when given.
FNGraphObjectPtr user(const std::string& id, const std::string& first,
                      std::optional<std::string> last = std::nullopt) {
  base::Dictionary d{{"id", id}, {"first_name", first}};
  if (last) d.set("last_name", *last);
  return FNGraphObject::graphObjectWrappingDictionary(d);
}

class Controller : public FNGraphObjectViewControllerDelegate {
 public:
  std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override {
    // Row titles come from first_name.
    return item->objectForKey("first_name").value().stringValue();
  }
  std::optional<std::string> graphObjectTableDataSourcePictureUrlOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override {
    // A non-string picture value yields no URL, so nothing is loaded for that item.
    auto v = item->objectForKey("picture").value();
    if (v.isString()) return v.string();
    return std::nullopt;
  }
  bool graphObjectTableDataSourceFilterIncludesItem(FNGraphObjectTableDataSource&,
                                                    const FNGraphObjectPtr& item) override {
    // An item is left out when its id equals `excluded`.
    return item->objectForKey("id").value().stringValue() != excluded;
  }
  std::string excluded;
};

class NeedsData : public FNGraphObjectDataSourceDataNeededDelegate {
 public:
  void graphObjectTableDataSourceNeedsData(FNGraphObjectTableDataSource&,
                                           ui::IndexPath path) override {
    asked.push_back(path);
  }
  std::vector<ui::IndexPath> asked;
};

class Changes : public FNGraphObjectSelectionChangedDelegate {
 public:
  void graphObjectTableSelectionDidChange(FNGraphObjectTableSelection&) override { ++count; }
  int count = 0;
};

class GraphObjectTableTest : public FNUITest {
 protected:
  // The controller delegate is set before the source is bound to the table.
  void SetUp() override {
    FNUITest::SetUp();
    source_ = std::make_shared<FNGraphObjectTableDataSource>();
    source_->setControllerDelegate(controller_);
    table_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 460));
    window_->addSubview(table_);
    source_->bindTableView(*table_);
  }
  // The order matters: the table only sees new objects after `update` has rebuilt the sections and
  // `reloadData` has run.
  void fill(std::vector<FNGraphObjectPtr> items) {
    source_->appendGraphObjects(items);
    source_->update();
    table_->reloadData();
    table_->layoutIfNeeded();
  }
  std::shared_ptr<Controller> controller_ = std::make_shared<Controller>();
  std::shared_ptr<FNGraphObjectTableDataSource> source_;
  std::shared_ptr<ui::TableView> table_;
};

// "name" is both requested and the group field, yet appears once. Sorting ignores case, so "Zeta"
// lands after "picture"; a case-sensitive sort would put it first.
TEST_F(GraphObjectTableTest, FieldsForRequestAreSortedWithoutRegardToCaseAndIncludeTheGroupField) {
  source_->setGroupByField("name");
  EXPECT_EQ(source_->fieldsForRequestIncluding({}, {"id", "name"}), "id,name");
  source_->setGroupByField("first_name");
  EXPECT_EQ(source_->fieldsForRequestIncluding(
                {"Zeta"}, {"id", "name", "first_name", "middle_name", "last_name", "picture"}),
            "first_name,id,last_name,middle_name,name,picture,Zeta");
}

// Keys are first letters in upper case: Anna and alf give "A", bob and B give "B", Carl gives "C".
// That makes three table sections, but with only five objects no headers or index titles are
// shown.
TEST_F(GraphObjectTableTest, FirstLetterSectionsAppearFromSixObjectsOn) {
  source_->setGroupByField("first_name");
  source_->setSortingByFields({"first_name"}, true);
  fill({user("1", "bob"), user("2", "Anna"), user("3", "B"), user("4", "alf"), user("5", "Carl")});
  EXPECT_FALSE(source_->showSections());
  EXPECT_EQ(source_->indexKeys(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(table_->numberOfSections(), 3);
  EXPECT_FALSE(source_->titleForHeader(*table_, 0));
  EXPECT_TRUE(source_->sectionIndexTitles(*table_).empty());
  // "B" and "bob" share a key; inside it the order is the sort's.
  EXPECT_EQ(source_->itemAtIndexPath({1, 0})->objectForKey("first_name").value().string(), "B");
  EXPECT_EQ(source_->itemAtIndexPath({1, 1})->objectForKey("first_name").value().string(), "bob");

  // A sixth object (without the field, so under "", sorted first) turns both on.
  fill({FNGraphObject::graphObjectWrappingDictionary({{"id", "6"}})});
  EXPECT_TRUE(source_->showSections());
  EXPECT_EQ(source_->indexKeys().front(), "");
  EXPECT_EQ(source_->titleForHeader(*table_, 1), "A");
  EXPECT_EQ(source_->sectionIndexTitles(*table_).size(), 4u);
}

// With collation, the table has one section per collation title, even an empty one. An empty
// section such as "B" gets no header title.
TEST_F(GraphObjectTableTest, CollationGivesEverySectionAndHidesEmptyHeaders) {
  source_->setGroupByField("first_name");
  source_->setUseCollation(true);
  fill({user("1", "Zoe"), user("2", "Ann"), user("3", "Abe"), user("4", "Zed"), user("5", "Max"),
        user("6", "Ida")});
  const auto titles = source_->collation()->sectionTitles();
  EXPECT_EQ(table_->numberOfSections(), static_cast<int>(titles.size()));
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(source_->titleForHeader(*table_, 0), "A");
  EXPECT_FALSE(source_->titleForHeader(*table_, 1));  // "B" is empty
  EXPECT_EQ(source_->sectionIndexTitles(*table_), source_->collation()->sectionIndexTitles());
  // The lookup matches by id, so a fresh instance finds the stored one in section "Z".
  auto path = source_->indexPathForItem(user("4", "Zed"));  // another instance, same id
  ASSERT_TRUE(path);
  EXPECT_EQ(source_->titleForSection(path->section), "Z");
  EXPECT_EQ(source_->itemAtIndexPath(*path)->objectForKey("id").value().string(), "4");
}

// Bea's id is excluded, so only section "A" is built and Bea has no index path.
TEST_F(GraphObjectTableTest, FilterLeavesObjectsOutOfTheSections) {
  controller_->excluded = "2";
  source_->setGroupByField("first_name");
  fill({user("1", "Ann"), user("2", "Bea")});
  EXPECT_EQ(source_->indexKeys(), std::vector<std::string>{"A"});
  EXPECT_FALSE(source_->indexPathForItem(user("2", "Bea")));
}

// While more objects are expected and a data-needed delegate is set, the last section gets one
// extra loading row. Section 1 therefore has Bea plus that row. Showing the row asks the delegate
// exactly once for {1, 1}, and its cell animates an indicator and shows no title.
TEST_F(GraphObjectTableTest, LoadingRowOnlyInTheLastSectionWhileMoreIsExpected) {
  auto needs = std::make_shared<NeedsData>();
  source_->setGroupByField("first_name");
  // No data, no sections: no loading row, nobody asked.
  fill({});
  // At this point no data-needed delegate has been set.
  EXPECT_EQ(table_->numberOfSections(), 0);
  EXPECT_TRUE(needs->asked.empty());

  source_->setDataNeededDelegate(needs);
  fill({user("1", "Ann"), user("2", "Bea")});
  EXPECT_EQ(table_->numberOfRows(0), 1);
  EXPECT_EQ(table_->numberOfRows(1), 2);
  EXPECT_TRUE(source_->isActivityIndicatorIndexPath({1, 1}));
  ASSERT_EQ(needs->asked.size(), 1u);
  EXPECT_EQ(needs->asked[0], (ui::IndexPath{1, 1}));
  auto cell = std::dynamic_pointer_cast<FNGraphObjectTableCell>(table_->cellForRow({1, 1}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->activityIndicator()->isAnimating());
  EXPECT_FALSE(cell->title());

  // Appending nullopt marks the end, so the loading row disappears and section 1 drops to one row.
  source_->appendGraphObjects(std::nullopt);  // the end
  source_->update();
  table_->reloadData();
  EXPECT_EQ(table_->numberOfRows(1), 1);
  // A new request expects more again.
  source_->prepareForNewRequest();
  EXPECT_TRUE(source_->expectingMoreGraphObjects());
  EXPECT_FALSE(source_->hasGraphObjects());
}

// The server answers with an 8×8 PNG at one path and a 404 at the other. Both rows start loading
// when filled and show the 4×4 placeholder meanwhile. The loop runs up to 20 seconds until both
// connections finish. Row A then shows the 8-pixel image, while the failed row B keeps the
// placeholder.
TEST_F(GraphObjectTableTest, PicturesLoadIntoVisibleRowsAndAFailureKeepsTheDefault) {
  kit::TestServer server;
  auto png = gfx::Context::createBitmap({8, 8});
  png->setFillColor(ui::Color::redColor());
  png->fillAll();
  auto bytes = png->encodePNG();
  server.get("/ok.png",
             kit::TestServer::text(std::string(bytes->begin(), bytes->end()), 200, "image/png"));
  server.get("/bad.png", kit::TestServer::text("nope", 404));
  auto placeholder = gfx::Context::createBitmap({4, 4})->makeImage();
  source_->setDefaultPicture(placeholder);
  source_->setItemPicturesEnabled(true);
  auto a = FNGraphObject::graphObjectWrappingDictionary(
      {{"id", "1"}, {"first_name", "Ann"}, {"picture", server.url("/ok.png")}});
  auto b = FNGraphObject::graphObjectWrappingDictionary(
      {{"id", "2"}, {"first_name", "Bob"}, {"picture", server.url("/bad.png")}});
  fill({a, b});
  EXPECT_EQ(source_->pendingURLConnections().size(), 2u);
  auto cellA = std::dynamic_pointer_cast<FNGraphObjectTableCell>(table_->cellForRow({0, 0}));
  EXPECT_EQ(cellA->picture(), placeholder);
  rl::RunLoop::main().runUntil([&] { return source_->pendingURLConnections().empty(); }, 20);
  EXPECT_TRUE(source_->pendingURLConnections().empty());
  EXPECT_NE(cellA->picture(), placeholder);
  EXPECT_EQ(cellA->picture()->pixelWidth(), 8);
  auto cellB = std::dynamic_pointer_cast<FNGraphObjectTableCell>(table_->cellForRow({0, 1}));
  EXPECT_EQ(cellB->picture(), placeholder);
}

// With neither picture nor subtitle, the title spans 4 to 316 of the 320-wide cell, centred
// vertically at y 11. A 40×40 picture at (1, 1) pushes the text to x 46, and the subtitle ends at
// the same 316 edge. The title moves up to y 3 to make room for the subtitle below it. The suffix
// starts right after the title's width, and a bold suffix has a heavier font than the title.
TEST_F(GraphObjectTableTest, CellLaysOutPictureTitleSuffixAndSubtitle) {
  FNGraphObjectTableCell cell(ui::TableViewCellStyle::Subtitle, "c");
  cell.setFrame(ui::Rect(0, 0, 320, 43));
  cell.setTitle("Ann");
  cell.layoutSubviews();
  EXPECT_EQ(cell.textLabel()->frame(), ui::Rect(4, 11, 312, 20));  // no picture, no subtitle
  EXPECT_TRUE(cell.pictureView()->isHidden());

  cell.setPicture(gfx::Context::createBitmap({4, 4})->makeImage());
  cell.setSubtitle("Coffee");
  cell.setTitleSuffix("Lee");
  cell.setBoldTitleSuffix(true);
  cell.layoutSubviews();
  EXPECT_EQ(cell.pictureView()->frame(), ui::Rect(1, 1, 40, 40));
  EXPECT_EQ(cell.detailTextLabel()->frame(), ui::Rect(46, 23, 270, 15));
  const ui::Rect title = cell.textLabel()->frame();
  EXPECT_EQ(title.origin.y, 3);
  EXPECT_EQ(cell.titleSuffixLabel()->frame().origin.x, 46 + title.size.width);
  EXPECT_TRUE(cell.titleSuffixLabel()->font().weight() > cell.textLabel()->font().weight());

  // Clearing the suffix hides its label but keeps it for reuse.
  cell.setTitleSuffix(std::nullopt);
  cell.layoutSubviews();
  ASSERT_TRUE(cell.titleSuffixLabel());  // kept for reuse
  EXPECT_TRUE(cell.titleSuffixLabel()->isHidden());

  // The indicator stays horizontally centred: on a 200-wide cell its centre x is 100.
  cell.startAnimatingActivityIndicator();
  cell.setFrame(ui::Rect(0, 0, 200, 43));
  cell.layoutIfNeeded();
  EXPECT_EQ(cell.activityIndicator()->center().x, 100);
}

// Ann, Bea and Cid fall into sections A, B and C, one row each, so every item sits at {section,
// 0}.
class SelectionTest : public GraphObjectTableTest {
 protected:
  void SetUp() override {
    GraphObjectTableTest::SetUp();
    selection_ = FNGraphObjectTableSelection::initWithDataSource(source_);
    selection_->setDelegate(changes_);
    table_->setTableDelegate(selection_);
    source_->setGroupByField("first_name");
    fill({user("1", "Ann"), user("2", "Bea"), user("3", "Cid")});
  }
  ui::TableViewCellPtr cell(int section) { return table_->cellForRow({section, 0}); }
  std::shared_ptr<FNGraphObjectTableSelection> selection_;
  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
};

// Each selection change posts a notice that arrives 0.1 s of manual clock later, so both notices
// land after `run(0.1)`. In single mode, selecting B unchecks A. Tapping the selected row again
// empties the selection and posts a third notice.
TEST_F(SelectionTest, SingleSelectionMovesTheCheckmarkAndNotifiesOnceLater) {
  selection_->setAllowsMultipleSelection(false);
  selection_->didSelectRow(*table_, {0, 0});
  selection_->didSelectRow(*table_, {1, 0});
  EXPECT_EQ(changes_->count, 0);  // the notice comes 0.1 s later
  run(0.1);
  EXPECT_EQ(changes_->count, 2);
  ASSERT_EQ(selection_->selection().size(), 1u);
  EXPECT_EQ(selection_->selection()[0]->objectForKey("id").value().string(), "2");
  EXPECT_EQ(cell(0)->accessoryType(), ui::TableViewCellAccessoryType::None);
  EXPECT_EQ(cell(1)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
  // Tapping it again deselects and notifies.
  selection_->didSelectRow(*table_, {1, 0});
  run(0.1);
  EXPECT_TRUE(selection_->selection().empty());
  EXPECT_EQ(changes_->count, 3);
}

// Multiple selection is not switched off here, so both rows stay selected. Selecting an item whose
// id is already present adds nothing but still posts a notice, giving three. Clearing posts a
// single notice, and clearing an empty selection posts none.
TEST_F(SelectionTest, MultipleSelectionComparesByIdAndClearsWithOneNotice) {
  selection_->didSelectRow(*table_, {0, 0});
  selection_->didSelectRow(*table_, {2, 0});
  selection_->selectItem(user("1", "Ann again"), nullptr);  // same id: not added, still told
  run(0.1);
  EXPECT_EQ(selection_->selection().size(), 2u);
  EXPECT_EQ(changes_->count, 3);
  EXPECT_TRUE(selection_->selectionIncludesItem(user("3", "other instance")));
  EXPECT_NE(selection_->description().find("selection: [1, 3]>"), std::string::npos);

  selection_->clearSelectionInTableView(table_.get());
  run(0.1);
  EXPECT_EQ(changes_->count, 4);
  EXPECT_EQ(cell(0)->accessoryType(), ui::TableViewCellAccessoryType::None);
  selection_->clearSelectionInTableView(table_.get());  // empty: no notice
  run(0.1);
  EXPECT_EQ(changes_->count, 4);
}

// With a data-needed delegate set, the last section, C, gains a loading row at {2, 1}. Tapping
// that row leaves the selection empty and posts no notice.
TEST_F(SelectionTest, TheLoadingRowSelectsNothing) {
  auto needs = std::make_shared<NeedsData>();
  source_->setDataNeededDelegate(needs);
  table_->reloadData();
  selection_->didSelectRow(*table_, {2, 1});
  run(0.1);
  EXPECT_TRUE(selection_->selection().empty());
  EXPECT_EQ(changes_->count, 0);
}

}  // namespace
