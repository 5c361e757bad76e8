#include "app/device/device_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "app/device/device_turn.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/services/accounts.h"
#include "platform/ui/device_log.h"
#include "platform/ui/label.h"
#include "tests/app/fixture_app.h"
#include "tests/kit/files.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"
#include "tests/kit/ui/screens.h"

namespace {

namespace fs = std::filesystem;

class DeviceRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
  }
  void TearDown() override { sandbox_.reset(); }

  app::DeviceOptions options(const std::string& script) {
    app::DeviceOptions o;
    o.manualClock = true;
    o.sandboxDir = (dir_.path() / "sandbox").string();
    o.screenshotsDir = (dir_.path() / "out").string();
    if (!script.empty()) {
      o.scriptPath = (dir_.path() / "script.txt").string();
      std::ofstream(o.scriptPath) << script;
    }
    return o;
  }
  app::ApplicationEntry entry() {
    return [this](int, char**) {
      fixture_ = std::make_shared<apptest::FixtureApp>();
      return apptest::runFixtureApplication(fixture_);
    };
  }
  // After the script's last action ("wait 1", "quit"), a settings change
  // that only the run's last write takes; `then` follows it. The settings
  // file's path goes to `settings`.
  static void changeSettingsLate(app::DeviceRunner& runner, std::string& settings,
                                 std::function<void()> then) {
    runner.setAfterAction([&settings, then = std::move(then), actions = 0]() mutable {
      if (++actions < 2) return;
      auto defaults = base::UserDefaults::standardUserDefaults();
      defaults->setObject("late", base::Value("change"));
      settings = defaults->path();
      then();
    });
  }
  std::vector<std::string> logFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::optional<kit::Sandbox> sandbox_;
  kit::TempDir dir_;  // the run's own folders
  std::shared_ptr<apptest::FixtureApp> fixture_;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(DeviceRunnerTest, RunsAScriptHeadlessOnTheEmbeddedBackEnd) {
  app::DeviceRunner runner(
      options("screenshot launched\n"
              "tap \"Menu\"\n"
              "tap \"Ask\"\n"
              "answer \"Call\"\n"
              "push {\"aps\": {\"alert\": \"Results are in!\", \"badge\": 2}}\n"
              "background\n"
              "foreground\n"
              "wait 30\n"
              "screenshot menu\n"),
      entry());
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  double start = rl::now().timeIntervalSince1970();
  std::optional<app::RunResult> scripted;
  auto started = runner.runApplication([&] { scripted = runner.runScript(); });
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(scripted);
  ASSERT_TRUE(*scripted) << scripted->error().message;
  EXPECT_TRUE(runner.terminated());
  // The wait passed on the manual clock, not on the wall.
  EXPECT_GE(rl::now().timeIntervalSince1970() - start, 30.0);
  ui::DeviceLog::shared().setFile("");

  auto log = logFile(runner.deviceLogPath());
  EXPECT_TRUE(contains(log, "openURL http://example.org/menu")) << ::testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "call 0123")) << ::testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "notification delivered state=active alert=Results are in!"))
      << ::testing::PrintToString(log);
  EXPECT_EQ(log, ui::DeviceLog::shared().lines());

  // One configuration request per activation: the launch and the return
  // from the background.
  auto requests = backend->requestsFor("/api/v1/config/base");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("If-None-Match"), "fixture");
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_EQ(fixture_->loads, 2);

  // The phone's screen at its scale; the second shows the green menu.
  auto png = [&](const char* name) {
    std::ifstream in(fs::path(runner.outputDir()) / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return gfx::Image::withData(base::Data(bytes.begin(), bytes.end()));
  };
  auto launched = png("launched.png");
  auto menu = png("menu.png");
  ASSERT_TRUE(launched && menu);
  EXPECT_EQ(launched->pixelWidth(), 640);
  EXPECT_EQ(launched->pixelHeight(), 960);
  EXPECT_EQ(launched->bitmap()->row(900)[10], 0xFFFFFFFFu);
  EXPECT_EQ(menu->bitmap()->row(900)[10], 0xFF00FF00u);
  // The sandbox is laid out beside the device's own folder.
  EXPECT_TRUE(fs::is_directory(dir_.path() / "sandbox/Application/Documents"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "sandbox/Application/Library/Caches"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "sandbox/Device"));
}

TEST_F(DeviceRunnerTest, APushInTheBackgroundLeavesTheApplicationThereUntilForeground) {
  app::DeviceRunner runner(options("background\n"
                                   "push {\"aps\": {\"alert\": \"Voting is open\", \"badge\": 4}}\n"
                                   "push {\"aps\": {\"badge\": 5}}\n"
                                   "wait 60\n"),
                           entry());
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  std::optional<app::RunResult> scripted;
  ui::ApplicationState afterPush = ui::ApplicationState::Active, afterForeground = afterPush;
  auto started = runner.runApplication([&] {
    scripted = runner.runScript();
    auto application = ui::Application::sharedApplication();
    afterPush = application->applicationState();
    app::ScriptAction foreground;
    foreground.kind = app::ScriptAction::Kind::Foreground;
    auto performed = runner.perform(foreground);
    EXPECT_TRUE(performed) << performed.error();
    runner.settle();
    afterForeground = application->applicationState();
  });
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(scripted);
  ASSERT_TRUE(*scripted) << scripted->error().message;
  EXPECT_EQ(afterPush, ui::ApplicationState::Background);
  EXPECT_EQ(afterForeground, ui::ApplicationState::Active);
  ui::DeviceLog::shared().setFile("");
  // The device showed the alert and the badges; the application got none
  // of them, as no one opened the notification.
  auto log = logFile(runner.deviceLogPath());
  EXPECT_TRUE(contains(log, "notification shown alert=Voting is open"))
      << ::testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "badge 5")) << ::testing::PrintToString(log);
  for (const auto& line : log)
    EXPECT_EQ(line.find("notification delivered"), std::string::npos) << line;
}

