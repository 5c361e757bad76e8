/*
 * Tests the paging loader that fills a grouped table data source from Graph list answers, and the
 * friend and place pickers built on it, against the fixture's loopback server. friendJSON and
 * sevenFriends build a canned friend list. LoaderEvents, PickerEvents and PlaceEvents count or
 * record delegate callbacks, so tests can assert how many pages, ends, cancellations, errors and
 * changes were reported. run(seconds) advances the fixture's clock and idle() lets pending work
 * finish; together they measure the two-second refresh and the search throttle. Each fixture
 * either opens an active session or leaves one out on purpose, and the tests check that nothing is
 * requested without one.
 */
#include <gtest/gtest.h>

#include "platform/base/format.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/friend_picker_view_controller.h"
#include "sdk/friendnet/graph_object_paging_loader.h"
#include "sdk/friendnet/graph_object_table_cell.h"
#include "sdk/friendnet/picker_cache_descriptor.h"
#include "sdk/friendnet/place_picker_view_controller.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/session_insights_state.h"
#include "tests/sdk_friendnet/fn_graph_fixture.h"

namespace {

using fntest::FNGraphTest;

// middle_name is added only when given. For ("2", "Anna", "Young", "Maria") the name field is
// "Anna Young", never including the middle name, and middle_name is "Maria".
std::string friendJSON(const std::string& id, const std::string& first, const std::string& last,
                       const std::string& middle = "") {
  std::string m = middle.empty() ? "" : ",\"middle_name\":\"" + middle + "\"";
  return "{\"id\":\"" + id + "\",\"first_name\":\"" + first + "\",\"last_name\":\"" + last +
         "\",\"name\":\"" + first + " " + last + "\"" + m + "}";
}

// Seven placeholders, filled in order by base::format with the seven friend objects of
// sevenFriends.
const char* kSevenFriends = "{\"data\":[%@,%@,%@,%@,%@,%@,%@]}";

std::string sevenFriends() {
  // The ids run 1 to 7 in an order sorted by neither first nor last name, so the picker's sorting
  // shows in the ids it lists.
  return base::format(kSevenFriends, friendJSON("1", "Zoe", "Adams"),
                      friendJSON("2", "Anna", "Young", "Maria"), friendJSON("3", "Bob", "Marsh"),
                      friendJSON("4", "Carl", "Brown"), friendJSON("5", "Ann", "Zimmer"),
                      friendJSON("6", "Mia", "Cole"), friendJSON("7", "Ben", "Ng"));
}

// Records the URL of each page load and counts pages, ends and cancellations. Errors are kept
// whole so their domain, code and userInfo can be checked.
class LoaderEvents : public FNGraphObjectPagingLoaderDelegate {
 public:
  void pagingLoaderWillLoadURL(FNGraphObjectPagingLoader&, const std::string& url) override {
    urls.push_back(url);
  }
  void pagingLoaderDidLoadData(FNGraphObjectPagingLoader&,
                               const std::shared_ptr<FNGraphObject>&) override {
    ++pages;
  }
  void pagingLoaderDidFinishLoading(FNGraphObjectPagingLoader&) override { ++finished; }
  void pagingLoaderHandleError(FNGraphObjectPagingLoader&, const base::Error& e) override {
    errors.push_back(e);
  }
  void pagingLoaderWasCancelled(FNGraphObjectPagingLoader&) override { ++cancelled; }
  std::vector<std::string> urls;
  int pages = 0;
  int finished = 0;
  int cancelled = 0;
  std::vector<base::Error> errors;
};

// Gives each item its "name" value as its title. value() assumes the item has a name.
class Titles : public FNGraphObjectViewControllerDelegate {
 public:
  std::optional<std::string> graphObjectTableDataSourceTitleOfItem(
      FNGraphObjectTableDataSource&, const FNGraphObjectPtr& item) override {
    return item->objectForKey("name").value().stringValue();
  }
};

class PagingLoaderTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    session_ = openActiveSession();
    source_->setControllerDelegate(titles_);
    // Groups rows by name, so items named "A" and "B" fall into two sections.
    source_->setGroupByField("name");
  }
  // mode is one of the FNPagingMode constants. Every loader shares the fixture's session, data
  // source and event recorder.
  std::shared_ptr<FNGraphObjectPagingLoader> loader(int mode) {
    auto l = FNGraphObjectPagingLoader::initWithDataSource(source_, mode);
    l->setSession(session_);
    l->setDelegate(events_);
    return l;
  }
  std::shared_ptr<FNRequest> request(const std::string& path) {
    return std::make_shared<FNRequest>(session_, path);
  }
  std::shared_ptr<FNSession> session_;
  std::shared_ptr<FNGraphObjectTableDataSource> source_ =
      std::make_shared<FNGraphObjectTableDataSource>();
  std::shared_ptr<Titles> titles_ = std::make_shared<Titles>();
  std::shared_ptr<LoaderEvents> events_ = std::make_shared<LoaderEvents>();
};

