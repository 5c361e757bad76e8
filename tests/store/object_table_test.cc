/*
 * Checks ObjectTable, which maps object IDs to ManagedObjectPtr, against an unordered_map kept in
 * step with it. Random puts and takes go to both, and a shared check lambda compares their sizes,
 * the result of each object's look-up, and the set of objects the table's iteration reaches.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_map>

#include "platform/store/object_table.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

// Against a plain map: puts, takes and look-ups in a random order, across
// growth, removed slots in the middle of runs, re-puts and clears.
TEST(ObjectTableTest, FindsExactlyWhatItHoldsThroughGrowthTakesAndClears) {
  Stack s = openStack("");
  ASSERT_TRUE(s.context);
  std::vector<ManagedObjectPtr> objects;
  // When i % 3 is 0 the object is a Gallery and otherwise a Photo, so the table holds IDs of two
  // entities: 200 Galleries and 400 Photos.
  for (int i = 0; i < 600; ++i)
    objects.push_back(s.context->insertNewObject(i % 3 ? "Photo" : "Gallery"));
  ObjectTable table;
  std::unordered_map<ManagedObjectID, ManagedObjectPtr, ManagedObjectIDHash> model;
  // The fixed seed makes the sequence of operations the same on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  auto check = [&] {
    ASSERT_EQ(table.size(), model.size());
    for (const auto& o : objects) {
      const ManagedObjectPtr* found = table.find(o->objectID());
      auto it = model.find(o->objectID());
      ASSERT_EQ(found != nullptr, it != model.end());
      if (found) {
        EXPECT_EQ(*found, it->second);
      }
    }
    std::set<const ManagedObject*> walked;
    // The walk goes into a set of distinct pointers, so a held object that iteration skips leaves
    // the count short of the model's size.
    for (const auto& o : table) walked.insert(o.get());
    EXPECT_EQ(walked.size(), model.size());
  };
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 4000; ++step) {
      const auto& o = objects[rng() % objects.size()];
      // rng() % 3 is nonzero two times in three, so there are twice as many puts as takes; a take
      // of an ID the model lacks must return null.
      if (rng() % 3) {
        table.put(o);
        model[o->objectID()] = o;
      } else {
        ManagedObjectPtr taken = table.take(o->objectID());
        auto it = model.find(o->objectID());
        EXPECT_EQ(taken, it == model.end() ? nullptr : it->second);
        if (it != model.end()) model.erase(it);
      }
    }
    check();
    if (round == 1) {
      table.clear();
      model.clear();
      check();
    }
  }
  // The table reserves room for 5000, far more than the 600 objects, and everything it held must
  // still be found after the move.
  table.reserve(5000);
  check();
  // Room given back keeps what is left findable, and an empty table none.
  for (std::size_t i = 0; i + 5 < objects.size(); ++i) {
    table.take(objects[i]->objectID());
    model.erase(objects[i]->objectID());
  }
  // At this point only objects[595] to objects[599] remain, so shrink has five entries to keep
  // findable.
  table.shrink();
  check();
  for (const auto& o : objects) table.take(o->objectID());
  model.clear();
  table.shrink();
  check();
  table.put(objects[0]);
  EXPECT_EQ(table.find(objects[0]->objectID())->get(), objects[0].get());
}

}  // namespace