TEST_F(DeviceRunnerTest, AnActionThatCannotBeDoneStopsTheRunWithItsLine) {
  // A tap by a label no view shows passes only when the script allows it.
  app::DeviceRunner runner(
      options("tap \"Close\" if shown\ntap \"Menu\"\n\nanswer \"OK\"\nscreenshot never\n"),
      entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitActionFailed);
  EXPECT_NE(err.str().find("script.txt:4: answer \"OK\": no alert or action sheet shows"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists(fs::path(runner.outputDir()) / "never.png"));
  // The log of what happened before stays, and the folder is named.
  EXPECT_TRUE(contains(logFile(runner.deviceLogPath()), "openURL http://example.org/menu"));
  EXPECT_NE(out.str().find("screenshots and the device log are in " + runner.outputDir()),
            std::string::npos);
}

TEST_F(DeviceRunnerTest, ABadScriptRunsNothing) {
  app::DeviceRunner runner(options("tap \"Menu\"\nfly away\nwait soon\n"), entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitUsage);
  EXPECT_NE(err.str().find("script.txt:2: unknown action \"fly\""), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("script.txt:3: wait takes seconds"), std::string::npos) << err.str();
  EXPECT_EQ(fixture_, nullptr);
  EXPECT_FALSE(fs::exists(dir_.path() / "sandbox"));
}

// A script is read within a size and a time bound, and its message names
// its first few faults alone: a script without end stops the run at once.
TEST_F(DeviceRunnerTest, AScriptWithoutEndRunsNothing) {
  const fs::path longLine = dir_.path() / "long.txt";
  std::ofstream(longLine) << std::string(app::kLongestScript + 1, 'x');
  const fs::path silent = dir_.path() / "silent.fifo";  // no writer ever
  const fs::path open = dir_.path() / "open.fifo";      // a writer that never closes it
  ASSERT_EQ(mkfifo(silent.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(open.c_str(), 0600), 0);
  const int writer = ::open(open.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "quit\n", 5), 5);
  std::string faults;
  for (int i = 0; i < 100000; ++i) faults += "fly away\n";
  std::ofstream(dir_.path() / "faults.txt") << faults;
  // A pipe that never ends is meant to reach the time bound, kept short; a
  // file read whole must not, however long a loaded machine takes to read it.
  const double ends = 0.25, neverReached = 60;
  struct Case {
    std::string path;
    double timeLimit;
    std::vector<std::string> says;
  } cases[] = {
      {longLine.string(),
       neverReached,
       {"kvt: the script " + longLine.string() + " is longer than 1048576 bytes\n"}},
      {"/dev/zero", neverReached, {"kvt: the script /dev/zero is longer than 1048576 bytes\n"}},
      {silent.string(),
       ends,
       {"kvt: the script " + silent.string() + " did not end within 0.25 seconds\n"}},
      {open.string(),
       ends,
       {"kvt: the script " + open.string() + " did not end within 0.25 seconds\n"}},
      {(dir_.path() / "faults.txt").string(),
       neverReached,
       {"faults.txt:20: unknown action \"fly\"\n",
        "faults.txt:21: more faults; reading stopped after the first 20\n"}},
  };
  for (const auto& c : cases) {
    auto o = options("");
    o.scriptPath = c.path;
    o.scriptTimeLimit = c.timeLimit;
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), app::kExitUsage) << err.str().substr(0, 2000);
    for (const auto& says : c.says)
      EXPECT_NE(err.str().find(says), std::string::npos) << err.str().substr(0, 4000);
    EXPECT_LT(err.str().size(), 3000u) << err.str().substr(0, 4000);
    EXPECT_EQ(fixture_, nullptr);
  }
  close(writer);
}

// A script may come through a pipe: its writer is waited for, within the
// time bound, and what it sends runs once it closes.
TEST_F(DeviceRunnerTest, AScriptFromAPipeRunsOnceItsWriterCloses) {
  const fs::path fifo = dir_.path() / "script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    // Opened once the device reads, so that the device finds no writer first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < end) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string script = "screenshot piped\nquit\n";
    EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
  });
  auto o = options("");
  o.scriptPath = fifo.string();
  o.scriptTimeLimit = 60;
  app::DeviceRunner runner(o, entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  writer.join();
  EXPECT_TRUE(fs::exists(fs::path(runner.outputDir()) / "piped.png"));
}

TEST_F(DeviceRunnerTest, ClearFailuresForWhatTheDeviceCannotUse) {
  kit::TempDir other;
  std::ofstream(other.path() / "file") << "x";
  struct Case {
    std::function<void(app::DeviceOptions&)> change;
    int status;
    std::string says;
  } cases[] = {
      {[](auto& o) { o.scriptPath = "/no/such/script.txt"; }, app::kExitUsage,
       "cannot read the script /no/such/script.txt"},
      {[](auto& o) { o.bundleDir = "/no/such/bundle"; }, app::kExitUsage,
       "the application bundle /no/such/bundle is no folder"},
      {[&](auto& o) { o.sandboxDir = (other.path() / "file").string(); }, app::kExitSandbox,
       "cannot be written"},
      {[&](auto& o) { o.screenshotsDir = (other.path() / "file/out").string(); }, app::kExitSandbox,
       "the screenshots folder"},
      // A port nothing listens on: the one of a back end that has stopped.
      {[](auto& o) {
         auto b = backend::SampleBackend::start({});
         o.backendURL = b->baseURL();
       },
       app::kExitBackend, "cannot be reached"},
  };
  for (const auto& c : cases) {
    auto o = options("");
    c.change(o);
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), c.status) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(fixture_, nullptr) << err.str();
  }
}