TEST_F(PagingLoaderTest, ImmediateModeFollowsNextLinksOnlyWithATable) {
  graph_.get("/list", json("{\"data\":[{\"id\":\"1\",\"name\":\"A\"}],\"paging\":{\"next\":\"" +
                           graph_.url("/list2") + "\"}}"));
  graph_.get("/list2", json("{\"data\":[{\"id\":\"2\",\"name\":\"B\"}],\"paging\":{\"next\":\"" +
                            graph_.url("/list3") + "\"}}"));
  graph_.get("/list3", json("{\"data\":[]}"));
  auto l = loader(FNPagingModeImmediate);
  // Loading from "list" starts the query that immediate mode follows through the next links.
  l->startLoadingWithRequest(request("list"), std::string("T"), false);
  idle();
  // Without a table the loader keeps the next link but does not follow it.
  EXPECT_EQ(graph_.countOf("/list2"), 0);  // no table: it waits
  ASSERT_TRUE(l->nextLink());
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 400));
  source_->bindTableView(*table);
  // Binding the data source and giving the loader a table lets it follow /list2, then /list3, on
  // the next idle.
  l->setTableView(table);
  idle();
  EXPECT_EQ(graph_.countOf("/list2"), 1);
  EXPECT_EQ(graph_.countOf("/list3"), 1);
  EXPECT_EQ(source_->data().size(), 2u);
  // /list3 has an empty data array, which ends the query even though pages came before it.
  EXPECT_EQ(events_->finished, 1);  // the empty page ends it
  EXPECT_FALSE(source_->expectingMoreGraphObjects());
  // One URL each for /list, /list2 and /list3.
  EXPECT_EQ(events_->urls.size(), 3u);
}

TEST_F(PagingLoaderTest, OnDemandWaitsForTheLoadingRowAndALastPageWithoutALinkFinishes) {
  graph_.get("/places", json("{\"data\":[{\"id\":\"1\",\"name\":\"A\"}],\"paging\":{\"next\":\"" +
                             graph_.url("/places2") + "\"}}"));
  graph_.get("/places2", json("{\"data\":[{\"id\":\"2\",\"name\":\"B\"}]}"));
  // One row high: the loading row is out of sight at first.
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 43));
  source_->bindTableView(*table);
  auto l = loader(FNPagingModeOnDemand);
  l->setTableView(table);
  l->startLoadingWithRequest(request("places"), std::string("T"), false);
  idle();
  // The next page waits while the loading row is out of sight.
  EXPECT_EQ(graph_.countOf("/places2"), 0);
  // Once the table shows its loading row the next page follows.
  table->setFrame(ui::Rect(0, 0, 320, 400));
  table->layoutIfNeeded();
  idle();
  EXPECT_EQ(graph_.countOf("/places2"), 1);
  EXPECT_EQ(source_->data().size(), 2u);
  // The page without a next link ends the query: no loading row, the end told.
  table->layoutIfNeeded();
  idle();
  EXPECT_EQ(events_->finished, 1);
  EXPECT_FALSE(source_->expectingMoreGraphObjects());
  // Section 0 holds "A" and section 1 holds "B". Section 1 has one row, so no loading row follows
  // the last item.
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRows(1), 1);
}

