/*
 * Tests the hit store and the request builder: fetched hits are ordered by age, named properties
 * survive a reopen, saves and opens can fail, client ids have a fixed form, and the builder writes
 * a form body from a stored hit. DataStoreTest opens a store file in the sandbox directory. It
 * adds hits whose timestamps are set back a given number of seconds from the manual clock, so
 * age-based fields such as qt have exact values. Most checks use only the store; the
 * opening-failure tests also read the error domain and code, the log and the write-failure note.
 */
#include "sdk/analytics/data_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "platform/base/write_failure.h"
#include "platform/store/errors.h"
#include "sdk/analytics/request_builder.h"
#include "tests/kit/bounded_read.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class DataStoreTest : public AnalyticsTest {
 protected:
  // Each call opens a new store object on the same file, so a second call reads back only what
  // save wrote.
  std::shared_ptr<ANADataStore> open() {
    base::Error error;
    auto s = ANADataStore::dataStoreWithPath((sandbox_->dir() / "analytics-v2.sql").string(), &error);
    EXPECT_TRUE(s) << error.localizedDescription();
    return s;
  }
  std::shared_ptr<ANAHit> add(ANADataStore& s, double secondsAgo, base::Dictionary params) {
    // The hit lives in the store's context only until save writes it.
    auto hit = s.addHit(nullptr);
    hit->setTimestamp(rl::now().addingTimeInterval(-secondsAgo));
    hit->setParameters(params);
    // The builder takes the request URL from this field, as RequestBodyLayout checks.
    hit->setDispatchUrl("http://127.0.0.1:9/collect");
    return hit;
  }
};

TEST_F(DataStoreTest, HitsComeBackOldestFirstAndPropertiesByName) {
  auto s = open();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hitCount(nullptr), 0);
  add(*s, 10, {{"t", "b"}});
  add(*s, 30, {{"t", "a"}});
  add(*s, 5, {{"t", "c"}});
  EXPECT_TRUE(s->hasChanges());
  ASSERT_TRUE(s->save(nullptr));
  // A limit of 0 returns every hit. The hits come back oldest first, whatever order they were
  // added in.
  auto all = s->fetchHitsWithLimit(0, nullptr);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0]->parameters()->operator[]("t").string(), "a");
  EXPECT_EQ((*all)[2]->parameters()->operator[]("t").string(), "c");
  // Every stored hit carries the SDK version it was made with.
  EXPECT_EQ((*all)[0]->anaVersion(), "2.0b4");
  auto one = s->fetchHitsWithLimit(1, nullptr);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front(), (*all)[0]);

  auto p = s->propertyForName("ClientId", true, nullptr);
  ASSERT_TRUE(p);
  p->setString(std::string("abc"));
  // The new property is found in the unsaved context, and the same object is returned.
  EXPECT_EQ(s->propertyForName("ClientId", false, nullptr), p);  // in the context before saving
  ASSERT_TRUE(s->save(nullptr));
  auto reopened = open();
  EXPECT_EQ(reopened->propertyForName("ClientId", false, nullptr)->string(), "abc");
  EXPECT_EQ(reopened->hitCount(nullptr), 3);

  // Two properties of one name: none, and no error, even when creation is asked for.
  reopened->propertyForName("Twice", true, nullptr);
  auto second = reopened->propertyForName("Other", true, nullptr);
  // Renaming the second property gives two properties with one name.
  second->setName("Twice");
  base::Error error;
  // With duplicate names the lookup returns null and creates nothing, leaves the error code at 0
  // and only logs the count.
  EXPECT_FALSE(reopened->propertyForName("Twice", true, &error));
  EXPECT_EQ(error.code(), 0);
  EXPECT_TRUE(logged("ERROR: Found 2 properties named Twice"));
  EXPECT_TRUE(reopened->deleteAllHits(nullptr));
  EXPECT_TRUE(reopened->save(nullptr));
  EXPECT_EQ(reopened->hitCount(nullptr), 0);
}

TEST_F(DataStoreTest, AHitWithoutParametersCannotBeSaved) {
  auto s = open();
  auto hit = add(*s, 0, {{"t", "x"}});
  hit->setParameters(std::nullopt);
  // Clearing the parameters leaves parametersData nil, and the store refuses to save that.
  EXPECT_TRUE(hit->valueForKey("parametersData").isNil());
  base::Error error;
  EXPECT_FALSE(s->save(&error));
  EXPECT_NE(error.code(), 0);
}

