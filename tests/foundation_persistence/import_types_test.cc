/*
 * Checks how importing JSON into a three-entity Feed model handles values of the wrong type,
 * validation failures and data that is not a dictionary. Each test installs the Feed model over
 * the fixture's, imports through ST_importFromObject and reads warnings from a logger added for
 * the test, whose take() hands back what was logged since its last call. Convertible values are
 * expected to be stored, others left out with a warning naming the attribute and the offending
 * type, unparseable dates cleared, and objects failing validation kept out of the context with the
 * related objects made for them.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "foundation/logging/log.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/base/json.h"
#include "platform/store/errors.h"
#include "tests/foundation_persistence/persistence_fixture.h"

using namespace persistencetest;

namespace {

// Parses with fragments allowed so bare strings, numbers and literals are accepted; unparseable
// text fails the current test but still returns the absent value.
base::Value jsonFragment(std::string_view text) {
  base::Value v =
      base::JSONSerialization::JSONObjectWithData(text, base::kJSONReadingAllowFragments);
  EXPECT_FALSE(v.isAbsent()) << text;
  return v;
}

// Feed(feedID; name required; title; count; score; live; published; blob;
//      day "yyyyMMdd"; tint colour; author -> Writer; tags ->> Label) Writer(writerID, name
//      required) Label(labelID, name)
std::shared_ptr<store::ManagedObjectModel> feedModel() {
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& feed = m->addEntity("Feed");
  feed.addAttribute("feedID", store::AttributeType::Integer64);
  feed.addAttribute("name", store::AttributeType::String).setOptional(false);
  feed.addAttribute("title", store::AttributeType::String);
  feed.addAttribute("count", store::AttributeType::Integer32);
  feed.addAttribute("score", store::AttributeType::Double);
  feed.addAttribute("live", store::AttributeType::Boolean);
  feed.addAttribute("published", store::AttributeType::Date);
  feed.addAttribute("day", store::AttributeType::Date).setUserInfo({{"dateFormat", "yyyyMMdd"}});
  feed.addAttribute("blob", store::AttributeType::Binary);
  feed.addAttribute("tint", store::AttributeType::Binary)
      .setUserInfo({{"attributeValueClassName", "UIColor"}});
  feed.addRelationship("author", "Writer", false).setInverse("feeds");
  feed.addRelationship("tags", "Label", true).setInverse("feeds");
  auto& writer = m->addEntity("Writer");
  writer.addAttribute("writerID", store::AttributeType::Integer64);
  writer.addAttribute("name", store::AttributeType::String).setOptional(false);
  writer.addRelationship("feeds", "Feed", true).setInverse("author");
  auto& label = m->addEntity("Label");
  label.addAttribute("labelID", store::AttributeType::Integer64);
  label.addAttribute("name", store::AttributeType::String);
  label.addRelationship("feeds", "Feed", true).setInverse("tags");
  m->finish();
  return m;
}

// Keeps the text of each logged message; the mutex guards the list between the logging side and
// take().
class Warnings : public Logger {
 public:
  void logMessage(const LogMessage& m) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(*m.logMsg);
  }
  std::shared_ptr<LogFormatter> logFormatter() override { return nullptr; }
  void setLogFormatter(std::shared_ptr<LogFormatter>) override {}
  // Everything logged since the last call, joined.
  std::string take() {
    // Flushes the log before reading, so the result holds everything logged up to this call.
    Log::flushLog();
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& t : texts_) all += t + "\n";
    texts_.clear();
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class ImportTypesTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // Replaces the fixture's Item model; it must be set before any stack setup, which each test
    // does itself.
    ST_setDefaultManagedObjectModel(feedModel());
    Log::addLogger(warnings_);
  }
  void TearDown() override {
    // The logger comes off before the base teardown, so messages from cleanup are not collected.
    Log::removeLogger(warnings_);
    Log::flushLog();
    PersistenceTest::TearDown();
  }
  // Every import targets the Feed entity; passing an error slot keeps the failure off the stack's
  // error handler, as the validation test shows.
  store::ManagedObjectPtr import(std::string_view text, base::Error* error = nullptr) {
    return ST_importFromObject("Feed", jsonFragment(text), error);
  }
  // Saves the default context directly, not through the nested save, and fails the test with the
  // error text if the save is refused.
  bool save() {
    base::Error error;
    bool ok = ST_defaultContext()->save(&error);
    EXPECT_TRUE(ok) << error.localizedDescription();
    return ok;
  }

  std::shared_ptr<Warnings> warnings_ = std::make_shared<Warnings>();
};

TEST_F(ImportTypesTest, WrongTypesAreConvertedOrLeftOutWithAWarning) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  const char* good = R"j({"feedID": 1, "name": "n", "title": "T", "count": 4, "score": 1.5,
      "live": true, "published": "2014-05-10T20:00:00Z", "tint": "rgba(255, 0, 0, 1)",
      "author": {"writerID": 7, "name": "Ann"}, "tags": [{"labelID": 1}]})j";
  // The full import gives a baseline object that each case below re-imports by feedID 1.
  auto feed = import(good);
  ASSERT_TRUE(feed);
  ASSERT_TRUE(save());
  // Discards the baseline's warnings so each case reads only its own.
  warnings_->take();
  // Records every attribute's value after the good import; a case with no expected value must
  // leave its attribute at this value.
  const base::Dictionary before = [&] {
    base::Dictionary d;
    for (const auto& a : feed->entity().attributes())
      d.set(a->name(), feed->valueForKey(a->name()));
    return d;
  }();

  struct Case {
    const char* key;
    const char* value;     // JSON
    const char* expected;  // JSON of the stored value; null: kept as it was
    const char* warning;   // in the log; null: none
  };
  // Reading the table: "3.0" stores 3 silently as the same integer, while 3.5 and the text "12"
  // are refused; every non-date value for published clears it with no warning; a null for the
  // required name is refused rather than clearing it.
  const Case cases[] = {
      {"title", "5", nullptr, "\"title\" (string) cannot take a value of type integer"},
      {"title", "{\"a\": 1}", nullptr, "type object"},
      {"count", "\"abc\"", nullptr, "\"count\" (integer32) cannot take a value of type text"},
      {"count", "\"12\"", nullptr, "type text"},  // texts are not read as numbers
      {"count", "3.5", nullptr, "type real"},
      {"count", "3.0", "3", nullptr},  // the same number
      {"score", "\"high\"", nullptr, "\"score\" (double) cannot take a value of type text"},
      {"score", "[1]", nullptr, "type list"},
      {"score", "7", "7", nullptr},
      {"live", "\"yes\"", nullptr, "\"live\" (boolean) cannot take a value of type text"},
      {"live", "0.0", "0", nullptr},
      // A date attribute: whatever does not read as a date clears it.
      {"published", "{}", "null", nullptr},
      {"published", "[\"2014-05-10T20:00:00Z\"]", "null", nullptr},
      {"published", "20140510", "null", nullptr},
      {"published", "1.5", "null", nullptr},
      {"published", "true", "null", nullptr},
      {"published", "\"10 May 2014\"", "null", nullptr},
      {"blob", "\"text\"", nullptr, "\"blob\" (binary) cannot take a value of type text"},
      {"tint", "5", nullptr, "\"tint\" (colour) cannot take a value of type integer"},
      {"tint", "{\"red\": 1}", nullptr, "type object"},
      {"name", "null", nullptr, "required attribute \"name\" not cleared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    // Each case imports only feedID and one key, so only that attribute can change.
    auto again = import("{\"feedID\": 1, \"" + std::string(c.key) + "\": " + c.value + "}");
    ASSERT_EQ(again, feed);
    base::Value expected = c.expected ? jsonFragment(c.expected) : before[c.key];
    if (expected.isNull())
      EXPECT_TRUE(feed->valueForKey(c.key).isNil()) << feed->valueForKey(c.key).stringValue();
    else
      EXPECT_EQ(feed->valueForKey(c.key), expected);
    std::string logged = warnings_->take();
    if (c.warning) {
      EXPECT_NE(logged.find("Import of Feed"), std::string::npos) << logged;
      EXPECT_NE(logged.find(c.warning), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    // Saving after each case shows the object stays savable; cases that changed the value then
    // restore the baseline so the next case starts from it.
    EXPECT_TRUE(save());
    if (c.expected) feed->setValue(c.key, before[c.key]);
  }
  // A number whose text form has the attribute's format is a date.
  import(R"({"feedID": 1, "day": 20140510})");
  // The number 20140510 is read with the attribute's yyyyMMdd format in Berlin's zone, on summer
  // time, so midnight there is two hours before UTC midnight.
  EXPECT_EQ(feed->valueForKey("day"),
            base::Value(base::Date::fromTimeIntervalSince1970(1399672800.0)));  // Berlin's midnight

  // Relationships: text and lists where objects belong are left out.
  auto author = feed->objectForKey("author");
  import(R"({"feedID": 1, "author": "Bob", "tags": ["x", true, {"labelID": 2}, 3]})");
  // The text "Bob" is left out, so the baseline's author stays.
  EXPECT_EQ(feed->objectForKey("author"), author);
  // Label 2 is added; 3 is the lookup value of no label, so a new one is made.
  EXPECT_EQ(feed->countForKey("tags"), 3u);
  std::string logged = warnings_->take();
  EXPECT_NE(logged.find("relationship \"author\" cannot take a value of type text"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("relationship \"tags\" cannot take a value of type boolean"),
            std::string::npos)
      << logged;
  import(R"({"feedID": 1, "author": [{"writerID": 8, "name": "Cy"}]})");
  // A list for the to-one author is refused whole, so no second Writer is made even though its
  // dictionary is complete.
  EXPECT_EQ(feed->objectForKey("author"), author);
  EXPECT_NE(warnings_->take().find("to-one relationship \"author\" cannot take a list"),
            std::string::npos);
  EXPECT_EQ(ST_countOfEntities("Writer"), 1u);
  EXPECT_TRUE(save());
}

TEST_F(ImportTypesTest, ABadItemThenAGoodOneBothReachTheFile) {
  // Uses a file store so the last part can reopen it through a fresh stack and read what was
  // written.
  StoreStack::setupCoreDataStackWithStoreNamed("Feed.sqlite");
  auto context = ST_defaultContext();
  ASSERT_TRUE(context);
  // Wrong types in the first: they stay out, the rest of it is kept.
  ASSERT_TRUE(import(R"({"feedID": 1, "name": "bad", "title": 12, "count": "many",
                         "published": {"at": 1}, "score": 2.5})"));
  // Neither import fails: feed 1 loses its wrong-typed title, count and published but keeps its
  // name and score.
  ASSERT_TRUE(import(R"({"feedID": 2, "name": "good", "title": "Fine", "count": 3})"));
  ST_saveNestedContexts(context);
  drain();
  EXPECT_TRUE(errors_->empty());

  // What reached the file, read through a fresh stack.
  StoreStack::cleanUp();
  // cleanUp and initialize reset the stack, so the Feed model must be set again before reopening
  // the same file.
  StoreStack::initialize();
  ST_setDefaultManagedObjectModel(feedModel());
  StoreStack::setupCoreDataStackWithStoreNamed("Feed.sqlite");
  EXPECT_EQ(ST_countOfEntities("Feed"), 2u);
  auto bad = ST_findFirstByAttribute("Feed", "feedID", 1);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->valueForKey("name").string(), "bad");
  EXPECT_DOUBLE_EQ(bad->valueForKey("score").doubleValue(), 2.5);
  EXPECT_TRUE(bad->valueForKey("title").isNil());
  EXPECT_TRUE(bad->valueForKey("count").isNil());
  EXPECT_EQ(ST_findFirstByAttribute("Feed", "feedID", 2)->valueForKey("title").string(), "Fine");

  // The context goes on saving.
  import(R"({"feedID": 3, "name": "later"})");
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  EXPECT_TRUE(errors_->empty());
  // The later save leaves nothing pending, so the earlier bad values did not block further saves.
  EXPECT_FALSE(ST_defaultContext()->hasChanges());
}

TEST_F(ImportTypesTest, ObjectsFailingValidationAreNotInserted) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  // No required name: refused with the new writer and label made for it.
  base::Error error;
  // Feed 1 lacks the required name, so the import fails with a missing-mandatory-property error
  // keyed "name", and the Writer and Label it made are removed with it.
  EXPECT_FALSE(import(R"({"feedID": 1, "title": "no name", "author": {"writerID": 1, "name": "A"},
                         "tags": [{"labelID": 1}]})",
                      &error));
  EXPECT_EQ(error.code(), store::kValidationMissingMandatoryPropertyError);
  EXPECT_EQ(error.userInfo()[store::kValidationKeyErrorKey].string(), "name");
  EXPECT_NE(error.localizedDescription().find("Feed.name"), std::string::npos);
  EXPECT_NE(warnings_->take().find("Feed.name is a required value"), std::string::npos);
  for (const char* entity : {"Feed", "Writer", "Label"})
    EXPECT_EQ(ST_countOfEntities(entity), 0u) << entity;

  // Without an error slot the failure goes to the stack's error handler.
  EXPECT_FALSE(import(R"({"feedID": 2})"));
  // The error handler collects into the fixture's errors_, so a single entry shows the failure was
  // reported once.
  ASSERT_EQ(errors_->size(), 1u);
  EXPECT_EQ(errors_->front().code(), store::kValidationMissingMandatoryPropertyError);

  // A related object missing its required name is left out; its owner stays.
  auto feed = import(R"({"feedID": 3, "name": "n", "author": {"writerID": 9},
                         "tags": [{"labelID": 1}]})");
  ASSERT_TRUE(feed);
  // Writer 9 has no name and is dropped, leaving no author, while label 1 and feed 3 itself are
  // kept.
  EXPECT_FALSE(feed->objectForKey("author"));
  EXPECT_EQ(feed->countForKey("tags"), 1u);
  EXPECT_EQ(ST_countOfEntities("Writer"), 0u);
  EXPECT_NE(warnings_->take().find("Writer.name is a required value"), std::string::npos);
  EXPECT_TRUE(save());

  // A list import skips what it cannot keep.
  auto objects = ST_importFromArray(
      "Feed", jsonFragment(R"([{"feedID": 4, "name": "a"}, {"feedID": 5}, "text", {"feedID": 6,
                       "name": "c"}])")
                  .array());
  // Of the four entries, feed 5 lacks a name and "text" is no dictionary, so two objects come
  // back; with feed 3 the context holds three feeds.
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->size(), 2u);
  EXPECT_EQ(ST_countOfEntities("Feed"), 3u);
  EXPECT_TRUE(save());
}

TEST_F(ImportTypesTest, DataThatIsNoDictionaryIsRefused) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  // A string, a list holding one valid dictionary, a number, null and a boolean: only a dictionary
  // at the top level is imported.
  for (const char* text :
       {"\"text\"", "[{\"feedID\": 1, \"name\": \"n\"}]", "42", "null", "true"}) {
    SCOPED_TRACE(text);
    base::Error error;
    EXPECT_FALSE(import(text, &error));
    EXPECT_EQ(error.domain(), kStoreStackImportErrorDomain);
    EXPECT_EQ(error.code(), kImportRefusedDataError);
  }
  EXPECT_EQ(ST_countOfEntities("Feed"), 0u);
  // Refused data leaves the context with no pending changes.
  EXPECT_FALSE(ST_defaultContext()->hasChanges());
}

}  // namespace