TEST_F(PagingLoaderTest, RowsAddedAboveKeepTheRowInViewStill) {
  std::string later;
  // Ten items, M to V, for the first page. A, B and C on the second page sort above all of them.
  for (char c = 'M'; c <= 'V'; ++c) {
    later +=
        std::string(later.empty() ? "" : ",") + "{\"id\":\"" + c + "\",\"name\":\"" + c + "\"}";
  }
  graph_.get("/names", json("{\"data\":[" + later + "],\"paging\":{\"next\":\"" +
                            graph_.url("/names2") + "\"}}"));
  graph_.get("/names2", json("{\"data\":[{\"id\":\"A\",\"name\":\"A\"},{\"id\":\"B\","
                             "\"name\":\"B\"},{\"id\":\"C\",\"name\":\"C\"}],"
                             "\"paging\":{\"next\":\"" +
                             graph_.url("/names3") + "\"}}"));
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 172));
  source_->bindTableView(*table);
  auto l = loader(FNPagingModeOnDemand);
  l->setTableView(table);
  l->startLoadingWithRequest(request("names"), std::string("T"), false);
  idle();
  // Scrolls 200 points down, so the rows in view are among the first page's later items.
  table->setContentOffset(ui::Point{0, 200});
  table->layoutIfNeeded();
  auto visible = table->indexPathsForVisibleRows();
  ASSERT_GE(visible.size(), 2u);
  auto anchor = source_->itemAtIndexPath(visible[1]);
  // The anchor row's distance from the top of the visible area before the insert.
  const double onScreen = table->rectForRow(visible[1]).origin.y - table->contentOffset().y;
  l->followNextLink();
  idle();
  // 10 + 3 items. The three rows inserted above the anchor move it down, and the content offset
  // must move by the same amount for this distance to stay equal.
  ASSERT_EQ(source_->data().size(), 13u);
  auto path = source_->indexPathForItem(anchor);
  ASSERT_TRUE(path);
  EXPECT_EQ(table->rectForRow(*path).origin.y - table->contentOffset().y, onScreen);
}

TEST_F(PagingLoaderTest, AnswerWithoutADataArrayIsAProtocolMismatch) {
  // The answer has "items" instead of "data".
  graph_.get("/odd", json("{\"items\":[]}"));
  auto l = loader(FNPagingModeImmediateNoView);
  l->startLoadingWithRequest(request("odd"), std::string("T"), false);
  idle();
  ASSERT_EQ(events_->errors.size(), 1u);
  EXPECT_EQ(events_->errors[0].domain(), FNErrorKeys::domain());
  EXPECT_EQ(events_->errors[0].code(), kFNErrorProtocolMismatch);
  // The parsed answer is attached to the error as a dictionary under parsedJSONResponse.
  EXPECT_TRUE(events_->errors[0].userInfo()[FNErrorKeys::parsedJSONResponse()].isDictionary());
}

TEST_F(PagingLoaderTest, ANewQueryCancelsTheOneInFlight) {
  graph_.get("/a", json("{\"data\":[]}"));
  auto l = loader(FNPagingModeImmediateNoView);
  l->startLoadingWithRequest(request("a"), std::string("T"), false);
  // A second start while the first is still in flight cancels it.
  l->startLoadingWithRequest(request("a"), std::string("T"), false);
  idle();
  EXPECT_EQ(events_->cancelled, 1);
  // Only the second query reaches its end.
  EXPECT_EQ(events_->finished, 1);
}

// --- Friend picker ---------------------------------------------------------