TEST_F(DataStoreTest, AStoreThatCannotOpenFailsEveryOperation) {
  // A directory at the store path makes opening fail.
  std::filesystem::create_directories(sandbox_->dir() / "folder.sql");
  base::Error error;
  EXPECT_FALSE(ANADataStore::dataStoreWithPath((sandbox_->dir() / "folder.sql").string(), &error));
  EXPECT_NE(error.code(), 0);
  EXPECT_TRUE(logged("ERROR: Error opening database with path"));
  // Built directly, the store object exists, but every operation fails: hitCount returns -1 with
  // the SQLite domain's operation error.
  ANADataStore broken((sandbox_->dir() / "folder.sql").string(), nullptr);
  base::Error countError;
  EXPECT_EQ(broken.hitCount(&countError), -1);
  EXPECT_EQ(countError.domain(), store::kSQLiteErrorDomain);
  EXPECT_EQ(countError.code(), store::kPersistentStoreOperationError);
}

// A pipe where the analytics store goes is not waited on: the store does
// not open, at once, and the process hears of a store that cannot be
// written, named; the pipe stays.
TEST_F(DataStoreTest, APipeInTheStoresPlaceIsNamedAndNotWaitedOn) {
  const auto path = ANA::dataStorePath();
  ASSERT_TRUE(path);
  // A named pipe is made at the path the facade would use for its store.
  ASSERT_EQ(::mkfifo(path->c_str(), 0600), 0);
  // Earlier write-failure notes are taken and discarded, so the note read below belongs to this
  // open.
  base::takeWriteFailure();
  std::shared_ptr<ANADataStore> opened;
  base::Error error;
  // The open runs under kit::endsWithin with a limit of 60, so an open that waited on the pipe
  // would fail the test instead of hanging it.
  EXPECT_TRUE(kit::endsWithin(60, {*path},
                              [&] { opened = ANADataStore::dataStoreWithPath(*path, &error); }));
  EXPECT_FALSE(opened);
  EXPECT_EQ(error.code(), store::kPersistentStoreOpenError);
  auto failed = base::takeWriteFailure();
  EXPECT_EQ(failed ? failed->what + " " + failed->path + ": " + failed->message : "nothing noted",
            "the store " + *path + ": it is a pipe");
  // The failed open leaves the pipe in place.
  EXPECT_TRUE(std::filesystem::is_fifo(*path));
}

TEST_F(DataStoreTest, ClientIdsAreLowerCaseUUIDs) {
  std::set<std::string> seen;
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (int i = 0; i < 20; ++i) {
    std::string id = ANAClientId::generateClientId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // All 20 ids differ, and each has the lowercase hex 8-4-4-4-12 form.
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(DataStoreTest, RequestBodyLayout) {
  auto s = open();
  ANARequestBuilder builder;
  auto fresh =
      add(*s, 0, {{"v", "1"}, {"z", "77"}, {"t", "appview"}, {"el", "a&b=c d"}, {"ni", ""}});
  net::URLRequest r = *builder.requestForHit(*fresh);
  std::string body(r.httpBody().begin(), r.httpBody().end());
  // The hit was stamped with the current clock time, and ht is that time in whole milliseconds
  // since 1970.
  const std::string ht =
      std::to_string(static_cast<long long>(rl::now().timeIntervalSince1970() * 1000));
  // v and t come first, then the other parameters, then ht, with the cache buster z last. Spaces
  // become "+", "&" and "=" are percent-encoded, and an empty value is written as a bare name. A
  // hit of age zero carries no qt.
  EXPECT_EQ(body, "v=1&t=appview&el=a%26b%3Dc+d&ni&ht=" + ht + "&z=77");
  EXPECT_EQ(r.httpMethod(), "POST");
  EXPECT_EQ(r.url(), "http://127.0.0.1:9/collect");
  EXPECT_EQ(r.cachePolicy(), net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);

  // 90.0004 s is 90000.4 ms, and qt is written as 90000, so the fraction is dropped.
  auto old = add(*s, 90.0004, {{"t", "event"}});
  body = [&] {
    auto b = builder.requestForHit(*old)->httpBody();
    return std::string(b.begin(), b.end());
  }();
  EXPECT_NE(body.find("&qt=90000"), std::string::npos) << body;

  auto unreadable = add(*s, 1, {});
  // Bytes that do not decode as parameters make the builder log the problem and drop every
  // parameter, so the body begins with ht and keeps qt=1000 for the one-second age.
  unreadable->setValue("parametersData", base::Data{1, 2, 3});
  body = [&] {
    auto b = builder.requestForHit(*unreadable)->httpBody();
    return std::string(b.begin(), b.end());
  }();
  EXPECT_EQ(body.rfind("ht=", 0), 0u);
  EXPECT_NE(body.find("&qt=1000"), std::string::npos);
  EXPECT_TRUE(logged("Parameters deserialization exception"));
}

}  // namespace
}  // namespace anatest
