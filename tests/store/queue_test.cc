/*
 * Covers three areas: queue confinement of contexts, the reading and merging of model files, and
 * parsing and printing of predicate formats. The confinement test saves through a private-queue
 * context, then reads one of its objects both off and on that queue with checks switched on.
 * Violations are counted through a replaceable handler, and both process-wide settings are put
 * back before the test ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/store/predicate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

TEST(ContextQueueTest, PrivateQueueWorkRunsOnItsQueueAndOffQueueUseIsCaught) {
  Stack s = openStack("");
  ASSERT_TRUE(s.context) << s.error.localizedDescription();
  auto priv = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
  priv->setPersistentStoreCoordinator(s.coordinator);
  ManagedObjectPtr made;
  // Inside performAndWait isOnQueue is true, and made is set by the time the call returns, ready
  // for the reads below.
  priv->performAndWait([&] {
    EXPECT_TRUE(priv->isOnQueue());
    made = priv->insertNewObject("Gallery");
    made->setValue("title", "x");
    EXPECT_TRUE(priv->save());
  });
  EXPECT_FALSE(priv->isOnQueue());

  std::atomic<int> violations{0};
  bool was = ManagedObjectContext::confinementChecksEnabled();
  ManagedObjectContext::setConfinementChecksEnabled(true);
  // Replacing the handler lets the test count reports. Both the handler and the enabled flag are
  // global, which is why they are restored afterwards.
  ManagedObjectContext::setConfinementViolationHandler([&](const std::string&) { ++violations; });
  made->valueForKey("title");  // off the private queue
  priv->performAndWait([&] { made->valueForKey("title"); });
  // Only the read made outside performAndWait counts; the one inside runs on the queue.
  EXPECT_EQ(violations.load(), 1);
  ManagedObjectContext::setConfinementViolationHandler(nullptr);
  ManagedObjectContext::setConfinementChecksEnabled(was);

  // The main-queue context sees the private context's save.
  FetchRequest r("Gallery");
  EXPECT_EQ(s.context->executeFetchRequest(r)->size(), 1u);
}

TEST(ModelTest, ModelFilesAreReadMergedAndChecked) {
  kit::TempDir dir;
  // The model files are written into one temporary folder, which mergedModelFromBundle then reads
  // as a whole.
  auto write = [&](const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((dir.path() / name).string().c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  // News names Tag, which is declared in the other file, as the destination and inverse of tags,
  // so the relationship resolves only once both files are merged.
  write("a.storemodel",
        R"({"entities":[{"name":"News","class":"KVTNews","userInfo":{"relatedByAttribute":"ident"},
      "attributes":[{"name":"ident","type":"string","indexed":true},{"name":"n","type":"integer16","default":3}],
      "relationships":[{"name":"tags","destination":"Tag","toMany":true,"ordered":true,"inverse":"news"}]}]})");
  write("b.storemodel", R"({"entities":[{"name":"Tag","attributes":[{"name":"t","type":"string"}],
      "relationships":[{"name":"news","destination":"News","deleteRule":"nullify"}]}]})");
  base::Error e;
  auto m = ManagedObjectModel::mergedModelFromBundle(dir.path().string(), &e);
  ASSERT_TRUE(m) << e.localizedDescription();
  const auto* news = m->entity("News");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->managedObjectClassName(), "KVTNews");
  EXPECT_EQ(news->userInfo()["relatedByAttribute"].string(), "ident");
  EXPECT_EQ(news->attribute("n")->defaultValue().integerValue(), 3);
  EXPECT_EQ(news->relationship("tags")->inverseRelationship(),
            m->entity("Tag")->relationship("news"));
  // There is one version hash per entity: News and Tag.
  EXPECT_EQ(m->entityVersionHashesByName().size(), 2u);

  // A third file that declares Tag again makes the merge fail. The two fromJSON calls fail on a
  // name containing a space and on a destination that no entity has.
  write("c.storemodel", R"({"entities":[{"name":"Tag"}]})");
  EXPECT_FALSE(ManagedObjectModel::mergedModelFromBundle(dir.path().string(), &e));
  EXPECT_FALSE(ManagedObjectModel::fromJSON(R"({"entities":[{"name":"bad name"}]})", &e));
  EXPECT_FALSE(ManagedObjectModel::fromJSON(
      R"({"entities":[{"name":"A","relationships":[{"name":"r","destination":"Nope"}]}]})", &e));
}

TEST(PredicateTest, MalformedFormatsRaiseAndFormatsPrint) {
  for (const char* bad :
       {"title ==", "title == %@", "(a == 1", "a ~ 1", "a == 1 AND", "foo(a) == 1"}) {
    base::Error e;
    EXPECT_FALSE(Predicate::parse(bad, {}, &e)) << bad;
    EXPECT_THROW(Predicate::format(bad), base::Exception) << bad;
  }
  // The string argument contains a quote; it is printed inside double quotes with the quote
  // escaped.
  EXPECT_EQ(Predicate::format("title BEGINSWITH[cd] %@ AND rank > 2", {"a\"b"})->predicateFormat(),
            "title BEGINSWITH[cd] \"a\\\"b\" AND rank > 2");
}

}  // namespace