class PickerEvents : public FNFriendPickerDelegate {
 public:
  void friendPickerViewControllerDataDidChange(FNFriendPickerViewController&) override {
    ++dataChanges;
  }
  void friendPickerViewControllerSelectionDidChange(FNFriendPickerViewController&) override {
    ++selectionChanges;
  }
  // Users whose id equals excluded are filtered out. Left unset, it matches none of the seven ids.
  bool friendPickerViewControllerShouldIncludeUser(FNFriendPickerViewController&,
                                                   const FNGraphObjectPtr& user) override {
    return user->objectForKey("id").value().stringValue() != excluded;
  }
  void friendPickerViewControllerHandleError(FNFriendPickerViewController&,
                                             const base::Error&) override {
    ++errors;
  }
  int dataChanges = 0;
  int selectionChanges = 0;
  int errors = 0;
  std::string excluded;
};

class FriendPickerTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    graph_.get("/me/friends", json(sevenFriends()));
    picker_ = std::make_shared<FNFriendPickerViewController>();
    picker_->setDelegate(events_);
  }
  void show() {
    picker_->view()->setFrame(window_->bounds());
    window_->setRootViewController(picker_);
    idle();
  }
  // Walks every section and row and collects item ids in table order, skipping index paths that
  // hold no item.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    auto table = picker_->tableView();
    // Laid out first, so the row counts reflect the latest data.
    table->layoutIfNeeded();
    for (int s = 0; s < table->numberOfSections(); ++s) {
      for (int r = 0; r < table->numberOfRows(s); ++r) {
        auto item = picker_->dataSource()->itemAtIndexPath({s, r});
        if (item) out.push_back(item->objectForKey("id").value().stringValue());
      }
    }
    return out;
  }
  std::shared_ptr<FNFriendPickerViewController> picker_;
  std::shared_ptr<PickerEvents> events_ = std::make_shared<PickerEvents>();
};

TEST_F(FriendPickerTest, WithoutAnOpenSessionNothingLoads) {
  show();
  picker_->loadData();
  idle();
  // No session: no request is made and the picker keeps no session.
  EXPECT_EQ(graph_.countOf("/me/friends"), 0);
  EXPECT_EQ(picker_->session(), nullptr);
}

TEST_F(FriendPickerTest, ListsFriendsInCollationSectionsSortedByFirstOrLastName) {
  auto session = openActiveSession();
  show();
  picker_->loadData();
  idle();
  ASSERT_EQ(graph_.countOf("/me/friends"), 1);
  auto seen = graph_.requests();
  const std::string target = seen.back().target;
  const bool retina = FNUtility::isRetinaDisplay();
  // The fields are sorted and URL-encoded (%2C for commas, %28 and %29 for parentheses). On a
  // retina display the picture field asks for 100x100.
  EXPECT_NE(
      target.find(retina ? "fields=first_name%2Cid%2Clast_name%2Cmiddle_name%2Cname%2C"
                           "picture.width%28100%29.height%28100%29"
                         : "fields=first_name%2Cid%2Clast_name%2Cmiddle_name%2Cname%2Cpicture"),
      std::string::npos)
      << target;
  EXPECT_EQ(picker_->session(), session);
  // By first name: Ann, Anna, Ben, Bob, Carl, Mia, Zoe.
  EXPECT_EQ(titles(), (std::vector<std::string>{"5", "2", "7", "3", "4", "6", "1"}));
  EXPECT_TRUE(picker_->dataSource()->showSections());
  auto table = picker_->tableView();
  EXPECT_EQ(picker_->dataSource()->titleForHeader(*table, 0), "A");
  EXPECT_EQ(table->sectionIndexTitles().front(), "A");
  // One change for the page and one for the end of the list.
  EXPECT_EQ(events_->dataChanges, 2);  // the page, then the end

  // Titles: first (and middle) name, the last name as a suffix.
  auto anna = picker_->dataSource()->itemAtIndexPath({0, 1});
  EXPECT_EQ(picker_->graphObjectTableDataSourceTitleOfItem(*picker_->dataSource(), anna),
            "Anna Maria");
  EXPECT_EQ(picker_->graphObjectTableDataSourceTitleSuffixOfItem(*picker_->dataSource(), anna),
            "Young");

  // By last name, shown last name first: Adams, Brown, Cole, Marsh, Ng, Young, Zimmer.
  picker_->setSortOrdering(FNFriendNameOrderLastName);
  picker_->setDisplayOrdering(FNFriendNameOrderLastName);
  picker_->loadData();
  idle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"1", "4", "6", "3", "7", "2", "5"}));
  // anna is the same object from before the reload; only its title and suffix swap.
  EXPECT_EQ(picker_->graphObjectTableDataSourceTitleOfItem(*picker_->dataSource(), anna), "Young");
  EXPECT_EQ(picker_->graphObjectTableDataSourceTitleSuffixOfItem(*picker_->dataSource(), anna),
            "Anna Maria");
  // Sorted by last name, shown first name first: the suffix (last name) is bold.
  picker_->setDisplayOrdering(FNFriendNameOrderFirstName);
  FNGraphObjectTableCell cell(ui::TableViewCellStyle::Subtitle, "c");
  picker_->graphObjectTableDataSourceCustomizeTableCell(*picker_->dataSource(), cell);
  EXPECT_TRUE(cell.boldTitleSuffix());
  EXPECT_FALSE(cell.boldTitle());
}