// Every entry under a folder with its kind, size and time of change.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::ostringstream line;
    line << fs::relative(entry.path(), root).string() << " " << (st.st_mode & S_IFMT) << " "
         << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    entries.push_back(line.str());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A phone runs one copy of an application: a second runner on a sandbox in
// use stops at once, naming the process that has it, and writes nothing
// there; the first goes on as alone.
TEST_F(DeviceRunnerTest, ASecondRunOnASandboxInUseStopsAtOnce) {
  auto o = options("screenshot launched\nquit\n");
  app::DeviceRunner first(o, entry());
  auto prepared = first.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto before = tree(o.sandboxDir);

  auto other = o;
  other.screenshotsDir = (dir_.path() / "other").string();
  app::DeviceRunner second(other, entry());
  auto refused = second.prepare();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, app::kExitSandbox);
  EXPECT_EQ(refused.error().message, "the sandbox " + o.sandboxDir +
                                         " is in use by another run (process " +
                                         std::to_string(::getpid()) + ")");
  EXPECT_EQ(tree(o.sandboxDir), before);
  EXPECT_FALSE(fs::exists(other.screenshotsDir));

  std::optional<app::RunResult> scripted;
  auto started = first.runApplication([&] { scripted = first.runScript(); });
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(scripted);
  ASSERT_TRUE(*scripted) << scripted->error().message;
  EXPECT_TRUE(fs::exists(fs::path(first.outputDir()) / "launched.png"));
}

