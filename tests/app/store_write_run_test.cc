#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "app/device/device_runner.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"
#include "tests/kit/files.h"

namespace {

namespace fs = std::filesystem;

// The application's store in a sandbox: in its own folder under Application
// Support.
fs::path storeFile(const fs::path& sandbox) {
  return sandbox / "Application/Library/Application Support/KVT/KVT.sqlite";
}

// The machine's files, with a disk that fills up on demand for the store's
// files: each write to them then fails as on a full disk.
class FullDisk {
 public:
  FullDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;  // the real one's methods and data, but its files are ours
    vfs_.zName = "kvt-test-full-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    full_ = false;
    sqlite3_vfs_unregister(&vfs_);
  }
  static void fill() { full_ = true; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool store;
  };
  static sqlite3_file* in(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<File*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->store = name && std::string(name).find("KVT.sqlite") != std::string::npos;
    int rc = real_->xOpen(real_, name, f->real, flags, outFlags);
    f->base.pMethods = f->real->pMethods ? &methods_ : nullptr;
    return rc;
  }
  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (full_ && reinterpret_cast<File*>(f)->store) return SQLITE_FULL;
    return in(f)->pMethods->xWrite(in(f), data, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (full_ && reinterpret_cast<File*>(f)->store) return SQLITE_FULL;
    return in(f)->pMethods->xTruncate(in(f), size);
  }

  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline std::atomic<bool> full_{false};
  static inline const sqlite3_io_methods methods_ = {
      3,
      [](sqlite3_file* f) { return in(f)->pMethods->xClose(in(f)); },
      [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return in(f)->pMethods->xRead(in(f), data, amount, offset);
      },
      write,
      truncate,
      [](sqlite3_file* f, int flags) { return in(f)->pMethods->xSync(in(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) { return in(f)->pMethods->xFileSize(in(f), size); },
      [](sqlite3_file* f, int lock) { return in(f)->pMethods->xLock(in(f), lock); },
      [](sqlite3_file* f, int lock) { return in(f)->pMethods->xUnlock(in(f), lock); },
      [](sqlite3_file* f, int* out) { return in(f)->pMethods->xCheckReservedLock(in(f), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return in(f)->pMethods->xFileControl(in(f), op, arg);
      },
      [](sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); },
      [](sqlite3_file* f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); },
      [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return in(f)->pMethods->xShmMap(in(f), page, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return in(f)->pMethods->xShmLock(in(f), offset, n, flags);
      },
      [](sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); },
      [](sqlite3_file* f, int remove) { return in(f)->pMethods->xShmUnmap(in(f), remove); },
      [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return in(f)->pMethods->xFetch(in(f), offset, amount, out);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return in(f)->pMethods->xUnfetch(in(f), offset, page);
      },
  };
};

// A store the application cannot write, found at the start or met part-way
// through, ends the run with the sandbox's status and SQLite's message,
// the file as it was.
class StoreWriteRunTest : public apptest::DeviceRunTest<> {
 protected:
  struct Run {
    int status;
    std::string err;
    bool launched;
  };
  Run run(app::DeviceOptions o, std::function<void()> afterFirstAction = nullptr) {
    bool launched = false;
    app::DeviceRunner runner(o, [&](int argc, char** argv) {
      launched = true;
      return KVTMain(argc, argv);
    });
    bool first = true;
    runner.setAfterAction([&] {
      if (first && afterFirstAction) afterFirstAction();
      first = false;
    });
    std::ostringstream out, err;
    Run r{runner.run(out, err), err.str(), launched};
    TearDown();
    SetUp();
    return r;
  }
  fs::path sandbox() const { return dir_.path() / "sandbox"; }
};

// A store file marked read-only in its own header (a write version SQLite
// does not know) is found at the start, in the application's folder below
// Application Support: nothing launches.
TEST_F(StoreWriteRunTest, AReadOnlyStoreIsFoundAtTheStart) {
  ASSERT_EQ(run(scriptedRun("first.txt", "wait 2\nquit\n")).status, app::kExitOK);
  const fs::path store = storeFile(sandbox());
  ASSERT_TRUE(fs::exists(store));
  {
    // Everything in the file itself, so that its header is the one read.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  {
    std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(18);
    file.put('\x03');
  }
  const std::string before = kit::readFile(store);

  auto r = run(scriptedRun("second.txt", "wait 2\nquit\n"));
  EXPECT_EQ(r.status, app::kExitSandbox) << r.err;
  EXPECT_FALSE(r.launched) << "the run stops before the application launches";
  EXPECT_NE(r.err.find("kvt: the store " + store.string() +
                       " cannot be written: attempt to write a readonly database"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(kit::readFile(store), before);
}

// A disk that fills up while the application runs: the save that meets it
// stops the run at that action, and the store stays whole.
TEST_F(StoreWriteRunTest, AStoreThatFillsUpStopsTheRunAtTheAction) {
  FullDisk disk;
  // Scrolled to its end, the timeline loads older items into the store.
  std::string script = "wait 2\n";
  for (int i = 0; i < 6; ++i) script += "drag 160,420 160,40 0.2\n";
  auto r = run(scriptedRun("script.txt", script + "wait 3\nquit\n"), FullDisk::fill);
  EXPECT_EQ(r.status, app::kExitSandbox) << r.err;
  EXPECT_NE(r.err.find("cannot be written: database or disk is full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the store " + storeFile(sandbox()).string()), std::string::npos) << r.err;

  EXPECT_EQ(kit::storeIntegrity(storeFile(sandbox())), "ok");
}

// A new store on a disk that is full from the launch on: the run stops
// before the script's first line with the sandbox's status, and the back
// end is not blamed for the configuration the application could not keep.
TEST_F(StoreWriteRunTest, AStoreThatCannotBeWrittenAtTheLaunchIsNoFaultOfTheBackEnd) {
  FullDisk disk;
  FullDisk::fill();
  auto r = run(scriptedRun("script.txt", "tap \"Menu\"\nquit\n"));
  EXPECT_EQ(r.status, app::kExitSandbox) << r.err;
  EXPECT_NE(r.err.find("kvt: the store " + storeFile(sandbox()).string() +
                       " cannot be written: database or disk is full\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("could not load its configuration"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("script.txt:"), std::string::npos) << r.err;
}

}  // namespace
