/*
 * Tests that data saved through three nested contexts reaches the file with relationships intact:
 * a private child over a main-queue context over a private writer on the coordinator. Chain builds
 * that shape. saveThroughAllLevels runs a block in a new child and saves child, then main, then
 * writer, since each save only pushes to the level above. expectOnDisk reopens the file with a
 * separate stack and checks the Summer gallery and its photos point at each other.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/store/predicate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

// The persistence layer's own shape: a private child of a main-queue context
// whose parent is a private writer over the file.
struct Chain {
  // writer is main's parent, and main is the parent of each child made later.
  ContextPtr writer, main;
  CoordinatorPtr coordinator;

  explicit Chain(const std::string& path) {
    coordinator = PersistentStoreCoordinator::create(makeModel());
    base::Error error;
    EXPECT_TRUE(coordinator->addPersistentStore(kSQLiteStoreType, "", path, {}, &error))
        << error.localizedDescription();
    writer = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    writer->setPersistentStoreCoordinator(coordinator);
    main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
    main->setParentContext(writer);
  }

  // Runs the block in a fresh child, then saves child, main and writer.
  void saveThroughAllLevels(const std::function<void(const ContextPtr&)>& block) {
    // A new child per round starts with no registered objects and sees earlier rounds only through
    // main.
    auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    child->setParentContext(main);
    child->performAndWait([&] {
      block(child);
      base::Error e;
      EXPECT_TRUE(child->save(&e)) << e.localizedDescription();
    });
    base::Error e;
    EXPECT_TRUE(main->save(&e)) << e.localizedDescription();
    // Only the writer has the coordinator, so only this save reaches the file.
    writer->performAndWait([&] {
      base::Error we;
      EXPECT_TRUE(writer->save(&we)) << we.localizedDescription();
    });
  }
};

// The key goes in as %K, so any attribute can be matched. Returns the first match or nullptr.
ManagedObjectPtr first(const ContextPtr& c, const std::string& entity, const std::string& key,
                       const std::string& value) {
  FetchRequest r(entity);
  r.predicate = Predicate::format("%K == %@", {key, value});
  auto found = c->executeFetchRequest(r);
  return found && !found->empty() ? found->front() : nullptr;
}

// Sorted, so the to-many's order does not matter to comparisons.
std::vector<std::string> photoNames(const ManagedObjectPtr& gallery) {
  std::vector<std::string> out;
  for (const auto& p : gallery->objectsForKey("photos"))
    out.push_back(p->valueForKey("name").string());
  std::sort(out.begin(), out.end());
  return out;
}

class NestedSaveTest : public ::testing::Test {
 protected:
  std::string path() const { return (dir_.path() / "n.sqlite").string(); }

  // Reopened from the file by a separate coordinator.
  void expectOnDisk(const std::vector<std::string>& photos) {
    Stack s = openStack(path());
    ASSERT_TRUE(s.context);
    auto g = first(s.context, "Gallery", "title", "Summer");
    ASSERT_TRUE(g);
    EXPECT_EQ(photoNames(g), photos);
    for (const auto& name : photos) {
      auto p = first(s.context, "Photo", "name", name);
      ASSERT_TRUE(p);
      // Each listed photo must point back at the gallery, checking the relationship from both
      // sides.
      EXPECT_EQ(p->objectForKey("gallery"), g) << name;
    }
  }

  kit::TempDir dir_;
};

TEST_F(NestedSaveTest, AGalleryWithPhotosSavedThroughThreeLevelsIsWholeOnDisk) {
  {
    // The chain lives in this block so its contexts and coordinator are released before the file
    // is reopened.
    Chain chain(path());
    chain.saveThroughAllLevels([](const ContextPtr& c) {
      auto g = c->insertNewObject("Gallery");
      g->setValue("title", "Summer");
      for (const char* name : {"a", "b"}) {
        auto p = c->insertNewObject("Photo");
        p->setValue("name", name);
        // Linked from the gallery side only; the on-disk check then reads the photos' gallery to
        // confirm the inverse.
        g->addObject("photos", p);
      }
    });
  }
  expectOnDisk({"a", "b"});
}

TEST_F(NestedSaveTest, PhotosAddedInALaterRoundToAGallerySavedEarlierReachTheDisk) {
  {
    Chain chain(path());
    chain.saveThroughAllLevels(
        [](const ContextPtr& c) { c->insertNewObject("Gallery")->setValue("title", "Summer"); });
    // The main context still knows the gallery by its temporary id.
    chain.saveThroughAllLevels([](const ContextPtr& c) {
      // The gallery saved in the round before is fetched anew in this round's child.
      auto g = first(c, "Gallery", "title", "Summer");
      ASSERT_TRUE(g);
      auto p = c->insertNewObject("Photo");
      p->setValue("name", "c");
      // Photo c is linked from the photo side, and d next round from the gallery side.
      p->setObject("gallery", g);
    });
    chain.saveThroughAllLevels([](const ContextPtr& c) {
      auto g = first(c, "Gallery", "title", "Summer");
      ASSERT_TRUE(g);
      auto p = c->insertNewObject("Photo");
      p->setValue("name", "d");
      g->addObject("photos", p);
    });
    // Seen from the main context as well.
    auto g = first(chain.main, "Gallery", "title", "Summer");
    ASSERT_TRUE(g);
    EXPECT_EQ(photoNames(g), (std::vector<std::string>{"c", "d"}));
  }
  expectOnDisk({"c", "d"});
}

TEST_F(NestedSaveTest, AnObjectMadeInTheMainContextAndLinkedLaterKeepsItsLinks) {
  {
    Chain chain(path());
    // Made in main directly and saved with empty child blocks, so only main and writer carry the
    // changes.
    auto g = chain.main->insertNewObject("Gallery");
    g->setValue("title", "Summer");
    chain.saveThroughAllLevels([](const ContextPtr&) {});
    auto p = chain.main->insertNewObject("Photo");
    p->setValue("name", "e");
    g->addObject("photos", p);
    chain.saveThroughAllLevels([](const ContextPtr&) {});
    // An unrelated change and a further save must not drop the link made in the round before.
    g->setValue("rank", 3);
    chain.saveThroughAllLevels([](const ContextPtr&) {});
  }
  expectOnDisk({"e"});
}

// The writer lets go of what it wrote: asked again, it reads the rows back
// whole, and a later update of such a row keeps what it did not change.
TEST_F(NestedSaveTest, RowsTheWriterLetGoReadBackWholeAndTakeLaterUpdates) {
  {
    Chain chain(path());
    chain.saveThroughAllLevels([](const ContextPtr& c) {
      auto g = c->insertNewObject("Gallery");
      g->setValue("title", "Summer");
      g->setValue("rank", 4);
      for (const char* name : {"a", "b"}) {
        auto p = c->insertNewObject("Photo");
        p->setValue("name", name);
        g->addObject("photos", p);
      }
    });
    chain.writer->performAndWait([&] {
      // After the save the writer holds no objects, so the fetches below read rows from the file.
      EXPECT_TRUE(chain.writer->registeredObjects().empty());
      auto g = first(chain.writer, "Gallery", "title", "Summer");
      ASSERT_TRUE(g);
      EXPECT_EQ(g->valueForKey("rank").integerValue(), 4);
      EXPECT_EQ(photoNames(g), (std::vector<std::string>{"a", "b"}));
      auto a = first(chain.writer, "Photo", "name", "a");
      ASSERT_TRUE(a);
      EXPECT_EQ(a->objectForKey("gallery"), g);
    });
    // A later update to the reread gallery must keep rank 4, which it does not change; the disk
    // check after the block confirms it.
    chain.saveThroughAllLevels([](const ContextPtr& c) {
      auto g = first(c, "Gallery", "title", "Summer");
      ASSERT_TRUE(g);
      g->setValue("score", 2.5);
      auto p = c->insertNewObject("Photo");
      p->setValue("name", "c");
      g->addObject("photos", p);
    });
  }
  expectOnDisk({"a", "b", "c"});
  Stack s = openStack(path());
  auto g = first(s.context, "Gallery", "title", "Summer");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->valueForKey("rank").integerValue(), 4);
  EXPECT_EQ(g->valueForKey("score").doubleValue(), 2.5);
}

// A child's save moves up what only the child holds (new objects whole,
// updated ones' values, leaving a fault behind) and copies what someone
// still holds: both sides then read the same rows.
TEST_F(NestedSaveTest, AChildsSaveMovesWhatOnlyItHoldsAndBothSidesAgree) {
  {
    Chain chain(path());
    chain.saveThroughAllLevels(
        [](const ContextPtr& c) { c->insertNewObject("Gallery")->setValue("title", "Winter"); });
    auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    // A child kept across calls, unlike saveThroughAllLevels' one-shot children.
    child->setParentContext(chain.main);
    ManagedObjectPtr held;
    // Taken inside the child so main and child can look the same gallery up by ID afterwards.
    ManagedObjectID winter;
    child->performAndWait([&] {
      {
        // The inner block releases w, g and the photos before the save, leaving held as the only
        // reference the test keeps.
        auto w = first(child, "Gallery", "title", "Winter");
        ASSERT_TRUE(w);
        winter = w->objectID();
        w->setValue("rank", 7);
        auto g = child->insertNewObject("Gallery");
        g->setValue("title", "Summer");
        g->setValue("rank", 4);
        g->setValue("note", "kept");  // transient: travels with the object
        for (const char* name : {"a", "b"}) {
          auto p = child->insertNewObject("Photo");
          p->setValue("name", name);
          g->addObject("photos", p);
          // held is the first photo, "a".
          if (!held) held = p;
        }
      }
      ASSERT_TRUE(child->save());
    });
    auto summer = first(chain.main, "Gallery", "title", "Summer");
    ASSERT_TRUE(summer);
    EXPECT_TRUE(summer->isInserted());
    // After the child's save the inserted gallery belongs to main and is still pending there.
    EXPECT_EQ(summer->managedObjectContext(), chain.main.get());
    EXPECT_EQ(summer->valueForKey("rank").integerValue(), 4);
    EXPECT_EQ(summer->valueForKey("note").string(), "kept");
    EXPECT_EQ(photoNames(summer), (std::vector<std::string>{"a", "b"}));
    auto w = chain.main->objectWithID(winter);
    EXPECT_TRUE(w->isUpdated());
    EXPECT_EQ(w->valueForKey("rank").integerValue(), 7);
    // A change made in main after the child's save must show up when the child fetches again.
    summer->setValue("rank", 5);
    child->performAndWait([&] {
      // The held photo stays in the child with its values and gallery readable.
      EXPECT_EQ(held->managedObjectContext(), child.get());
      EXPECT_EQ(held->valueForKey("name").string(), "a");
      auto g = held->objectForKey("gallery");
      ASSERT_TRUE(g);
      EXPECT_EQ(g->valueForKey("title").string(), "Summer");
      EXPECT_EQ(child->objectWithID(winter)->valueForKey("rank").integerValue(), 7);
      auto again = first(child, "Gallery", "title", "Summer");
      ASSERT_TRUE(again);
      EXPECT_EQ(again->valueForKey("rank").integerValue(), 5);
    });
    // Empty block: this round only pushes main's pending changes through the writer to the file.
    chain.saveThroughAllLevels([](const ContextPtr&) {});
  }
  expectOnDisk({"a", "b"});
  Stack s = openStack(path());
  auto w = first(s.context, "Gallery", "title", "Winter");
  ASSERT_TRUE(w);
  // The child's rank change to Winter made it to the file.
  EXPECT_EQ(w->valueForKey("rank").integerValue(), 7);
}

}  // namespace
