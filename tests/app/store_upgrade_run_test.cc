#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/device/device_runner.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"

namespace {

namespace fs = std::filesystem;

// A store the version before the live show wrote: without the live show's
// entities. The next version migrates it instead of refusing it (refused,
// the application had no store and not even its configuration loaded).
class StoreUpgradeRunTest : public apptest::DeviceRunTest<> {
 protected:
  int run(const std::string& script) {
    const fs::path path = dir_.path() / "script.txt";
    std::ofstream(path) << script;
    app::DeviceOptions o;
    o.manualClock = true;
    o.scriptPath = path.string();
    o.sandboxDir = (dir_.path() / "sandbox").string();
    o.screenshotsDir = (dir_.path() / ("out" + std::to_string(++runs_))).string();
    app::DeviceRunner runner(o, KVTMain);
    std::ostringstream out, err;
    int status = runner.run(out, err);
    if (status != app::kExitOK) ADD_FAILURE() << err.str();
    TearDown();
    SetUp();
    return status;
  }
  int runs_ = 0;
};

TEST_F(StoreUpgradeRunTest, AStoreOfAnEarlierVersionIsMigratedAtLaunch) {
  ASSERT_EQ(run("wait 2\nquit\n"), app::kExitOK);

  const fs::path store =
      dir_.path() / "sandbox/Application/Library/Application Support/KVT/KVT.sqlite";
  ASSERT_TRUE(fs::exists(store));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const char* older =
      "DROP TABLE J_KVTArtist_infos; DROP TABLE E_KVTArtist; DROP TABLE E_KVTArtistInfo;"
      "DROP TABLE E_KVTRunningOrder; DROP TABLE E_KVTVotingConfiguration;"
      "DROP TABLE E_KVTVotingTableEntry;"
      "DELETE FROM store_meta WHERE key IN ('hash:KVTArtist', 'hash:KVTArtistInfo',"
      " 'hash:KVTRunningOrder', 'hash:KVTVotingConfiguration', 'hash:KVTVotingTableEntry');";
  EXPECT_EQ(sqlite3_exec(db, older, nullptr, nullptr, &message), SQLITE_OK) << message;
  sqlite3_free(message);
  sqlite3_close(db);

  // The configuration loads and the menu opens the timeline again.
  EXPECT_EQ(run("wait 2\ntap \"Menu\"\nwait 1\ntap \"Timeline\"\nwait 2\nquit\n"), app::kExitOK);
}

}  // namespace