// XDG_DATA_HOME set for a test's runs, and put back after.
class DataHomeForRuns {
 public:
  explicit DataHomeForRuns(const fs::path& dir) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHomeForRuns() {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

 private:
  std::optional<std::string> saved_;
};

// A script on the manual clock replays the days from the clock's start:
// without a sandbox named, each run plays on a new one of its own, named
// at the end. Runs without a script or on the real clock keep one.
TEST_F(DeviceRunnerTest, AScriptOnTheManualClockPlaysOnANewSandboxOfItsOwn) {
  const fs::path data = dir_.path() / "data";
  DataHomeForRuns home(data);
  const fs::path made = data / "kvt/sandboxes";
  int runs = 0;
  auto run = [&](app::DeviceOptions o) {
    o.sandboxDir.clear();
    o.screenshotsDir = (dir_.path() / ("out-" + std::to_string(++runs))).string();
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    const int status = runner.run(out, err);
    return std::make_tuple(status, runner.sandboxDir(), out.str() + err.str());
  };
  std::vector<std::string> sandboxes;
  for (int i = 0; i < 2; ++i) {
    const auto [status, sandbox, said] = run(options("wait 3600\nquit\n"));
    ASSERT_EQ(status, app::kExitOK) << said;
    EXPECT_EQ(fs::path(sandbox).parent_path(), made);
    EXPECT_TRUE(fs::is_directory(fs::path(sandbox) / "Application/Library"));
    EXPECT_NE(said.find("kvt: the run's own sandbox is " + sandbox + "\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("has lived"), std::string::npos) << said;
    sandboxes.push_back(sandbox);
  }
  EXPECT_NE(sandboxes[0], sandboxes[1]);

  auto unscripted = options("");
  auto realClock = options("quit\n");
  realClock.manualClock = false;
  for (const auto& o : {unscripted, realClock}) {
    const auto [status, sandbox, said] = run(o);
    EXPECT_EQ(status, app::kExitOK) << said;
    EXPECT_EQ(sandbox, (data / "kvt/sandbox").string());
    EXPECT_EQ(said.find("own sandbox"), std::string::npos) << said;
  }

  // A run that stops before the launch leaves no sandbox made for it.
  auto unreachable = options("quit\n");
  unreachable.backendURL = "http://127.0.0.1:1";
  EXPECT_EQ(std::get<0>(run(unreachable)), app::kExitBackend);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(made)) left.push_back(entry.path().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, sandboxes);
}

// A sandbox kept between runs whose device lived past the clock's start
// holds dates ahead of the clock: the run says so, and plays on.
TEST_F(DeviceRunnerTest, AKeptSandboxThatLivedPastTheClocksStartIsSaid) {
  auto run = [&](const app::DeviceOptions& o) {
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
    return err.str();
  };
  const auto o = options("wait 3600\nquit\n");
  EXPECT_EQ(run(o).find("has lived"), std::string::npos);
  const std::string again = run(o);
  EXPECT_NE(again.find("kvt: the sandbox " + o.sandboxDir + " has lived until 2014-05-10T20:00:"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find(", past the clock's start 2014-05-10T19:00:00Z: what the application "
                       "stored there may lie ahead of its clock\n"),
            std::string::npos)
      << again;

  // A clock that starts after all the sandbox has lived finds nothing ahead.
  auto later = o;
  later.clockStart =
      base::Date::fromTimeIntervalSince1970(rl::ManualClock::kDefaultStart1970 + 3 * 3600);
  const std::string afterwards = run(later);
  EXPECT_EQ(afterwards.find("has lived"), std::string::npos) << afterwards;
}

TEST_F(DeviceRunnerTest, AnApplicationThatDoesNotComeUpIsReported) {
  app::DeviceRunner runner(options("screenshot never\n"), [](int, char**) { return 1; });
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitActionFailed);
  EXPECT_NE(err.str().find("the application did not start (its entry returned 1)"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists(fs::path(runner.outputDir()) / "never.png"));
}

// A keychain file that cannot be read (random bytes, a key beside it that
// holds none, or a folder, pipe or link in the place of either) is named on
// the error output and moved aside with its key as it is, never written over
// or followed; the run and the next start a new keychain with the device's
// accounts.
TEST_F(DeviceRunnerTest, ADamagedKeychainIsSetAsideAndTheDeviceGoesOn) {
  const std::string junk = "\x13\x37 not a keychain \xfe\xff";
  const fs::path nowhere = dir_.path() / "nowhere";
  struct Case {
    const char* file;
    const char* as;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> is;  // what was made, still as it was
  } cases[] = {
      {"keychain.db", "junk",
       [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << junk; },
       [&](const fs::path& p) { return kit::readFile(p) == junk; }},
      {"keychain.key", "junk",
       [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << junk; },
       [&](const fs::path& p) { return kit::readFile(p) == junk; }},
      {"keychain.db", "folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
      {"keychain.db", "pipe",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
      {"keychain.db", "dangling link",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(nowhere, p);
       },
       [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == nowhere; }},
      {"keychain.key", "dangling link",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(nowhere, p);
       },
       [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == nowhere; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.as);
    kit::TempDir sandbox;
    auto o = options("quit\n");
    o.sandboxDir = sandbox.path().string();
    auto run = [&] {
      app::DeviceRunner runner(o, entry());
      std::ostringstream out, err;
      const int status = runner.run(out, err);
      return std::make_pair(status, err.str());
    };
    ASSERT_EQ(run().first, app::kExitOK);
    const fs::path device = sandbox.path() / "Device";
    ASSERT_TRUE(fs::exists(device / "keychain.db"));
    c.make(device / c.file);

    const auto [status, err] = run();
    EXPECT_EQ(status, app::kExitOK) << err;
    EXPECT_NE(err.find("kvt: the keychain file " + (device / "keychain.db").string() +
                       " is damaged; it was moved to " + (device / "keychain.db.damaged").string() +
                       " and a new keychain started"),
              std::string::npos)
        << err;
    EXPECT_TRUE(c.is(device / (std::string(c.file) + ".damaged")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(device / "keychain.key.damaged")));
    EXPECT_FALSE(fs::exists(nowhere));
    // The device's two accounts, their secrets readable.
    const auto& accounts = base::device()->accounts.array();
    EXPECT_EQ(accounts.size(), 2u);
    for (const auto& account : accounts)
      EXPECT_TRUE(services::DeviceAccounts::secretsFor(account["identifier"].string()))
          << account["username"].string();

    const auto [again, errAgain] = run();
    EXPECT_EQ(again, app::kExitOK) << errAgain;
    EXPECT_EQ(errAgain.find("keychain"), std::string::npos) << errAgain;
    EXPECT_FALSE(fs::exists(device / "keychain.db.damaged-2"));
  }
}

// A damaged keychain file that cannot be moved aside (its folder cannot be
// changed) stops the run before the launch, naming it and why.
TEST_F(DeviceRunnerTest, ADamagedKeychainThatCannotBeMovedStopsTheRun) {
  auto o = options("quit\n");
  {
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  }
  fixture_.reset();
  const fs::path device = fs::path(o.sandboxDir) / "Device";
  fs::remove(device / "keychain.db");
  fs::create_directory(device / "keychain.db");
  ASSERT_EQ(::chmod(device.c_str(), 0500), 0);
  int status;
  std::ostringstream out, err;
  {
    kit::PermissionsHold hold;
    app::DeviceRunner runner(o, entry());
    status = runner.run(out, err);
  }
  ASSERT_EQ(::chmod(device.c_str(), 0700), 0);
  EXPECT_EQ(status, app::kExitSandbox) << err.str();
  EXPECT_NE(err.str().find("kvt: the keychain file " + (device / "keychain.db").string() +
                           " is damaged and cannot be moved aside: " + std::strerror(EACCES)),
            std::string::npos)
      << err.str();
  EXPECT_EQ(fixture_, nullptr);
  EXPECT_TRUE(fs::is_directory(device / "keychain.db"));
  EXPECT_TRUE(fs::is_regular_file(device / "keychain.key"));
  EXPECT_FALSE(fs::exists(device / "keychain.db.damaged"));
}

// The keychain's lock or temporary file as a folder stops the run before
// the launch, naming the keychain file and what is wrong, and moves
// nothing; a key that others could read sends the keychain aside, and the
// device goes on with a new one.
TEST_F(DeviceRunnerTest, TheKeychainsOwnFilesAreNamedWhenWrong) {
  auto o = options("quit\n");
  const fs::path device = fs::path(o.sandboxDir) / "Device";
  auto run = [&] {
    fixture_.reset();
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    const int status = runner.run(out, err);
    return std::make_pair(status, err.str());
  };
  ASSERT_EQ(run().first, app::kExitOK);
  const std::string db = (device / "keychain.db").string();
  const std::string before = kit::readFile(db);
  for (const char* name : {"keychain.lock", "keychain.db.tmp"}) {
    SCOPED_TRACE(name);
    fs::remove(device / name);
    fs::create_directory(device / name);
    const auto [status, err] = run();
    EXPECT_EQ(status, app::kExitSandbox) << err;
    const std::string what = name == std::string("keychain.lock")
                                 ? "cannot be used: its lock file "
                                 : "cannot be written: its temporary file ";
    EXPECT_NE(err.find("kvt: the keychain file " + db + " " + what + (device / name).string() +
                       " is a folder\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(fixture_, nullptr);
    EXPECT_EQ(kit::readFile(db), before);
    fs::remove(device / name);
  }

  ASSERT_EQ(::chmod((device / "keychain.key").c_str(), 0644), 0);
  const auto [status, err] = run();
  EXPECT_EQ(status, app::kExitOK) << err;
  EXPECT_NE(err.find("kvt: the keychain file " + db + " cannot be trusted: its key " +
                     (device / "keychain.key").string() +
                     " can be read or changed by other users; it was moved to " + db +
                     ".damaged and a new keychain started\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(kit::readFile(db + ".damaged"), before);
  EXPECT_EQ(kit::modeOf(device / "keychain.key.damaged"), 0600);
  const auto& accounts = base::device()->accounts.array();
  EXPECT_EQ(accounts.size(), 2u);
  for (const auto& account : accounts)
    EXPECT_TRUE(services::DeviceAccounts::secretsFor(account["identifier"].string()))
        << account["username"].string();
}

// What the application changed last is written before the sandbox is let
// go: settings that cannot be written then end the run with the sandbox's
// status, naming the file, and the settings the run started with are kept
// for the next run.
TEST_F(DeviceRunnerTest, SettingsThatCannotBeWrittenAtTheEndStopTheRun) {
  auto o = options("wait 1\nquit\n");
  const fs::path preferences = fs::path(o.sandboxDir) / "Application/Library/Preferences";
  std::string settings;
  int status;
  std::ostringstream out, err;
  {
    app::DeviceRunner runner(o, entry());
    changeSettingsLate(runner, settings,
                       [&] { ASSERT_EQ(::chmod(preferences.c_str(), 0500), 0); });
    kit::PermissionsHold hold;
    status = runner.run(out, err);
  }
  ASSERT_EQ(::chmod(preferences.c_str(), 0700), 0);
  EXPECT_EQ(status, app::kExitSandbox) << err.str();
  ASSERT_FALSE(settings.empty());
  EXPECT_NE(err.str().find("kvt: the settings " + settings +
                           " cannot be written: " + std::strerror(EACCES) + "\n"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(fs::is_directory(fs::path(o.sandboxDir) / "Device/settings-at-run-start"));
}

// The settings the run changed last are written while the sandbox is still
// the run's: a run that takes it next never starts from older ones.
TEST_F(DeviceRunnerTest, TheLastSettingsAreWrittenBeforeTheSandboxIsLetGo) {
  auto o = options("wait 1\nquit\n");
  const fs::path lock = fs::path(o.sandboxDir) / "Device/run.lock";
  // Whether another run could take the sandbox now (flock holds per open
  // file, so the runner's lock keeps this process out too).
  auto free = [&] {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
  };
  std::atomic<int> writes = 0, writesWithTheSandboxFree = 0;
  std::string settings;
  {
    app::DeviceRunner runner(o, entry());
    changeSettingsLate(runner, settings, [&] {
      base::FileManager::setAtomicWriteHookForTesting([&] {
        ++writes;
        if (free()) ++writesWithTheSandboxFree;
      });
    });
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  }
  base::FileManager::setAtomicWriteHookForTesting(nullptr);
  EXPECT_GT(writes, 0);
  EXPECT_EQ(writesWithTheSandboxFree, 0);
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(base::UserDefaults(settings).stringForKey("late"), "change");
}

TEST_F(DeviceRunnerTest, AnotherBackEndIsUsedWhenNamed) {
  auto backend = backend::SampleBackend::start({});
  ASSERT_TRUE(backend);
  auto o = options("quit\n");
  o.backendURL = backend->baseURL();
  app::DeviceRunner runner(o, entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  EXPECT_EQ(runner.embeddedBackend(), nullptr);
  EXPECT_EQ(backend->requestsFor("/api/v1/config/base").size(), 1u);
  EXPECT_TRUE(runner.terminated());
}

// A content reply that trickles in a byte at a time keeps its request open
// for good (each byte restarts its idle time-out): the run stops at the idle
// wait limit, in real time, with the back end's status, the step and the
// request named.
TEST_F(DeviceRunnerTest, ARequestThatNeverEndsStopsTheRunAtTheIdleWaitLimit) {
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  auto asked = std::make_shared<std::atomic<int>>(0);
  kit::TestServer server;
  // The launch's request is answered; the next trickles. The trickle ends on
  // its own after 90 s, so a run that waits for it fails here rather than
  // hanging.
  server.get("/api/v1/config/base", [stopping, asked](const httplib::Request&,
                                                      httplib::Response& res) {
    if (++*asked == 1) {
      res.set_content("{}", "application/json");
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    res.set_chunked_content_provider("application/json", [=](std::size_t, httplib::DataSink& sink) {
      if (*stopping || std::chrono::steady_clock::now() > until) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return sink.write(" ", 1);
    });
  });
  struct Stop {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Stop() { *flag = true; }
  } stopTrickle{stopping};
  auto o = options("background\nforeground\nscreenshot never\nquit\n");
  o.backendURL = "http://127.0.0.1:" + std::to_string(server.port());
  o.idleWaitLimit = 3;
  app::DeviceRunner runner(o, entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitBackend) << err.str();
  EXPECT_NE(err.str().find("kvt: " + o.scriptPath +
                           ":2: foreground: the application did not become idle within 3 "
                           "seconds: the request GET " +
                           o.backendURL + "/api/v1/config/base is still open"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(fixture_->loads, 1);
  EXPECT_FALSE(fs::exists(fs::path(runner.outputDir()) / "never.png"));
  EXPECT_TRUE(runner.terminated());
}

TEST_F(DeviceRunnerTest, TheVotingAuthorityIsTrustedForThePlatformsServersAlone) {
  auto named = backend::SampleBackend::start({});
  ASSERT_TRUE(named);
  for (backend::SampleBackend* given : {static_cast<backend::SampleBackend*>(nullptr), named.get()}) {
    auto o = options("");
    if (given) o.backendURL = given->baseURL();
    app::DeviceRunner runner(o, entry());
    auto prepared = runner.prepare();
    ASSERT_TRUE(prepared) << prepared.error().message;
    backend::SampleBackend* b = given ? given : runner.embeddedBackend();
    ASSERT_TRUE(b);
    auto device = base::device();
    EXPECT_TRUE(device->trustAnchors.empty()) << "no authority for every connection";
    std::vector<std::string> scopes;
    for (const auto& anchor : device->hostTrustAnchors) {
      scopes.push_back("https://" + anchor.host + ":" + std::to_string(anchor.port));
      ASSERT_TRUE(anchor.pem);
      EXPECT_EQ(*anchor.pem, b->voting().authorityPEM());
    }
    EXPECT_EQ(scopes, (std::vector<std::string>{b->voting().signupBaseURL(),
                                                b->voting().gatewayBaseURL()}));
  }
}

// A back end of the test's own on 127.0.0.1 whose voting authority does
// not end for as long as the device reads: an endless body, a body or a
// head that trickles in a byte at a time, or header lines without end.
// Each ends at a bound of its own far past the device's, so that a device
// without its limit fails the test rather than hanging it.
class UnendingAuthorityServer {
 public:
  enum class Mode { EndlessBody, TrickledBody, TrickledHead, EndlessHead };
  explicit UnendingAuthorityServer(Mode mode) : mode_(mode) {
    listener_ = kit::listenOnLoopback(port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~UnendingAuthorityServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Sends all of `bytes` unless the device lets go or the test ends; a
  // device slow to read (a busy machine) is waited for.
  bool send(const std::string& bytes, int fd) {
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping_) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return sent == bytes.size();
  }
  void serve() {
    while (!stopping_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // The request's head; the device's reachability check sends none.
      std::string head;
      char buffer[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      if (head.find("\r\n\r\n") != std::string::npos) answer(fd);
      close(fd);
    }
  }
  void answer(int fd) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-pem-file\r\n";
    const std::string start = "-----BEGIN CERTIFICATE-----\n";
    // Each stops once the device has let go of the connection, or at its
    // own bound: 16 MB of body, 2 MB of head, or 15 seconds of trickle.
    switch (mode_) {
      case Mode::EndlessBody: {
        const std::string block(64 * 1024, 'A');
        if (!send(head + "\r\n" + start, fd)) return;
        for (int i = 0; i < 256 && send(block, fd); ++i) {
        }
        return;
      }
      case Mode::TrickledBody:
        if (!send(head + "\r\n" + start, fd)) return;
        [[fallthrough]];
      case Mode::TrickledHead: {
        if (!send("HTTP/1.1 200 OK\r\nX-Slow: ", fd)) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end && send("A", fd))
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      }
      case Mode::EndlessHead: {
        std::string lines;
        for (int i = 0; i < 1000; ++i) lines += "X-Padding-" + std::to_string(i) + ": value\r\n";
        if (!send(head, fd)) return;
        for (int i = 0; i < 80 && send(lines, fd); ++i) {
        }
        return;
      }
    }
  }

  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The authority of a back end on this machine is fetched before the launch
// within a byte limit and a time limit for the whole fetch. A reply that
// does not end in time stops the run with the back end's status and
// nothing launches; one past the byte limit is cut there and left out, and
// the run goes on. Each case has a time limit only its own bound reaches:
// a long one where bytes are what is cut.
TEST_F(DeviceRunnerTest, AVotingAuthorityWithoutEndStopsAtItsLimits) {
  using Mode = UnendingAuthorityServer::Mode;
  const std::string path = backend::VotingPlatform::kAuthorityPath;
  struct Case {
    Mode mode;
    double timeLimit;
    int status;
    std::string says;
  } cases[] = {
      {Mode::EndlessBody, 600, app::kExitOK,
       "'s voting authority (" + path +
           ") is longer than the 65536 bytes an authority's certificates take; the application "
           "starts without it"},
      {Mode::EndlessHead, 600, app::kExitOK,
       "'s voting authority (" + path +
           ") has a head longer than 65536 bytes; the application starts without it"},
      {Mode::TrickledBody, 0.5, app::kExitBackend,
       "'s voting authority (" + path + ") did not arrive within 0.5 seconds"},
      {Mode::TrickledHead, 0.5, app::kExitBackend,
       "'s voting authority (" + path + ") did not arrive within 0.5 seconds"},
  };
  for (const auto& c : cases) {
    fixture_ = nullptr;
    UnendingAuthorityServer server(c.mode);
    auto o = options("quit\n");
    o.backendURL = server.url();
    o.votingAuthorityTimeLimit = c.timeLimit;
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), c.status) << err.str() << static_cast<int>(c.mode);
    EXPECT_NE(err.str().find("kvt: the back end " + server.url() + c.says), std::string::npos)
        << err.str();
    EXPECT_EQ(fixture_ != nullptr, c.status == app::kExitOK) << err.str();
  }
}

// An authority reply inside the device's byte and head limits may still be
// no authority: a body far larger than certificates are, or a field naming
// thousands of servers. It is refused, or taken once for each of the first
// few servers, with one copy for all of them; the run goes on either way.
TEST_F(DeviceRunnerTest, AVotingAuthorityIsAFewKilobytesForAFewServers) {
  const std::string path = backend::VotingPlatform::kAuthorityPath;
  const std::string field = backend::VotingPlatform::kAuthorityServersHeader;
  const std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  auto serve = [&](kit::TestServer& server, std::string body, std::string servers) {
    server.get(path, [body = std::move(body), servers = std::move(servers), field](
                         const httplib::Request&, httplib::Response& res) {
      res.set_header(field, servers);
      res.set_content(body, "application/x-pem-file");
    });
  };
  std::string thousands;  // 2,700 servers in 61 KB
  for (int port = 1; port <= 2700; ++port)
    thousands += "https://127.0.0.1:" + std::to_string(port) + " ";
  ASSERT_LT(thousands.size(), 65536u - 1024);

  {
    kit::TestServer server;
    serve(server, "-----BEGIN CERTIFICATE-----\n" + std::string(4 * 1024 * 1024 - 64, 'A'),
          thousands);
    auto o = options("quit\n");
    o.backendURL = server.url("");
    app::DeviceRunner runner(o, entry());
    std::ostringstream out, err;
    EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
    EXPECT_NE(err.str().find("kvt: the back end " + o.backendURL + "'s voting authority (" + path +
                             ") is longer than the 65536 bytes an authority's certificates "
                             "take; the application starts without it"),
              std::string::npos)
        << err.str();
    EXPECT_NE(fixture_, nullptr);
  }

  // A server named again, with a path or without its default port, is one
  // server; servers elsewhere take no test authority.
  kit::TestServer server;
  serve(server, pem,
        "https://127.0.0.1:1 https://127.0.0.1:1/ https://example.com:2 https://localhost "
        "https://localhost:443/x " +
            thousands);
  auto o = options("quit\n");
  o.backendURL = server.url("");
  {
    app::DeviceRunner runner(o, entry());
    ASSERT_TRUE(runner.prepare());
    auto device = base::device();
    std::vector<std::string> scopes;
    for (const auto& anchor : device->hostTrustAnchors) {
      scopes.push_back(anchor.host + ":" + std::to_string(anchor.port));
      EXPECT_EQ(anchor.pem, device->hostTrustAnchors.front().pem) << "one copy for all";
    }
    std::vector<std::string> expected = {"127.0.0.1:1", "localhost:443"};
    for (int port = 2; expected.size() < 16; ++port)
      expected.push_back("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(scopes, expected);
    ASSERT_FALSE(device->hostTrustAnchors.empty());
    EXPECT_EQ(*device->hostTrustAnchors.front().pem, pem);
  }
  fixture_ = nullptr;
  app::DeviceRunner runner(o, entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  EXPECT_NE(err.str().find("'s voting authority (" + path +
                           ") names more than 16 servers on this machine; it is trusted for the "
                           "first 16 alone"),
            std::string::npos)
      << err.str();
  EXPECT_NE(fixture_, nullptr);
}

TEST(ClientBackendURL, PlainHTTPOnlyToThisMachine) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:8080/base", "http://localhost:8080/base"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://backend.example", "https://backend.example"},
      {"http://backend.example:8080", "https://backend.example:8080"},
      {"HTTP://10.1.2.3/api", "https://10.1.2.3/api"},
  };
  for (const auto& [given, used] : cases) EXPECT_EQ(app::clientBackendURL(given), used) << given;
}

}  // namespace

namespace {

// Turning the device: the front screen follows where its rules allow (the
// phone's screens by default never stand upside down), and the status
// bar with it; the device itself always turns.
TEST_F(DeviceRunnerTest, RotateTurnsTheDeviceAndTheScreenWhereItMayTurn) {
  app::DeviceRunner runner(options("rotate landscape-left\n"), entry());
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  using D = ui::DeviceOrientation;
  using I = ui::InterfaceOrientation;
  std::vector<std::pair<D, I>> seen;
  auto note = [&] {
    seen.emplace_back(ui::Device::currentDevice().orientation(),
                      ui::Application::sharedApplication()->statusBarOrientation());
  };
  auto started = runner.runApplication([&] {
    auto scripted = runner.runScript();
    ASSERT_TRUE(scripted) << scripted.error().message;
    note();
    for (const char* line : {"rotate upside-down", "rotate portrait"}) {
      auto action = app::parseScript(line)->at(0);
      auto performed = runner.perform(action);
      ASSERT_TRUE(performed) << performed.error();
      note();
    }
    // A quarter turn either way from portrait, as the window's
    // keys turn it.
    EXPECT_EQ(app::quarterTurn(D::Portrait, true), D::LandscapeRight);
    EXPECT_EQ(app::quarterTurn(D::Portrait, false), D::LandscapeLeft);
    EXPECT_EQ(app::quarterTurn(D::LandscapeLeft, true), D::Portrait);
    EXPECT_EQ(app::quarterTurn(D::FaceUp, true), D::LandscapeRight);
  });
  ASSERT_TRUE(started) << started.error().message;
  // The device turned left shows its interface turned right.
  EXPECT_EQ(seen, (std::vector<std::pair<D, I>>{{D::LandscapeLeft, I::LandscapeRight},
                                                 {D::PortraitUpsideDown, I::LandscapeRight},
                                                 {D::Portrait, I::Portrait}}));
}

// A script line and what the run says when it cannot be done (empty: done).
struct ActionCase {
  std::string line;
  std::string says;
};

// Performs each line in the running application, one after the other.
template <std::size_t N>
void performEach(app::DeviceRunner& runner, const ActionCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto script = app::parseScript(c.line);
    ASSERT_TRUE(script) << c.line;
    auto performed = runner.perform(script->at(0));
    runner.settle();
    if (c.says.empty()) {
      EXPECT_TRUE(performed) << c.line << ": " << performed.error();
    } else {
      ASSERT_FALSE(performed) << c.line;
      EXPECT_EQ(performed.error(), c.says) << c.line;
    }
  }
}

// Every action that cannot be done says why, in the words the run prints
// after the script's line.
TEST_F(DeviceRunnerTest, ActionsThatCannotBeDoneSayWhy) {
  app::DeviceRunner runner(options(""), entry());
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  const std::string shot = runner.outputDir() + "/taken.png";
  fs::create_directories(shot);
  const ActionCase cases[] = {
      {"tap \"Nowhere\"", "nothing on the screen shows \"Nowhere\""},
      {"tap key:no_such_key", "no string table of the bundle has the key \"no_such_key\""},
      {"tap link:http://example.org/nowhere",
       "no page on the screen shows a link to http://example.org/nowhere"},
      {"type \"x\"", "nothing on the screen takes text"},
      {"foreground", "the application is not in the background"},
      {"background", ""},
      {"background", "the application is in the background already"},
      {"foreground", ""},
      {"show NoSuchScreen", "the application shows no side panels"},
      {"screenshot taken", "cannot write " + shot + ": Is a directory"},
  };
  auto started = runner.runApplication([&] { performEach(runner, cases); });
  ASSERT_TRUE(started) << started.error().message;
}

// A tap by label is a tap a user could make: on a view that is off the
// screen, or under another view that takes the touch, it fails and says
// why (unless the script allows it); one on a text that takes no touches
// itself reaches what lies under it.
TEST_F(DeviceRunnerTest, ATapByLabelFailsOnAViewOffTheScreenOrCovered) {
  app::DeviceRunner runner(options(""), entry());
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  auto label = [](const std::string& text, ui::Rect frame) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    return l;
  };
  auto started = runner.runApplication([&] {
    auto root = ui::Application::sharedApplication()->keyWindow()->rootViewController()->view();
    // Below the screen's end, and scrolled out of a clipping view.
    root->addSubview(label("Far below", {{20, 2000}, {200, 30}}));
    auto box = std::make_shared<ui::View>(ui::Rect(0, 300, 320, 40));
    box->setClipsToBounds(true);
    box->addSubview(label("Clipped", {{20, 60}, {200, 30}}));
    root->addSubview(box);
    // Under a panel that takes touches.
    root->addSubview(label("Under the panel", {{20, 360}, {200, 30}}));
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 350, 320, 60));
    panel->setBackgroundColor(ui::Color::blackColor());
    root->addSubview(panel);
    // A caption over the "Menu" button, taking no touches of its own.
    auto caption = label("Open the menu", {{60, 40}, {200, 44}});
    caption->setUserInteractionEnabled(false);
    root->addSubview(caption);
    runner.settle();

    const ActionCase cases[] = {
        {"tap \"Far below\"", "\"Far below\" cannot be tapped: it is off the screen"},
        {"tap \"Clipped\"", "\"Clipped\" cannot be tapped: it is off the screen"},
        {"tap \"Under the panel\"",
         "\"Under the panel\" cannot be tapped: it is covered by another view at 120,395"},
        {"tap \"Far below\" if shown", ""},
        {"tap \"Under the panel\" if shown", ""},
        {"tap \"Open the menu\"", ""},
    };
    performEach(runner, cases);
    EXPECT_EQ(ui::DeviceLog::shared().entries("openURL"),
              (std::vector<std::string>{"http://example.org/menu"}))
        << "only the caption's tap reached a button";
  });
  ASSERT_TRUE(started) << started.error().message;
}

// The settings an unfinished run started with that cannot be put back stop
// the next run before the application launches.
TEST_F(DeviceRunnerTest, SettingsThatCannotBeSetBackStopTheRun) {
  std::ofstream(dir_.path() / "note") << "x";
  fs::create_directories(dir_.path() / "sandbox/Device/settings-at-run-start");
  fs::copy_file(dir_.path() / "note", dir_.path() / "sandbox/Device/settings-at-run-start/note");
  // A folder where the kept file goes back.
  fs::create_directories(dir_.path() / "sandbox/Application/Library/Preferences/note");
  app::DeviceRunner runner(options("quit\n"), entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitSandbox);
  EXPECT_NE(err.str().find("sandbox cannot be set back: "), std::string::npos) << err.str();
  EXPECT_EQ(fixture_, nullptr);
}

// Setting back follows no link: one in the place of a kept file goes, and
// nothing is written where it pointed; a link among the kept files is no
// setting of the sandbox's.
TEST_F(DeviceRunnerTest, SettingsAreSetBackThroughNoLink) {
  const fs::path kept = dir_.path() / "sandbox/Device/settings-at-run-start";
  const fs::path preferences = dir_.path() / "sandbox/Application/Library/Preferences";
  fs::create_directories(kept);
  fs::create_directories(preferences);
  fs::create_directories(dir_.path() / "outside");
  std::ofstream(kept / "note") << "kept";
  std::ofstream(dir_.path() / "outside/secret") << "outside";
  fs::create_symlink(dir_.path() / "outside/secret", kept / "other");
  fs::create_symlink(dir_.path() / "outside/new", preferences / "note");
  app::DeviceRunner runner(options("quit\n"), entry());
  std::ostringstream out, err;
  EXPECT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  EXPECT_FALSE(fs::exists(dir_.path() / "outside/new"));
  EXPECT_FALSE(fs::is_symlink(preferences / "note"));
  EXPECT_EQ(kit::readFile(preferences / "note"), "kept");
  EXPECT_FALSE(fs::exists(fs::symlink_status(preferences / "other")));
}

}  // namespace