TEST_F(FriendPickerTest, FilterAndMultipleSelection) {
  openActiveSession();
  // Excludes Mia, leaving six rows.
  events_->excluded = "6";
  show();
  picker_->loadData();
  idle();
  EXPECT_EQ(titles().size(), 6u);
  auto table = picker_->tableView();
  // Rows 0 and 1 of section A are Ann and Anna, since Mia is not in that section.
  picker_->selectionManager()->didSelectRow(*table, {0, 0});
  picker_->selectionManager()->didSelectRow(*table, {0, 1});
  // Gives the selection changes time to reach the cells and the delegate.
  run(0.1);
  EXPECT_EQ(picker_->selection().size(), 2u);
  EXPECT_EQ(events_->selectionChanges, 2);
  // Both rows keep their checkmark, so the picker allows more than one selection.
  EXPECT_EQ(table->cellForRow({0, 1})->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
  picker_->clearSelection();
  run(0.1);
  EXPECT_TRUE(picker_->selection().empty());
}

TEST_F(FriendPickerTest, ACachedListIsShownAtOnceAndReplacedTwoSecondsLater) {
  auto session = openActiveSession();
  // Warm the cache as an application would, with the picker's descriptor.
  auto descriptor = FNFriendPickerViewController::cacheDescriptor();
  std::weak_ptr<FNFriendPickerCacheDescriptor> weak = descriptor;
  descriptor->prefetchAndCacheForSession(session);
  descriptor.reset();  // it holds itself while it fetches
  // The local reference is gone, yet the descriptor is still alive while its fetch runs.
  ASSERT_FALSE(weak.expired());
  idle();
  EXPECT_TRUE(weak.expired());  // and lets go when done
  ASSERT_EQ(graph_.countOf("/me/friends"), 1);

  show();
  picker_->loadData();
  // The list came from the cache at once, without a request.
  EXPECT_EQ(graph_.countOf("/me/friends"), 1);
  EXPECT_EQ(titles().size(), 7u);
  EXPECT_TRUE(picker_->loader()->isResultFromCache());
  // At 1.9 s the refresh has not been sent yet.
  run(1.9);
  EXPECT_EQ(graph_.countOf("/me/friends"), 1);
  run(0.2);
  idle();
  // The refresh fires once, about 2 s after the cached list is shown, and the data is no longer
  // marked as from cache.
  EXPECT_EQ(graph_.countOf("/me/friends"), 2);  // the fresh list, 2 s later
  EXPECT_FALSE(picker_->loader()->isResultFromCache());
  run(5.0);
  // Five more seconds bring no further request, so the refresh happens only once.
  EXPECT_EQ(graph_.countOf("/me/friends"), 2);  // and no third
}

TEST_F(FriendPickerTest, WrongDescriptorIsRefusedAndClosingTheSessionEmptiesThePicker) {
  auto session = openActiveSession();
  // Distance 0 and limit -5 fall back to 1000 m and 100 results.
  auto place = FNPlacePickerViewController::cacheDescriptorWithLocationCoordinate(
      {1, 2}, 0, std::nullopt, -5, {});
  EXPECT_EQ(place->radiusInMeters(), 1000);
  EXPECT_EQ(place->resultsLimit(), 100);
  try {
    // A place descriptor given to a friend picker throws the prefixed InvalidOperationException.
    picker_->configureUsingCachedDescriptor(place);
    FAIL() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), FNSettings::prefixed(":InvalidOperationException"));
  }
  auto friends = FNFriendPickerViewController::cacheDescriptorWithUserID("42", {"gender"});
  picker_->configureUsingCachedDescriptor(friends);
  // Configuring from a friends descriptor takes over its user ID.
  EXPECT_EQ(picker_->userID(), "42");
  // A nil session starts nothing.
  friends->prefetchAndCacheForSession(nullptr);
  EXPECT_FALSE(friends->hasCompletedFetch());
  EXPECT_EQ(friends->loader(), nullptr);

  // Set back to "me" so the load hits the /me/friends stub.
  picker_->setUserID("me");
  show();
  picker_->loadData();
  idle();
  EXPECT_EQ(titles().size(), 7u);
  // Closing the session clears the picker's rows.
  session->close();
  idle();
  EXPECT_TRUE(titles().empty());
}

