/*
 * Tests importing JSON-style values into managed objects. Covered are finding an existing object
 * by the entity's lookup attribute, mapping keys to attributes and relationships, parsing dates
 * and colours, and calling hooks registered per entity class. Batch and paged list imports are
 * checked, as is what a failed list save leaves behind. Most tests start from an in-memory store
 * set up in SetUp, import through the helpers here, and then read back through the default
 * context. Some read instead through a fresh context on the store coordinator, which sees only
 * saved rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/persistence/description_data_import.h"
#include "foundation/persistence/entity_class_hooks.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "foundation/persistence/persistent_store_coordinator_store_stack.h"
#include "platform/base/json.h"
#include "platform/base/keyed_archive.h"
#include "tests/foundation_persistence/persistence_fixture.h"

using namespace persistencetest;

namespace {

// A failed parse is reported as a test failure naming the text, and the absent value is still
// returned to the caller.
base::Value json(std::string_view text) {
  base::Error error;
  base::Value v = base::JSONSerialization::JSONObjectWithData(text, 0, &error);
  EXPECT_FALSE(v.isAbsent()) << text;
  return v;
}

class DataImportTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // An in-memory store, so each test starts with no rows; the failure test below replaces it
    // with file stores of its own.
    StoreStack::setupCoreDataStackWithInMemoryStore();
  }
  void TearDown() override {
    // Hooks are registered by entity class name and would otherwise stay for later tests, so they
    // are removed for every class a test might hook.
    for (const char* c : {"Item", "Tag", "Image"}) ST_unregisterEntityClassHooks(c);
    PersistenceTest::TearDown();
  }
  store::ManagedObjectPtr import(std::string_view text) {
    // Imports into the default context; the data's "headline" key fills the "title" attribute, as
    // the tests below show.
    return ST_importFromObject("Item", json(text));
  }
};

TEST_F(DataImportTest, UpdatesByLookupKeepsAbsentKeysAndClearsOnNull) {
  auto first = import(R"({"itemID": 1, "headline": "One", "rank": 3, "category": "news"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->valueForKey("title").string(), "One");
  EXPECT_TRUE(first->valueForKey("flag").boolValue());  // model default when absent

  auto again = import(R"({"itemID": 1, "rank": 4, "category": null, "flag": false})");
  // Same itemID, so the lookup finds the first object instead of making a second one.
  EXPECT_EQ(again, first);
  EXPECT_EQ(ST_countOfEntities("Item"), 1u);
  EXPECT_EQ(first->valueForKey("title").string(), "One");  // absent key: kept
  EXPECT_EQ(first->valueForKey("rank").intValue(), 4);
  EXPECT_TRUE(first->valueForKey("category").isNil());  // null: cleared
  EXPECT_FALSE(first->valueForKey("flag").boolValue());

  // No lookup value: matches the object whose lookup attribute is empty.
  auto blank = import(R"({"headline": "no id"})");
  // Without an itemID the lookup value is empty, which does not match object 1, so a new object is
  // made.
  EXPECT_NE(blank, first);
  // A second import with no id matches that object, the one whose lookup attribute is empty, and
  // updates its rank to 9.
  EXPECT_EQ(import(R"({"rank": 9})"), blank);
  EXPECT_EQ(blank->valueForKey("rank").intValue(), 9);
}

TEST_F(DataImportTest, MappedKeysAlternatesAndKeyPaths) {
  struct Case {
    const char* data;
    const char* title;  // null: stays unset
  };
  for (const Case& c :
       std::vector<Case>{{R"({"itemID": 1, "headline": "main", "meta": {"title": "alt"}})", "main"},
                         {R"({"itemID": 2, "meta": {"title": "alt"}})", "alt"},
                         {R"({"itemID": 3, "headline": null, "meta": {"title": "alt"}})", nullptr},
                         {R"({"itemID": 4, "title": "by name"})", nullptr},
                         {R"({"itemID": 5, "meta": "flat"})", nullptr}}) {
    // Cases: "headline" wins over the "meta.title" key path, which is used only when "headline" is
    // absent. An explicit null headline clears the title without falling back. A key named after
    // the attribute itself is not read, and a "meta" that is a plain string yields nothing.
    auto item = import(c.data);
    if (c.title) {
      EXPECT_EQ(item->valueForKey("title").string(), c.title) << c.data;
    } else {
      EXPECT_TRUE(item->valueForKey("title").isNil()) << c.data;
    }
  }
}

TEST_F(DataImportTest, DatesAreReadInTheDevicesZoneWithALiteralZ) {
  // The trailing Z is taken as a literal character, not as UTC, so 20:00 is read as local time in
  // the device's zone.
  auto item = import(R"({"itemID": 1, "published": "2014-05-10T20:00:00Z", "day": "11.05.2014"})");
  // Berlin is two hours ahead of UTC in May.
  EXPECT_EQ(item->valueForKey("published").date(),
            base::Date::fromTimeIntervalSince1970(1399744800.0));  // 18:00 UTC
  // "11.05.2014" is read as midnight on 11 May in that zone, which is 22:00 UTC on 10 May:
  // 1399744800 plus four hours gives 1399759200.
  EXPECT_EQ(item->valueForKey("day").date(), base::Date::fromTimeIntervalSince1970(1399759200.0));

  import(R"({"itemID": 1, "published": "10 May 2014"})");
  // Re-importing item 1 with an unparsable date clears the stored date rather than keeping the old
  // one.
  EXPECT_TRUE(item->valueForKey("published").isNil());  // unparsable: no date
}

TEST_F(DataImportTest, ColourTexts) {
  struct Case {
    const char* text;
    double r, g, b, a;
  };
  for (const Case& c : std::vector<Case>{{"rgba(255, 0, 51, 1)", 1, 0, 0.2, 1},
                                         {"rgba(255,255,255,0)", 1, 1, 1, 0},
                                         {"rgba(10, 20)", 10 / 255.0, 20 / 255.0, 0, 0},
                                         {"rgba(1, 2, 3, 0.5)", 1 / 255.0, 2 / 255.0, 3 / 255.0, 0},
                                         {"rgb(1, 2, 3)", 0, 0, 0, 0},
                                         {"#ff0000", 0, 0, 0, 0}}) {
    // Only the rgba form is parsed. Its first three components are divided by 255, so 51 becomes
    // 0.2, and missing components read as 0. The rgb and hex forms give all zeros.
    base::Value colour = ST_colorFromString(c.text);
    EXPECT_NEAR(colour["red"].doubleValue(), c.r, 1e-9) << c.text;
    EXPECT_NEAR(colour["green"].doubleValue(), c.g, 1e-9) << c.text;
    EXPECT_NEAR(colour["blue"].doubleValue(), c.b, 1e-9) << c.text;
    EXPECT_NEAR(colour["alpha"].doubleValue(), c.a, 1e-9) << c.text;
  }
  auto item = import(R"j({"itemID": 1, "tint": "rgba(0, 255, 0, 1)"})j");
  // Colour attributes are stored as archived data, so the stored value is unarchived back into a
  // dictionary of components.
  base::Value stored =
      base::KeyedUnarchiver::unarchiveObjectWithData(item->valueForKey("tint").data());
  EXPECT_DOUBLE_EQ(stored["green"].doubleValue(), 1.0);
}

TEST_F(DataImportTest, LookupFollowsUnsavedChangesDeletesAndAncestors) {
  auto one = import(R"({"itemID": 1, "headline": "One"})");
  // Lookup goes by current, unsaved values: after this change itemID 1 no longer matches this
  // object.
  one->setValue("itemID", 2);  // its lookup value changes before any save
  auto fresh = import(R"({"itemID": 1})");
  EXPECT_NE(fresh, one);
  EXPECT_EQ(import(R"({"itemID": 2, "rank": 5})"), one);
  // A deleted object is not matched again, so the next import of itemID 1 makes a third object;
  // the count is 2 because the deleted one is gone.
  ST_deleteEntity(fresh);
  auto third = import(R"({"itemID": 1})");
  EXPECT_NE(third, fresh);
  EXPECT_EQ(ST_countOfEntities("Item"), 2u);

  // A child finds the parent's unsaved object, not a second one.
  auto child = ST_contextWithParent(ST_defaultContext());
  child->performAndWait([&] {
    // The child context sees the parent's unsaved itemID of 2 and answers its own copy of that
    // same object, as the matching objectID shows, rather than inserting a duplicate.
    auto there = ST_importFromObject("Item", json(R"({"itemID": 2, "rank": 6})"), child);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->objectID(), one->objectID());
    EXPECT_EQ(ST_countOfEntitiesWithContext("Item", child), 2u);
  });
}

TEST_F(DataImportTest, NestedListsAndToOneRelationships) {
  auto item = import(R"({"itemID": 1,
      "tags": [{"tagID": 10, "name": "a"}, {"tagID": 11, "name": "b"}],
      "images": [{"url": "u2", "caption": "two"}, {"url": "u1"}, {"url": "u3"}],
      "author": {"personID": 5, "name": "Ann"}})");
  EXPECT_EQ(item->countForKey("tags"), 2u);
  auto images = item->objectsForKey("images");
  ASSERT_EQ(images.size(), 3u);
  // Images have no id attribute and are matched by url, and the data's list order is kept in the
  // relationship.
  EXPECT_EQ(images[0]->valueForKey("url").string(), "u2");
  EXPECT_EQ(images[2]->valueForKey("url").string(), "u3");
  ASSERT_TRUE(item->objectForKey("author"));
  EXPECT_EQ(item->objectForKey("author")->valueForKey("name").string(), "Ann");

  // Again, with one tag updated, one new and the author key null.
  import(R"({"itemID": 1, "tags": [{"tagID": 11, "name": "B"}, {"tagID": 12}],
             "images": [{"url": "u1", "caption": "one"}], "author": null})");
  // Tag 11 is updated and tag 12 added; tags already linked stay linked, so the item ends with
  // three.
  EXPECT_EQ(ST_countOfEntities("Tag"), 3u);
  EXPECT_EQ(ST_findFirstByAttribute("Tag", "tagID", 11)->valueForKey("name").string(), "B");
  EXPECT_EQ(item->countForKey("tags"), 3u);
  EXPECT_EQ(ST_countOfEntities("Image"), 3u);
  EXPECT_EQ(item->countForKey("images"), 3u);
  // The image with url "u1" is matched and updated in place rather than replaced, and the item
  // still holds all three images.
  EXPECT_EQ(images[1]->valueForKey("caption").string(), "one");
  EXPECT_TRUE(item->objectForKey("author"));  // null relationship key: skipped
  EXPECT_EQ(ST_countOfEntities("Person"), 1u);
}

TEST_F(DataImportTest, HooksFoundByName) {
  int didImport = 0;
  // Hooks are found by name: "shouldImport:" vetoes the whole import and "didImport:" runs after
  // it. "import<Key>:" replaces the import of that key, and "shouldImport<Key>:" vetoes that key.
  ST_registerInstanceHook("Item", "shouldImport:", [](store::ManagedObject&, const base::Value& d) {
    return !d["skip"].boolValue();
  });
  ST_registerInstanceHook("Item", "didImport:", [&](store::ManagedObject&, const base::Value&) {
    ++didImport;
    return true;
  });
  ST_registerInstanceHook("Item", "importNote:", [](store::ManagedObject& o, const base::Value& v) {
    o.setValue("note", "<" + v.string() + ">");
    return false;  // the answer is ignored
  });
  ST_registerInstanceHook("Item",
                          "shouldImportTags:", [](store::ManagedObject&, const base::Value& tags) {
                            // The hook receives the whole list value, so a list of three or more
                            // tags is refused.
                            return tags.size() < 3;
                          });
  ST_registerInstanceHook("Item",
                          "importAuthor:", [](store::ManagedObject& o, const base::Value& d) {
                            o.setValue("category", "by " + d["author"]["name"].string());
                            return true;
                          });

  auto item = import(R"({"itemID": 1, "note": "x", "tags": [{"tagID": 1}, {"tagID": 2}],
                         "author": {"personID": 1, "name": "Ann"}})");
  EXPECT_EQ(item->valueForKey("note").string(), "<x>");
  EXPECT_EQ(item->countForKey("tags"), 2u);
  // importAuthor: takes over the author key, so no author relationship is set, only the category
  // the hook writes.
  EXPECT_FALSE(item->objectForKey("author"));
  EXPECT_EQ(item->valueForKey("category").string(), "by Ann");
  EXPECT_EQ(didImport, 1);

  import(R"({"itemID": 1, "tags": [{"tagID": 3}, {"tagID": 4}, {"tagID": 5}]})");
  EXPECT_EQ(item->countForKey("tags"), 2u);  // refused, element by element
  // shouldImport: refuses, yet the object is still found by itemID and returned; note keeps "<x>"
  // and didImport does not run.
  auto skipped = import(R"({"itemID": 1, "skip": true, "note": "y"})");
  EXPECT_EQ(skipped, item);
  EXPECT_EQ(item->valueForKey("note").string(), "<x>");
  // didImport ran for the first two imports only, not the refused one.
  EXPECT_EQ(didImport, 2);
}

// A batch answers what one lookup per element would: stored and unsaved
// objects, repeats within the batch, values it cannot key, and objects of its
// classes made or deleted by other means meanwhile.
TEST_F(DataImportTest, BatchFindsWhatSingleLookupsWould) {
  auto stored = import(R"({"itemID": 1, "headline": "stored"})");
  // Saved and drained so the first object comes from the store, while the later ones exist only in
  // the context.
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  auto unsaved = import(R"({"itemID": 2, "headline": "unsaved"})");
  auto blank = import(R"({"headline": "no id"})");
  auto gone = import(R"({"itemID": 3})");

  const base::Value items = json(R"([{"itemID": 1, "rank": 1}, {"itemID": 2, "rank": 2},
      {"itemID": 4, "rank": 4}, {"itemID": 4, "rank": 5}, {"rank": 6}, {"itemID": 3, "rank": 7},
      {"itemID": 5, "tags": [{"tagID": 20, "name": "nested"}]}])");
  const base::Value tags = json(R"([{"tagID": 20, "name": "top"}, {"tagID": 21}])");
  ST_ImportBatch batch(ST_defaultContext());
  std::vector<const base::Value*> list;
  for (const auto& i : items.array()) list.push_back(&i);
  // findMatches looks up every element of one class at once; the importFromObject calls below then
  // draw on that lookup.
  batch.findMatches("Item", list);
  list.clear();
  for (const auto& t : tags.array()) list.push_back(&t);
  batch.findMatches("Tag", list);

  const auto& a = items.array();
  EXPECT_EQ(batch.importFromObject("Item", a[0]), stored);
  EXPECT_EQ(batch.importFromObject("Item", a[1]), unsaved);
  auto four = batch.importFromObject("Item", a[2]);
  ASSERT_TRUE(four);
  // Both elements with itemID 4 resolve to the one object made for the first, and the later
  // element's rank 5 wins.
  EXPECT_EQ(batch.importFromObject("Item", a[3]), four);
  EXPECT_EQ(four->valueForKey("rank").intValue(), 5);
  EXPECT_EQ(batch.importFromObject("Item", a[4]), blank);
  // Deleted after findMatches ran, so the batch must not answer the deleted object for itemID 3
  // and makes a new one instead.
  ST_deleteEntity(gone);
  auto three = batch.importFromObject("Item", a[5]);
  ASSERT_TRUE(three);
  EXPECT_NE(three, gone);
  // Tag 20, made by the item's import after the batch looked, is found.
  ASSERT_TRUE(batch.importFromObject("Item", a[6]));
  auto tag = batch.importFromObject("Tag", tags.array()[0]);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->valueForKey("name").string(), "top");
  ASSERT_TRUE(batch.importFromObject("Tag", tags.array()[1]));
  // Six items: stored, unsaved, blank, four, three and the new item 5; the deleted one is not
  // counted.
  EXPECT_EQ(ST_countOfEntities("Item"), 6u);
  // Tag 20 was not duplicated by the top-level import, and tag 21 is new, giving two.
  EXPECT_EQ(ST_countOfEntities("Tag"), 2u);
  EXPECT_EQ(stored->valueForKey("rank").intValue(), 1);
  EXPECT_EQ(unsaved->valueForKey("rank").intValue(), 2);
}

TEST_F(DataImportTest, ListImportAnswersObjectsOfTheGivenContext) {
  auto objects = ST_importFromArray(
      "Item", json(R"([{"itemID": 1, "headline": "a"}, {"itemID": 2, "headline": "b"}])").array());
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->size(), 2u);
  // Returned objects belong to the default context, the one the import ran in.
  for (const auto& o : *objects) EXPECT_EQ(o->managedObjectContext(), ST_defaultContext().get());
  EXPECT_EQ(ST_countOfEntitiesWithContext("Item", ST_defaultContext()), 2u);
}

// A list longer than the import's page: the pages find and update what
// earlier pages and the store hold, as one lookup per element would.
TEST_F(DataImportTest, LongListImportMatchesAcrossPages) {
  // Saved before the list so tag 3 and item 5 come from the store, which the paged import must
  // still match.
  ASSERT_TRUE(import(R"({"itemID": 5, "rank": 99, "tags": [{"tagID": 3, "name": "old"}]})"));
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  base::Array list;
  for (int i = 0; i < 2300; ++i) {
    base::Dictionary tag{{"tagID", i % 7}, {"name", "t" + std::to_string(i % 7)}};
    base::Array tags{base::Value(tag)};
    // A plain number in a relationship list is taken as the lookup value of an existing tag, here
    // tag 3.
    if (i % 500 == 0) tags.push_back(base::Value(std::int64_t{3}));  // a lookup number
    list.push_back(base::Dictionary{{"itemID", i % 2000}, {"rank", i}, {"tags", tags}});
  }
  auto objects = ST_importFromArray("Item", list);
  ASSERT_TRUE(objects);
  // itemID is i mod 2000, so elements 2000 to 2299 repeat items 0 to 299, leaving 2000 distinct
  // items.
  EXPECT_EQ(objects->size(), 2000u);
  EXPECT_EQ(ST_countOfEntities("Item"), 2000u);
  EXPECT_EQ(ST_countOfEntities("Tag"), 7u);
  auto five = ST_findFirstByAttribute("Item", "itemID", 5);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->valueForKey("rank").intValue(), 2005);  // the last element wins
  std::set<std::int64_t> tagIDs;
  for (const auto& t : five->objectsForKey("tags"))
    tagIDs.insert(t->valueForKey("tagID").integerValue());
  // Tags are added, not replaced: tag 3 from the saved import and tag 5 from element 5. Element
  // 2005 adds tag 3 again, since 2005 mod 7 is 3.
  EXPECT_EQ(tagIDs, (std::set<std::int64_t>{3, 5}));
  auto three = ST_findFirstByAttribute("Tag", "tagID", 3);
  ASSERT_TRUE(three);
  // The saved name "old" is overwritten by the list's "t3".
  EXPECT_EQ(three->valueForKey("name").string(), "t3");
  // Items 3, 10 ... 1998; 5, 12 ... 299 (by elements 2005 ...); 0, 1000 and 1500 by number.
  EXPECT_EQ(three->countForKey("items"), 286u + 43u + 3u);
}

// A list over several pages, then the nested save: every row and link is in
// the store, and a later import updates rows the save let go of, keeping
// what it leaves out.
TEST_F(DataImportTest, LongListImportReachesTheStoreWholeAndTakesLaterUpdates) {
  base::Array list;
  for (int i = 0; i < 2500; ++i) {
    const std::string n = std::to_string(i);
    list.push_back(base::Dictionary{
        {"itemID", i},
        {"headline", "h" + n},
        {"rank", i},
        {"images", base::Array{base::Dictionary{{"url", "u" + n + "a"}},
                               base::Dictionary{{"url", "u" + n + "b"}}}},
        {"author", base::Dictionary{{"personID", i % 3}, {"name", "p"}}}});
  }
  ASSERT_TRUE(ST_importFromArray("Item", list));
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  auto expectStored = [](int i, int rank) {
    // A new context on the coordinator reads from the store, so it sees only what the nested save
    // wrote.
    auto reader = ST_contextWithStoreCoordinator(ST_defaultStoreCoordinator());
    reader->performAndWait([&] {
      EXPECT_EQ(ST_countOfEntitiesWithContext("Item", reader), 2500u);
      EXPECT_EQ(ST_countOfEntitiesWithContext("Image", reader), 5000u);
      // personID is i mod 3, so all 2500 authors resolve to three persons.
      EXPECT_EQ(ST_countOfEntitiesWithContext("Person", reader), 3u);
      auto item = ST_findFirstByAttribute("Item", "itemID", i, reader);
      ASSERT_TRUE(item) << i;
      const std::string n = std::to_string(i);
      EXPECT_EQ(item->valueForKey("title").string(), "h" + n);
      EXPECT_EQ(item->valueForKey("rank").intValue(), rank);
      std::vector<std::string> urls;
      for (const auto& image : item->objectsForKey("images")) {
        urls.push_back(image->valueForKey("url").string());
        // Each image's inverse relationship points back to its own item.
        EXPECT_EQ(image->objectForKey("item"), item);
      }
      EXPECT_EQ(urls, (std::vector<std::string>{"u" + n + "a", "u" + n + "b"}));
      auto author = item->objectForKey("author");
      ASSERT_TRUE(author);
      EXPECT_EQ(author->valueForKey("personID").intValue(), i % 3);
    });
  };
  for (int i : {0, 999, 1000, 2499}) expectStored(i, i);
  // Only rank is given; after the save the title "h1000", the images and the author must still be
  // there.
  ASSERT_TRUE(ST_importFromArray("Item", json(R"([{"itemID": 1000, "rank": -1}])").array()));
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  expectStored(1000, -1);
  // errors_ collects what the store's error handler receives; neither save may report anything.
  EXPECT_TRUE(errors_->empty());
}

// A list whose save fails on a later page leaves no trace: neither the
// default context nor the file holds any of it, nobody hears of its objects,
// objects it matched keep their values (saved or unsaved), and the caller
// learns of the failure. With and without an unsaved change in the context,
// and the same when a hook throws on a later page.
TEST_F(DataImportTest, ListImportThatCannotBeSavedLeavesTheStoreAsItWas) {
  // Row 1,500 leaves its author without the name every person needs, which
  // only the save finds; or its hook throws.
  bool throws = false;
  ST_registerInstanceHook("Item", "didImport:",
                          [&throws](store::ManagedObject& o, const base::Value& d) {
                            if (d["itemID"].integerValue() == 1500) {
                              if (throws)
                                throw base::Exception(base::kInternalInconsistencyException,
                                                      "hook failed");
                              // Person 99 is new and used only by row 1500, so clearing its name
                              // leaves an invalid person that no earlier row touched.
                              o.objectForKey("author")->setValue("name", base::Value());
                            }
                            return true;
                          });
  base::Array list;
  for (int i = 0; i < 2500; ++i)
    list.push_back(base::Dictionary{
        {"itemID", i},
        {"headline", "new"},
        {"rank", i},
        {"author", base::Dictionary{{"personID", i == 1500 ? 99 : i % 3}, {"name", "p"}}}});
  // Checks that a context holds only the three seeded items with their old values and one person,
  // plus item 1300 when an unsaved change was made.
  auto expectAsBefore = [](const store::ContextPtr& context, bool withPending) {
    EXPECT_EQ(ST_countOfEntitiesWithContext("Item", context), withPending ? 4u : 3u);
    EXPECT_EQ(ST_countOfEntitiesWithContext("Person", context), 1u);
    for (int id : {5, 1200, 2400}) {
      auto item = ST_findFirstByAttribute("Item", "itemID", id, context);
      ASSERT_TRUE(item) << id;
      EXPECT_EQ(item->valueForKey("title").string(), "old") << id;
      EXPECT_EQ(item->valueForKey("rank").intValue(), -1) << id;
      ASSERT_TRUE(item->objectForKey("author"));
      EXPECT_EQ(item->objectForKey("author")->valueForKey("name").string(), "Ann");
    }
    if (withPending) {
      auto pending = ST_findFirstByAttribute("Item", "itemID", 1300, context);
      ASSERT_TRUE(pending);
      EXPECT_EQ(pending->valueForKey("title").string(), "pending");
      EXPECT_EQ(pending->valueForKey("rank").intValue(), -2);
    }
  };

  // Four runs cover each pairing of with or without a pending change and a failing save or a
  // throwing hook.
  for (int run = 0; run < 4; ++run) {
    const bool withPending = run % 2 == 1;
    throws = run >= 2;
    SCOPED_TRACE(std::string(withPending ? "with an unsaved change" : "nothing unsaved") +
                 (throws ? ", a hook throws" : ""));
    // A fresh stack and file store for each run, so one run's rows cannot show up in the next.
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(makeModel());
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
    StoreStack::setupCoreDataStackWithStoreNamed("Run" + std::to_string(run) + ".sqlite");
    for (int id : {5, 1200, 2400})
      ASSERT_TRUE(ST_importFromObject(
          "Item",
          base::Dictionary{{"itemID", id},
                           {"headline", "old"},
                           {"rank", -1},
                           {"author", base::Dictionary{{"personID", 1}, {"name", "Ann"}}}}));
    ST_saveNestedContexts(ST_defaultContext());
    drain();
    ASSERT_TRUE(errors_->empty());
    if (withPending) {
      ASSERT_TRUE(import(R"({"itemID": 1300, "headline": "pending", "rank": -2})"));
    }
    drain();
    std::size_t announced = 0;
    // Counts objects announced as inserted into the default context; a failed list import must
    // announce none.
    auto token = store::addContextObserver(
        store::kContextObjectsDidChangeNotification, ST_defaultContext().get(),
        [&](const store::ContextNotification& n) { announced += n.inserted.size(); });

    if (throws) {
      EXPECT_THROW(ST_importFromArray("Item", list), base::Exception);
    } else {
      // A failed save makes the import answer nothing and reports the error through the handler.
      EXPECT_FALSE(ST_importFromArray("Item", list));
      EXPECT_FALSE(errors_->empty());
    }
    drain();
    // Pending changes are processed before the observer is removed, so any insert notice still
    // queued would be counted.
    ST_defaultContext()->processPendingChanges();
    store::removeContextObserver(token);
    EXPECT_EQ(announced, 0u);
    expectAsBefore(ST_defaultContext(), withPending);
    auto reader = ST_contextWithStoreCoordinator(ST_defaultStoreCoordinator());
    // The store itself holds only the seeded rows; the pending item was never saved.
    reader->performAndWait([&] { expectAsBefore(reader, false); });

    // The next nested save writes what the context held before, and only that.
    errors_->clear();
    ST_saveNestedContexts(ST_defaultContext());
    drain();
    EXPECT_TRUE(errors_->empty());
    reader = ST_contextWithStoreCoordinator(ST_defaultStoreCoordinator());
    // The pending item now reaches the store, and nothing from the failed list does.
    reader->performAndWait([&] { expectAsBefore(reader, withPending); });
  }
}

TEST_F(DataImportTest, LookupNamesFollowTheFirstLetterRule) {
  EXPECT_EQ(ST_capitalizedFirstCharacterString("artist"), "Artist");
  // An empty string stays empty.
  EXPECT_EQ(ST_capitalizedFirstCharacterString(""), "");
  // Only the first character is lowered, so "KVTNews" gives "kVTNews", and the lookup name then
  // appends "ID".
  EXPECT_EQ(ST_lowercasedFirstCharacterString("KVTNews") + "ID", "kVTNewsID");
  auto model = ST_defaultManagedObjectModel();
  // The relationship's lookup key comes from the destination entity, giving "tagID" for tags.
  EXPECT_EQ(ST_primaryKey(*model->entity("Item")->relationship("tags")), "tagID");
  // Image has no id attribute, so it is related by its url attribute.
  EXPECT_EQ(ST_primaryAttributeToRelateBy(*model->entity("Image"))->name(), "url");
}

}  // namespace
