/*
 * Tests how the SQLite-backed store meets damaged, unusual or shared files. fill writes f.sqlite,
 * with a given number of galleries, in the fixture's temporary folder. Most tests fill, then alter
 * or replace what sits at that path, reopen it, and compare the error and the file's bytes with a
 * copy read beforehand. Write failures are noted globally and collected with
 * base::takeWriteFailure, which a test calls once before an open and discards, so the call
 * afterwards returns only what that open noted.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/base/write_failure.h"
#include "platform/store/errors.h"
#include "platform/store/predicate.h"
#include "tests/kit/bounded_read.h"
#include "tests/kit/files.h"
#include "tests/kit/own_tmpfs.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

std::size_t count(const ContextPtr& c, const std::string& entity) {
  // A failed count becomes 999999, which no expected count equals, so a failure shows as a
  // mismatch rather than a crash.
  return c->countForFetchRequest(FetchRequest(entity)).value_or(999999);
}

// These options ask for automatic migration with an inferred mapping; they are used where a
// changed model must either migrate or be refused.
const base::Dictionary kMigrate{{kMigratePersistentStoresAutomaticallyOption, true},
                                {kInferMappingModelAutomaticallyOption, true}};

class StoreFileTest : public ::testing::Test {
 protected:
  std::string path() const { return (dir_.path() / "f.sqlite").string(); }

  void fill(int galleries) {
    Stack s = openStack(path());
    ASSERT_TRUE(s.context) << s.error.localizedDescription();
    for (int i = 0; i < galleries; ++i) {
      auto g = s.context->insertNewObject("Gallery");
      g->setValue("title", "g" + std::to_string(i));
      g->setValue("rank", i);
    }
    base::Error e;
    ASSERT_TRUE(s.context->save(&e)) << e.localizedDescription();
  }

  kit::TempDir dir_;
};

TEST_F(StoreFileTest, DamagedMetadataIsACorruptionErrorAndTheFileIsLeftAsItIs) {
  // The bytes are read after the damage and before the opens, so the final comparison shows that
  // neither open wrote to the file.
  fill(3000);
  kit::damageStoreMetadata(path());
  std::string before = kit::readFile(path());
  // A plain open and a migrating open must both report the same corruption code.
  for (const base::Dictionary& options : {base::Dictionary{}, kMigrate}) {
    Stack s = openStack(path(), nullptr, options);
    EXPECT_FALSE(s.context);
    EXPECT_EQ(s.error.domain(), base::kCocoaErrorDomain);
    EXPECT_EQ(s.error.code(), kFileReadCorruptFileError) << s.error.localizedDescription();
  }
  EXPECT_EQ(kit::readFile(path()), before);
}

// A store that cannot be opened for want of inodes, a new one or one whose
// journal cannot be made beside it, is noted as a store that cannot be
// written, the system's message after SQLite's; the file stays as it was.
TEST_F(StoreFileTest, AStoreWithoutInodesToOpenWithIsNotedAsOneThatCannotBeWritten) {
  fill(3);
  const std::string before = kit::readFile(path());
  // No write-ahead file exists beside the filled store, so copying the one file copies the whole
  // store.
  ASSERT_FALSE(std::filesystem::exists(path() + "-wal"));
  const auto folder = dir_.path() / "full";
  const std::string moved = (folder / "f.sqlite").string();
  // The folder's own inode and, for the store that exists, the store's.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing store" : "a new store");
    // The lambda's text is compared as a whole below. A failed copy, a successful open or nothing
    // noted each gives its own text, so the wrong outcome names itself.
    auto run = kit::runOnOwnTmpfs(folder, existing ? "nr_inodes=2" : "nr_inodes=1", [&] {
      std::error_code ec;
      if (existing && !std::filesystem::copy_file(path(), moved, ec))
        return "not copied: " + ec.message();
      base::takeWriteFailure();
      if (openStack(moved).context) return std::string("opened");
      auto failed = base::takeWriteFailure();
      if (!failed) return std::string("nothing noted");
      // Only the existing store is compared by bytes; a new store has nothing to keep.
      std::string kept = !existing || kit::readFile(moved) == before ? "kept" : "changed";
      return failed->what + " " + failed->path + ": " + failed->message + " | " + kept;
    });
    // If the helper could not set up its filesystem, run.refused says why, and the test is skipped
    // rather than failed.
    if (!run.refused.empty()) GTEST_SKIP() << run.refused;
    // Both cases expect SQLite's message followed by the system's in parentheses.
    EXPECT_EQ(run.result, "the store " + moved +
                              ": unable to open database file (No space left on device) | kept");
  }
}

// A folder or pipe in the place of the store's journal (or its other files)
// is named, by the check before use and as a store that cannot be written
// once it is met; the pipe is never opened, and the store stays as it was.
TEST_F(StoreFileTest, AFolderOrPipeWhereTheJournalBelongsIsNamed) {
  fill(3);
  const std::string before = kit::readFile(path());
  struct Case {
    const char* suffix;
    bool pipe;
    std::string says;
  } cases[] = {
      {"-journal", false, "its journal " + path() + "-journal is a folder"},
      {"-journal", true, "its journal " + path() + "-journal is a pipe"},
      {"-wal", false, "its write-ahead log " + path() + "-wal is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string companion = path() + c.suffix;
    // mkfifo makes the pipe; the other cases put a folder in the companion's place.
    if (c.pipe)
      ASSERT_EQ(::mkfifo(companion.c_str(), 0600), 0);
    else
      ASSERT_TRUE(std::filesystem::create_directory(companion));
    // The check returns a value that converts to false and whose error() holds the reason text.
    auto writable = storeFileWritable(path());
    ASSERT_FALSE(writable);
    EXPECT_EQ(writable.error(), c.says);
    // Only the folder cases go on to openStack, so the pipe case stops at the check.
    if (!c.pipe) {
      base::takeWriteFailure();
      EXPECT_FALSE(openStack(path()).context);
      auto failed = base::takeWriteFailure();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->what + " " + failed->path + ": " + failed->message,
                "the store " + path() + ": " + c.says);
    }
    // The companion is removed each round so the next case can plant its own, and the store's
    // bytes are compared each time.
    std::filesystem::remove(companion);
    EXPECT_EQ(kit::readFile(path()), before);
  }
  EXPECT_TRUE(storeFileWritable(path()));
}

// Anything but a file in the store's own place (a pipe, a link, a folder,
// a socket) is named at once as a store that cannot be written, whether
// the store is opened to write or only to read, and its metadata is not
// read: no pipe is waited on and no link followed; each stays as it was.
TEST_F(StoreFileTest, AStoreInThePlaceOfNoFileIsNamedAndNotWaitedOn) {
  fill(3);
  const std::string before = kit::readFile(path());
  // Every case plants its object at g.sqlite; the filled f.sqlite is only the target of one of the
  // links.
  const std::string at = (dir_.path() / "g.sqlite").string();
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a pipe"},
      {"link to a store", [&] { std::filesystem::create_symlink(path(), at); },
       "it is a symbolic link"},
      {"dangling link", [&] { std::filesystem::create_symlink(dir_.path() / "new.sqlite", at); },
       "it is a symbolic link"},
      {"folder", [&] { std::filesystem::create_directory(at); }, "it is a folder"},
      {"socket",
       [&] {
         // Binding a Unix stream socket to the path creates a socket file there. sun_path must
         // hold the path and its terminating NUL, hence the size check and the copy of size() + 1.
         // Closing the socket leaves the file in place.
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         ASSERT_LT(at.size(), sizeof addr.sun_path);
         std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       "it is a socket"},
  };
  const base::Dictionary readOnly{{kReadOnlyPersistentStoreOption, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    // The type is taken without following links, so the check at the end shows the object was
    // neither replaced nor followed.
    const auto kind = std::filesystem::symlink_status(at).type();
    base::takeWriteFailure();
    std::vector<std::string> outcomes;
    // The opens run inside kit::endsWithin with a limit of 60 and the planted path, and they must
    // finish for it to return true.
    EXPECT_TRUE(kit::endsWithin(60, {at}, [&] {
      for (const base::Dictionary& options : {base::Dictionary{}, readOnly}) {
        base::Error error;
        // A new coordinator is made for each option set, so neither attempt reuses the other's
        // state.
        const bool opened =
            PersistentStoreCoordinator::create(makeModel())
                ->addPersistentStore(kSQLiteStoreType, "", at, options, &error) != nullptr;
        outcomes.push_back(opened ? "opened" : error.localizedDescription());
        auto failed = base::takeWriteFailure();
        outcomes.push_back(failed ? failed->what + " " + failed->path + ": " + failed->message
                                  : "nothing noted");
      }
      base::Error error;
      outcomes.push_back(PersistentStore::metadataForStoreAtPath(at, &error)
                             ? "metadata read"
                             : error.localizedDescription());
    }));
    const std::string noted = "the store " + at + ": " + c.why;
    // For each of the two option sets come the error text and the noted failure, followed by the
    // metadata read's own message.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"The store cannot be opened: " + c.why, noted,
                                                  "The store cannot be opened: " + c.why, noted,
                                                  "Could not open " + at + ": " + c.why}));
    EXPECT_EQ(std::filesystem::symlink_status(at).type(), kind);
    std::filesystem::remove(at);
  }
  EXPECT_EQ(kit::readFile(path()), before);
  // The dangling link's target was never created, so nothing was written through that link.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "new.sqlite"));
}

TEST_F(StoreFileTest, AFileCutShortIsAnErrorNotANewStore) {
  fill(10);
  std::string whole = kit::readFile(path());
  struct Cut {
    std::size_t bytes;
    std::int64_t code;
  };
  // A cut at 1 byte, at 99 bytes and at half the file must each give a corruption error. The file
  // must keep its cut size, so the open never rewrites it.
  for (Cut cut : {Cut{1, kFileReadCorruptFileError}, Cut{99, kFileReadCorruptFileError},
                  Cut{whole.size() / 2, kFileReadCorruptFileError}}) {
    {
      // The inner scope closes the stream, so the cut bytes are on disk before the open.
      std::ofstream out(path(), std::ios::binary | std::ios::trunc);
      out.write(whole.data(), static_cast<std::streamsize>(cut.bytes));
    }
    Stack s = openStack(path());
    EXPECT_FALSE(s.context) << cut.bytes;
    EXPECT_EQ(s.error.code(), cut.code) << cut.bytes << ": " << s.error.localizedDescription();
    EXPECT_EQ(std::filesystem::file_size(path()), cut.bytes);
  }
  // An empty file is a new store.
  { std::ofstream out(path(), std::ios::binary | std::ios::trunc); }
  EXPECT_TRUE(openStack(path()).context);
}

// The fixture's model with one change.
enum class Change {
  AddAttribute,
  AddEntity,
  MakeTransientStored,
  ChangeAttributeType,
  RemoveAttribute,
  RemoveEntity,
  RemoveRelationship,
  ToManyBecomesToOne,
  ChangeDestination,
};

std::shared_ptr<ManagedObjectModel> changedModel(Change change) {
  auto m = std::make_shared<ManagedObjectModel>();
  auto& g = m->addEntity("Gallery");
  g.addAttribute("title", change == Change::ChangeAttributeType ? AttributeType::Integer64
                                                                : AttributeType::String)
      .setIndexed(true);
  g.addAttribute("rank", AttributeType::Integer32);
  if (change != Change::RemoveAttribute) g.addAttribute("score", AttributeType::Double);
  g.addAttribute("created", AttributeType::Date);
  g.addAttribute("flag", AttributeType::Boolean).setDefaultValue(false);
  g.addAttribute("blob", AttributeType::Binary);
  // note is transient in every case except MakeTransientStored, where it becomes stored.
  g.addAttribute("note", AttributeType::String).setTransient(change != Change::MakeTransientStored);
  if (change == Change::AddAttribute) g.addAttribute("extra", AttributeType::String);
  g.addRelationship("photos", "Photo", true)
      .setInverse("gallery")
      .setDeleteRule(DeleteRule::Cascade);
  auto& p = m->addEntity("Photo");
  p.addAttribute("name", AttributeType::String).setOptional(false);
  p.addAttribute("size", AttributeType::Integer64);
  p.addRelationship("gallery", "Gallery", false).setInverse("photos");
  if (change != Change::RemoveEntity) {
    auto& a = m->addEntity("Album");
    a.addAttribute("name", AttributeType::String);
    if (change == Change::ToManyBecomesToOne)
      a.addRelationship("items", "Photo", false);
    else if (change == Change::ChangeDestination)
      a.addRelationship("items", "Gallery", true);
    else if (change != Change::RemoveRelationship)
      a.addRelationship("items", "Photo", true).setDeleteRule(DeleteRule::Deny);
  }
  if (change == Change::AddEntity) m->addEntity("Tag").addAttribute("name", AttributeType::String);
  m->finish();
  return m;
}

TEST_F(StoreFileTest, AutomaticMigrationCarriesAdditionsAndRefusesEverythingElse) {
  struct Case {
    const char* what;
    Change change;
    bool migrates;
  };
  const Case cases[] = {
      {"attribute added", Change::AddAttribute, true},
      {"entity added", Change::AddEntity, true},
      {"transient attribute stored", Change::MakeTransientStored, true},
      {"String attribute becomes Integer64", Change::ChangeAttributeType, false},
      {"attribute removed", Change::RemoveAttribute, false},
      {"entity removed", Change::RemoveEntity, false},
      {"relationship removed", Change::RemoveRelationship, false},
      {"to-many becomes to-one", Change::ToManyBecomesToOne, false},
      {"destination changed", Change::ChangeDestination, false},
  };
  for (const auto& c : cases) {
    // Each case starts from a new file of three galleries, so one case's migration cannot carry
    // into the next.
    std::filesystem::remove(path());
    fill(3);
    std::string before = kit::readFile(path());
    Stack s = openStack(path(), changedModel(c.change), kMigrate);
    EXPECT_EQ(static_cast<bool>(s.context), c.migrates)
        << c.what << ": " << s.error.localizedDescription();
    if (s.context) {
      EXPECT_EQ(count(s.context, "Gallery"), 3u) << c.what;
      continue;
    }
    EXPECT_EQ(s.error.domain(), base::kCocoaErrorDomain) << c.what;
    EXPECT_EQ(s.error.code(), kMigrationError) << c.what;
    // Resetting s drops the refused stack before the bytes are compared and the file is opened
    // again.
    s = Stack();
    EXPECT_EQ(kit::readFile(path()), before) << c.what;
    // The old model still opens the file, values intact.
    Stack old = openStack(path());
    ASSERT_TRUE(old.context) << c.what << ": " << old.error.localizedDescription();
    FetchRequest r("Gallery");
    r.predicate = Predicate::format("rank == 2");
    auto g = old.context->executeFetchRequest(r);
    ASSERT_TRUE(g && g->size() == 1) << c.what;
    EXPECT_EQ(g->front()->valueForKey("title").string(), "g2") << c.what;
  }
}

// A file written before the schema was recorded: judged by its columns and values.
TEST_F(StoreFileTest, AFileWithoutARecordedSchemaIsJudgedByItsColumnsAndValues) {
  for (Change change : {Change::ChangeAttributeType, Change::RemoveAttribute,
                        Change::RemoveRelationship, Change::AddAttribute}) {
    std::filesystem::remove(path());
    fill(3);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // Removing every store_meta key that begins with "schema:" leaves the store with no recorded
    // schema. Of the four changes, only the added attribute may then migrate.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM store_meta WHERE key LIKE 'schema:%'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Stack s = openStack(path(), changedModel(change), kMigrate);
    // The failure message prints the Change as its integer value.
    EXPECT_EQ(static_cast<bool>(s.context), change == Change::AddAttribute)
        << static_cast<int>(change) << ": " << s.error.localizedDescription();
  }
}

// Row numbers come from the counters a new store starts; a store without
// them (one written before they were kept) numbers new rows above its rows.
TEST_F(StoreFileTest, NewRowsAreNumberedAboveEveryStoredRow) {
  for (bool counters : {true, false}) {
    std::filesystem::remove(path());
    fill(3);
    if (!counters) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
      // Removing the "next:" keys removes the row counters, so the store must number new rows from
      // the rows it already holds.
      ASSERT_EQ(sqlite3_exec(db, "DELETE FROM store_meta WHERE key LIKE 'next:%'", nullptr,
                             nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }
    Stack s = openStack(path());
    ASSERT_TRUE(s.context) << s.error.localizedDescription();
    std::set<std::int64_t> numbers;
    auto stored = s.context->executeFetchRequest(FetchRequest("Gallery"));
    ASSERT_TRUE(stored && stored->size() == 3u);
    for (const auto& g : *stored) numbers.insert(g->objectID().referenceNumber());
    // The three filled galleries have numbers 1, 2 and 3 in both rounds, so the new gallery must
    // get 4.
    EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2, 3})) << counters;
    auto g = s.context->insertNewObject("Gallery");
    g->setValue("title", "new");
    base::Error e;
    ASSERT_TRUE(s.context->save(&e)) << e.localizedDescription();
    EXPECT_EQ(g->objectID().referenceNumber(), 4) << counters;
    EXPECT_EQ(count(s.context, "Gallery"), 4u) << counters;
  }
}

TEST_F(StoreFileTest, TwoCoordinatorsOnOneFileInsertInTurnAndAtOnce) {
  fill(1);
  Stack a = openStack(path());
  Stack b = openStack(path());
  // a and b are separate coordinators on f.sqlite; each must be able to save while the other adds
  // rows.
  ASSERT_TRUE(a.context && b.context);
  auto insert = [](const Stack& s, const std::string& title) {
    auto g = s.context->insertNewObject("Gallery");
    g->setValue("title", title);
    auto p = s.context->insertNewObject("Photo");
    p->setValue("name", title);
    g->addObject("photos", p);
    base::Error e;
    EXPECT_TRUE(s.context->save(&e)) << title << ": " << e.localizedDescription();
  };
  // The saves alternate: five galleries each from a and b, each gallery with one photo of the same
  // name.
  for (int i = 0; i < 5; ++i) {
    insert(a, "a" + std::to_string(i));
    insert(b, "b" + std::to_string(i));
  }
  // Ids handed out ahead of a save are not taken by the other coordinator.
  auto early = a.context->insertNewObject("Gallery");
  early->setValue("title", "early");
  // early gets a permanent ID before b saves, and b's save in between must not reuse that number.
  ASSERT_TRUE(a.context->obtainPermanentIDsForObjects({early}));
  insert(b, "between");
  ASSERT_TRUE(a.context->save());

  // Each on its own thread, saving one object at a time.
  auto worker = [&](const std::string& prefix) {
    Stack s = openStack(path());
    ASSERT_TRUE(s.context);
    auto ctx = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(s.coordinator);
    ctx->performAndWait([&] {
      for (int i = 0; i < 40; ++i) {
        auto g = ctx->insertNewObject("Gallery");
        g->setValue("title", prefix + std::to_string(i));
        base::Error e;
        EXPECT_TRUE(ctx->save(&e)) << prefix << i << ": " << e.localizedDescription();
      }
    });
  };
  // Each worker opens its own coordinator and saves 40 galleries one at a time through a
  // private-queue context, so the two threads' saves contend.
  std::thread t1(worker, "x"), t2(worker, "y");
  t1.join();
  t2.join();

  Stack check = openStack(path());
  auto all = check.context->executeFetchRequest(FetchRequest("Gallery"));
  ASSERT_TRUE(all);
  std::set<std::string> titles;
  for (const auto& g : *all) titles.insert(g->valueForKey("title").string());
  // The total is 1 filled, plus 10 alternating, plus early and between, plus 80 from the workers,
  // which makes 93. Distinct titles show that no row overwrote another.
  EXPECT_EQ(all->size(), 1u + 10 + 2 + 80);
  EXPECT_EQ(titles.size(), all->size());
  // There are 10 photos from the alternating inserts, plus between's.
  EXPECT_EQ(count(check.context, "Photo"), 11u);
  FetchRequest r("Gallery");
  r.predicate = Predicate::format("title == 'b3'");
  auto b3 = check.context->executeFetchRequest(r);
  ASSERT_TRUE(b3 && b3->size() == 1);
  // b3 has exactly its own photo, so each photo row was joined to the right gallery.
  ASSERT_EQ(b3->front()->objectsForKey("photos").size(), 1u);
  EXPECT_EQ(b3->front()->objectsForKey("photos").front()->valueForKey("name").string(), "b3");
}

// Reads in a batch share one read transaction: a write in between ends it
// (the saves go through and their rows are read back), a nested batch's end
// keeps the outer one's, and once the last ends, what another connection
// wrote meanwhile is read.
TEST_F(StoreFileTest, ReadBatchesGiveWayToWritesAndEndWithTheLast) {
  fill(1);
  Stack a = openStack(path());
  Stack b = openStack(path());
  ASSERT_TRUE(a.context && b.context);
  auto insert = [](const Stack& s, const std::string& title) {
    s.context->insertNewObject("Gallery")->setValue("title", title);
    base::Error e;
    EXPECT_TRUE(s.context->save(&e)) << title << ": " << e.localizedDescription();
  };
  {
    ReadBatch outer(a.coordinator);
    EXPECT_EQ(count(a.context, "Gallery"), 1u);
    {
      ReadBatch inner(a.coordinator);
      insert(a, "in the batch");
      // A save of changes alone, no new rows to number.
      auto all = a.context->executeFetchRequest(FetchRequest("Gallery"));
      ASSERT_TRUE(all && all->size() == 2u);
      all->front()->setValue("rank", 7);
      base::Error e;
      EXPECT_TRUE(a.context->save(&e)) << e.localizedDescription();
      EXPECT_EQ(count(a.context, "Gallery"), 2u);
    }
    insert(b, "from another connection");
    EXPECT_EQ(count(a.context, "Gallery"), 2u);  // still the outer batch's reading
  }
  // Once outer ends, a counts 3: the filled gallery, a's insert and b's insert.
  EXPECT_EQ(count(a.context, "Gallery"), 3u);
  // Without a batch every read sees the file as it is.
  insert(b, "again");
  EXPECT_EQ(count(a.context, "Gallery"), 4u);
}

}  // namespace