TEST_F(FriendPickerTest, SnapshotOfTheListPresentedModally) {
  auto session = openActiveSession();
  auto root = std::make_shared<ui::ViewController>();
  window_->setRootViewController(root);
  idle();
  picker_->setTitle("Pick Friends");
  picker_->presentModallyFromViewController(root, false, nullptr);
  picker_->loadData();
  idle();
  picker_->tableView()->layoutIfNeeded();
  expectMatchesReference(*window_, "friend_picker.png");
  picker_->selectionManager()->didSelectRow(*picker_->tableView(), {0, 0});
  // Pressed after one row is selected.
  picker_->cancelButton()->sendAction();
  // Cancel logs the picker's use as an implicit event of its session.
  ASSERT_TRUE(session->insightsState());
  auto events = session->insightsState()->accumulatedEvents();
  ASSERT_EQ(events.size(), 1u);
  const std::string event = base::Value(events[0]).description();
  // The usage event's description names the picker and its Cancelled outcome.
  EXPECT_NE(event.find("fn_friend_picker_usage"), std::string::npos) << event;
  EXPECT_NE(event.find("Cancelled"), std::string::npos) << event;
  idle();
}

// --- Place picker ----------------------------------------------------------

class PlaceEvents : public FNPlacePickerDelegate {
 public:
  void placePickerViewControllerDataDidChange(FNPlacePickerViewController&) override {
    ++dataChanges;
  }
  int dataChanges = 0;
};

class PlacePickerTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    // One place whose category and were_here_count feed the subtitle test.
    graph_.get("/search", json("{\"data\":[{\"id\":\"p1\",\"name\":\"Bean\",\"category\":"
                               "\"coffee shop\",\"were_here_count\":1234}]}"));
    picker_ = std::make_shared<FNPlacePickerViewController>();
    // Every search sends this coordinate as its center.
    picker_->setLocationCoordinate({59.33, 18.06});
    picker_->view()->setFrame(window_->bounds());
    window_->setRootViewController(picker_);
    idle();
  }
  std::shared_ptr<FNPlacePickerViewController> picker_;
};

