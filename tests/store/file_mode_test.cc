/*
 * Checks under umasks 0000 and 0022 that every file the store leaves in its directory after a save
 * has mode 0600, and that the store file keeps mode 0600 once the stack is closed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/store/store_fixture.h"

namespace {

class StoreFileModeTest : public ::testing::TestWithParam<unsigned> {
 protected:
  kit::TempDir dir_;
};

// The store and its journal files are the user's alone whatever the umask.
TEST_P(StoreFileModeTest, StoreFilesAre0600) {
  kit::UmaskScope umask(GetParam());
  auto path = dir_.path() / "Store.sqlite";
  {
    // The stack lives only in this block, so the final check runs after it has closed the store.
    storetest::Stack s = storetest::openStack(path.string());
    ASSERT_TRUE(s.context) << s.error.localizedDescription();
    s.context->insertNewObject("Gallery")->setValue("title", "one");
    ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
    // Lists whatever sits in the directory right after the save, journal files included.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      EXPECT_EQ(kit::modeOf(entry.path()), 0600) << entry.path();
  }
  EXPECT_EQ(kit::modeOf(path), 0600);
}

INSTANTIATE_TEST_SUITE_P(Umasks, StoreFileModeTest, ::testing::Values(0000u, 0022u));

}  // namespace
