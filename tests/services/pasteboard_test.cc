/*
 * Tests named pasteboards: creation and lookup by name, the persistence flag, what survives
 * Pasteboard::restartDevice, the single store file on disk, and how items and types are read. A
 * restart drops every pasteboard not marked persistent and reloads the persistent ones from the
 * store as new objects, keeping their data, types and change count. Objects held from before a
 * restart no longer write to the store, and the general pasteboard keeps its string across a
 * restart.
 */
#include "platform/services/pasteboard.h"

#include <filesystem>

#include "tests/services/services_fixture.h"

namespace {

using services::Pasteboard;

class PasteboardTest : public servicestest::ServicesTest {};

TEST_F(PasteboardTest, APersistentPasteboardSurvivesARestartOfTheDevice) {
  // The second argument asks for creation when the name is unknown; with false, an unknown name
  // yields null.
  auto board = Pasteboard::pasteboardWithName("vendor.ABC123", true);
  ASSERT_TRUE(board);
  board->setPersistent(true);
  // The bytes include 0 and 255, so the stored copy must keep raw data rather than text.
  base::Data archive{1, 2, 3, 0, 255};
  board->setData(archive, "vendor.appinfo");
  auto scratch = Pasteboard::pasteboardWithName("scratch", true);
  scratch->setString("gone after restart");
  Pasteboard::generalPasteboard()->setString("copied text");
  long count = board->changeCount();

  Pasteboard::restartDevice();

  EXPECT_FALSE(Pasteboard::pasteboardWithName("scratch", false));
  auto again = Pasteboard::pasteboardWithName("vendor.ABC123", false);
  ASSERT_TRUE(again);
  EXPECT_NE(again, board) << "read back, not the object from before";
  EXPECT_TRUE(again->isPersistent());
  EXPECT_EQ(again->dataForPasteboardType("vendor.appinfo"), archive);
  EXPECT_EQ(again->pasteboardTypes(), std::vector<std::string>{"vendor.appinfo"});
  // The reloaded change count equals the one before the restart rather than starting again.
  EXPECT_EQ(again->changeCount(), count);
  EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "copied text");
}

TEST_F(PasteboardTest, APasteboardHeldAcrossARestartCannotEraseTheStore) {
  auto board = Pasteboard::pasteboardWithName("kept", true);
  board->setPersistent(true);
  board->setString("stored");
  Pasteboard::restartDevice();
  // This writes through the object from before the first restart; the second restart still reloads
  // "stored", so this write never reached the store.
  board->setString("written to a stale pasteboard");
  Pasteboard::restartDevice();
  auto again = Pasteboard::pasteboardWithName("kept", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->string(), "stored");
}

TEST_F(PasteboardTest, OpeningWithoutCreatingFindsNothingNew) {
  EXPECT_FALSE(Pasteboard::pasteboardWithName("fn_app_attribution", false));
  // An empty name is refused even when creation is asked for.
  EXPECT_FALSE(Pasteboard::pasteboardWithName("", true));
  auto unique = Pasteboard::pasteboardWithUniqueName();
  ASSERT_TRUE(unique);
  // A unique name is registered like any other, so a lookup without creation returns that same
  // object.
  EXPECT_EQ(Pasteboard::pasteboardWithName(unique->name(), false), unique);
  EXPECT_NE(Pasteboard::pasteboardWithUniqueName()->name(), unique->name());
}

TEST_F(PasteboardTest, NamesNeverBecomePaths) {
  // A parent-directory name, an absolute path and a name with an inner slash, each made
  // persistent.
  for (const char* name : {"../../escape", "/tmp/kvt-board", "a/b"}) {
    auto board = Pasteboard::pasteboardWithName(name, true);
    board->setPersistent(true);
    board->setString(name);
  }
  // Everything rests in the one store file of the device directory.
  std::vector<std::string> files;
  // Walks the whole sandbox directory: whatever the names were, the only regular file must be the
  // store.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir()))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"pasteboards.plist"});
  EXPECT_FALSE(std::filesystem::exists("/tmp/kvt-board"));

  Pasteboard::restartDevice();
  // After the restart the board comes back under its literal name, read from the store.
  EXPECT_EQ(Pasteboard::pasteboardWithName("../../escape", false)->string(), "../../escape");
}

TEST_F(PasteboardTest, RemovingAndUnpersistingForgetTheStoredCopy) {
  auto a = Pasteboard::pasteboardWithName("a", true);
  a->setPersistent(true);
  a->setString("x");
  auto b = Pasteboard::pasteboardWithName("b", true);
  b->setPersistent(true);
  b->setString("y");
  Pasteboard::removePasteboardWithName("a");
  // Turning persistence off drops b's stored copy at the next restart, just as removing the
  // pasteboard drops a.
  b->setPersistent(false);
  Pasteboard::restartDevice();
  EXPECT_FALSE(Pasteboard::pasteboardWithName("a", false));
  EXPECT_FALSE(Pasteboard::pasteboardWithName("b", false));
}

TEST_F(PasteboardTest, ItemsAndTypes) {
  auto board = Pasteboard::pasteboardWithName("items", true);
  long start = board->changeCount();
  // The middle value is a string, not a dictionary, so it is skipped and two items remain.
  board->setItems({base::Value(base::Dictionary{{"t1", "one"}, {"t2", base::Data{9}}}),
                   base::Value("not an item"), base::Value(base::Dictionary{{"t3", 3}})});
  EXPECT_EQ(board->numberOfItems(), 2) << "only dictionaries are items";
  // pasteboardTypes lists only the first item's types, while containsPasteboardTypes also finds t3
  // in the second item.
  EXPECT_EQ(board->pasteboardTypes(), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_TRUE(board->containsPasteboardTypes({"t3"}));
  EXPECT_FALSE(board->containsPasteboardTypes({"t4"}));
  EXPECT_EQ(board->dataForPasteboardType("t1"), (base::Data{'o', 'n', 'e'}));
  EXPECT_FALSE(board->dataForPasteboardType("t3")) << "only the first item answers";
  EXPECT_FALSE(board->string());
  // One setItems call counts as a single change, however many items it sets.
  EXPECT_EQ(board->changeCount(), start + 1);
}

}  // namespace