TEST_F(PlacePickerTest, SearchesByLocationAndTextThrottled) {
  openActiveSession();
  // The first loadData queries at once. The two calls after it fall inside the throttle and wait
  // for the timer.
  picker_->setSearchText("be");
  picker_->loadData();
  picker_->setSearchText("bea");
  picker_->loadData();
  picker_->setSearchText("bean");
  picker_->loadData();
  run(1.9);  // the first query only; the timer is 2 s away
  ASSERT_EQ(graph_.countOf("/search"), 1);
  std::string first = graph_.requests().back().target;
  EXPECT_NE(first.find("type=place"), std::string::npos);
  EXPECT_NE(first.find("center=59.33"), std::string::npos);
  EXPECT_NE(first.find("distance=1000"), std::string::npos);
  // The trailing & shows the query text is exactly "be", not "bea" or "bean".
  EXPECT_NE(first.find("q=be&"), std::string::npos);
  run(0.2);
  idle();
  ASSERT_EQ(graph_.countOf("/search"), 2);
  // The timer's tick sends a second query with the latest text only, skipping "bea".
  EXPECT_NE(graph_.requests().back().target.find("q=bean"), std::string::npos);
  // A tick without change stops the timer; the next call queries at once.
  run(2.0);
  EXPECT_EQ(picker_->searchTextChangedTimer(), nullptr);
  picker_->setSearchText(std::nullopt);
  picker_->loadData();
  idle();
  EXPECT_EQ(graph_.countOf("/search"), 3);
  // With no search text the request has no q parameter.
  EXPECT_EQ(graph_.requests().back().target.find("q="), std::string::npos);
}

TEST_F(PlacePickerTest, RowsSubtitleAndSingleSelection) {
  openActiveSession();
  picker_->loadData();
  idle();
  auto place = picker_->dataSource()->itemAtIndexPath({0, 0});
  ASSERT_TRUE(place);
  EXPECT_EQ(FNPlacePickerViewController::subtitleOfPlace(place),
            "Coffee Shop \u2022 1,234 were here");
  EXPECT_EQ(FNPlacePickerViewController::subtitleOfPlace(
                FNGraphObject::graphObjectWrappingDictionary({{"id", "x"}})),
            "");
  EXPECT_EQ(picker_->selection(), nullptr);
  picker_->selectionManager()->didSelectRow(*picker_->tableView(), {0, 0});
  // The selection is the single place object.
  EXPECT_EQ(picker_->selection(), place);
}

TEST_F(PlacePickerTest, WithoutASessionTheTimerKeepsTryingUntilOneAppears) {
  picker_->loadData();
  picker_->loadData();  // a change while the timer runs, never cleared without a session
  // Two ticks pass without a session, no search is sent, and the timer keeps running.
  run(4.1);
  EXPECT_EQ(graph_.countOf("/search"), 0);
  EXPECT_NE(picker_->searchTextChangedTimer(), nullptr);
  openActiveSession();
  picker_->setSession(FNSession::activeSessionIfOpen());
  // Once the session is set, the next tick sends the pending search.
  run(2.0);
  idle();
  EXPECT_EQ(graph_.countOf("/search"), 1);
}

TEST_F(PlacePickerTest, ADescriptorWarmsTheCacheSoTheFirstPageNeedsNoRequest) {
  auto session = openActiveSession();
  auto descriptor = FNPlacePickerViewController::cacheDescriptorWithLocationCoordinate(
      {59.33, 18.06}, 1000, std::string("bean"), 100, {});
  descriptor->prefetchAndCacheForSession(session);
  idle();
  EXPECT_TRUE(descriptor->hasCompletedFetch());
  // The prefetch made the first request.
  ASSERT_EQ(graph_.countOf("/search"), 1);
  picker_->configureUsingCachedDescriptor(descriptor);
  // Configuring from the descriptor takes its search text.
  EXPECT_EQ(picker_->searchText(), "bean");
  picker_->setSession(session);
  // The page comes from the cache at once; its end then asks the network once more.
  auto events = std::make_shared<PlaceEvents>();
  picker_->setDelegate(events);
  // With true, the cached page is used at once instead of waiting for a network answer.
  picker_->loadDataPostThrottleSkippingRoundTripIfCached(true);
  // The page and its end arrive before any answer could (the fresh query
  // may already be on its way).
  EXPECT_EQ(events->dataChanges, 2);
  idle();
  // The second request is the fresh query that follows the cached page.
  EXPECT_EQ(graph_.countOf("/search"), 2);
  // The fresh answer still holds the one place.
  EXPECT_EQ(picker_->dataSource()->data().size(), 1u);
}

}  // namespace
