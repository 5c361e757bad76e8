#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell/config/kvt_config_loader.h"
#include "tests/kit/files.h"
#include "tests/kit/own_tmpfs.h"
#include "tests/kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;
  double cpuSeconds = 0;  // the program's own user and system time
  double wallSeconds = 0;
  // When each part of the output arrived (seconds after the start).
  std::vector<std::pair<double, std::size_t>> arrivals;
  // When `text` had arrived whole; a negative value when it never did.
  double secondsUntil(const std::string& text) const {
    std::size_t at = output.find(text);
    if (at == std::string::npos) return -1;
    for (const auto& [seconds, end] : arrivals)
      if (end >= at + text.size()) return seconds;
    return -1;
  }
};

// Runs a program (`command`: its name, found on the path, and its
// arguments; no shell) with both streams captured; kills it after
// `limitSeconds` of real time, so a hang fails the test, not the suite.
// `started` hears its process id.
Result runCommand(const std::vector<std::string>& command, double limitSeconds = 60,
                  const std::vector<std::string>& env = {},
                  const std::function<bool()>& killWhen = nullptr,
                  const std::function<void(pid_t)>& started = nullptr) {
  Result r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (started) started(pid);
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  char buf[4096];
  while (true) {
    pollfd p{fds[0], POLLIN, 0};
    double left = limitSeconds - elapsed();
    if (left <= 0 || (killWhen && killWhen())) {
      kill(pid, SIGKILL);
      break;
    }
    int wait = static_cast<int>(left * 1000) + 1;
    if (poll(&p, 1, killWhen ? std::min(wait, 100) : wait) <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
    r.arrivals.emplace_back(elapsed(), r.output.size());
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wallSeconds = elapsed();
  r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The device program, as runCommand runs it.
Result runKvt(const std::vector<std::string>& args, double limitSeconds = 60,
              const std::vector<std::string>& env = {},
              const std::function<bool()>& killWhen = nullptr,
              const std::function<void(pid_t)>& started = nullptr) {
  std::vector<std::string> command{KVT_DEVICE_EXE};
  command.insert(command.end(), args.begin(), args.end());
  return runCommand(command, limitSeconds, env, killWhen, started);
}

bool says(const Result& r, const std::string& text) {
  return r.output.find(text) != std::string::npos;
}

class KvtProgram : public ::testing::Test {
 protected:
  // Options for a headless run on the manual clock inside the test folder.
  std::vector<std::string> run(const std::string& script, const std::string& sandbox = "sandbox") {
    std::string path = (dir_.path() / "script.txt").string();
    std::ofstream(path, std::ios::binary) << script;
    return {"--clock",       "manual",
            "--sandbox",     (dir_.path() / sandbox).string(),
            "--screenshots", (dir_.path() / "out").string(),
            "--script",      path};
  }
  // The device program with `args`, in a mount namespace of its own where
  // `setup` (shell commands, run as root) mounts what the run needs; `after`
  // runs once the program has ended. Nothing mounted there outlives the run,
  // however it ends.
  Result runInOwnMounts(const std::string& setup, const std::vector<std::string>& args,
                        const std::string& after) {
    const std::string shell =
        "set -e\n" + setup + "\nset +e\n\"$@\"\ns=$?\n" + after + "\nexit $s\n";
    std::vector<std::string> command{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     shell,     "sh",      KVT_DEVICE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    return runCommand(command);
  }
  // Why this machine gives a process no mounts of its own; empty when it does.
  std::string ownMountsRefused() {
    return kit::runOnOwnTmpfs(dir_.path() / "probe", "size=4k", [] { return std::string(); })
        .refused;
  }
  kit::TempDir dir_;
};

TEST_F(KvtProgram, HelpListsTheOptionsAndEveryExitStatus) {
  auto r = runKvt({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("Usage: kvt [options]", 0), 0u) << r.output;
  std::string text = r.output;
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const char* status : {"3 when the back end cannot be reached",
                             "4 when the sandbox, its stores or the screenshots folder cannot be "
                             "written, or the sandbox is in use by another run",
                             "5 when the window cannot be opened"})
    EXPECT_NE(text.find(status), std::string::npos) << status << "\n" << r.output;
}

TEST_F(KvtProgram, BadOptionsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--device", "watch"}, "kvt: --device is phone or tablet, not \"watch\""},
      // Values far too long for any option: an error, not a crash.
      {{"--language", std::string(30000, 'a')}, "--language takes at most 4096 characters"},
      {{"--system-version", std::string(30000, '1')}, "--system-version takes at most"},
      {{"--system-version", "1." + std::string(4000, '1')}, "--system-version takes a version"},
      {{"--language", "e" + std::string(3000, 'n')}, "--language takes a language code"},
  };
  for (const auto& c : cases) {
    auto r = runKvt(c.args);
    EXPECT_EQ(r.status, 2) << r.output.substr(0, 300);
    EXPECT_TRUE(says(r, c.says)) << r.output.substr(0, 300);
    // The value is quoted in part only.
    EXPECT_LT(r.output.size(), 400u) << r.output.substr(0, 300);
  }
}

TEST_F(KvtProgram, ScriptsThatCannotRunEndWithTheirLine) {
  std::string nines(400, '9');
  struct Case {
    std::string script;
    int status;
    std::string says;
  } cases[] = {
      // Numbers out of range, in every action that takes one.
      {"wait " + nines + "\n", 2, ":1: wait takes seconds from 0 to 86400, not \"999"},
      {"tap " + nines + "," + nines + "\n", 2,
       ":1: tap takes a \"label\", key:KEY, link:ADDRESS or a point X,Y"},
      {"drag 1,1 2,2 " + nines + "\n", 2, ":1: drag takes X1,Y1 X2,Y2"},
      {"wait 0." + std::string(400, '0') + "1\n", 2, ":1: wait takes seconds"},
      // One enormous line.
      {"quit\n# fine\n" + std::string(50000, '7') + "\n", 2, ":3: the line is longer than"},
      // Control bytes are shown escaped, and only the start of a long value.
      {"wait \x01" + std::string(200, 'y') + "\n", 2,
       "not \"\\x01" + std::string(79, 'y') + "...\""},
      {"push {\"aps\": {\"badge\": 1.5}}\n", 2, ":1: push takes a badge that is a whole number"},
      {"push {\"aps\": {\"badge\": \"2\"}}\n", 2, ":1: push takes a badge"},
      {"push {\"aps\": {\"badge\": 99999999999}}\n", 2, ":1: push takes a badge"},
      // A byte-order mark before the first action is no part of it.
      {"\xEF\xBB\xBFquit\n", 0, "screenshots and the device log are in"},
      // Taps and drags outside the screen are actions that cannot be done.
      {"tap 500,10\n", 1, ":1: tap 500,10: the point is outside the screen (320 x 480 points)"},
      {"drag 10,10 10,900\n", 1, ":1: drag 10,10 10,900 0.3: the drag leaves the screen"},
  };
  for (const auto& c : cases) {
    auto r = runKvt(run(c.script));
    EXPECT_EQ(r.status, c.status) << r.output.substr(0, 400);
    EXPECT_TRUE(says(r, c.says)) << c.says << "\n" << r.output.substr(0, 400);
    EXPECT_LT(r.output.size(), 2000u) << r.output.substr(0, 400);
  }
}

TEST_F(KvtProgram, WhatTheDeviceCannotUseEndsWithItsStatusAndReason) {
  fs::create_directories(dir_.path() / "folder");
  // A store in the way of the user defaults: a folder where the file goes.
  fs::create_directories(dir_.path() /
                         "locked/Application/Library/Preferences/app.kvt.companion.plist");
  auto base = run("quit\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--script", (dir_.path() / "folder").string()}, 2, "is a folder, not a file"},
      {{"--bundle", (dir_.path() / "folder").string()}, 2, "is no application bundle"},
      {{"--sandbox", (dir_.path() / "locked").string()},
       4,
       "app.kvt.companion.plist cannot be written: it is a folder"},
  };
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runKvt(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(says(r, c.says)) << r.output;
  }
}

// Every entry under a folder with its kind, mode and, for a file, contents.
std::vector<std::string> contentsAndModes(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string line =
        fs::relative(entry.path(), root).string() + " " + std::to_string(kit::modeOf(entry.path()));
    if (entry.is_symlink())
      line += " link";
    else if (entry.is_regular_file())
      line += " " + kit::readFile(entry.path());
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What the user puts in the sandbox or the screenshots folder where the
// program's own files and folders go (a pipe, a link, a second name of a
// file elsewhere) neither holds the run nor takes its writes outside: the
// run ends at once naming it with the sandbox status, or goes round it.
TEST_F(KvtProgram, TheProgramsOwnFilesFollowNoLinkAndWaitOnNoPipe) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "folder");
  ::chmod((outside / "folder").c_str(), 0755);
  std::ofstream(outside / "precious") << "keep\n";
  ::chmod((outside / "precious").c_str(), 0644);
  const auto before = contentsAndModes(outside);
  const fs::path precious = outside / "precious";
  struct Case {
    std::string name;
    std::function<void(const fs::path& sandbox, const fs::path& out)> plant;
    int status;
    std::string says;  // after the sandbox's path
  } cases[] = {
      {"pipe as the settings",
       [](auto& s, auto&) {
         fs::create_directories(s / "Application/Library/Preferences");
         ::mkfifo((s / "Application/Library/Preferences/app.kvt.companion.plist").c_str(), 0600);
       },
       4,
       "/Application/Library/Preferences/app.kvt.companion.plist cannot be written: it is a pipe"},
      {"pipe as a store",
       [](auto& s, auto&) {
         fs::create_directories(s / "Application/Documents/Notes");
         ::mkfifo((s / "Application/Documents/Notes/Notes.sqlite").c_str(), 0600);
       },
       4, "/Application/Documents/Notes/Notes.sqlite cannot be written: it is a pipe"},
      {"dangling link as a store",
       [&](auto& s, auto&) {
         fs::create_directories(s / "Application/Library/Caches");
         fs::create_symlink(outside / "new.sqlite", s / "Application/Library/Caches/x.sqlite");
       },
       4, "/Application/Library/Caches/x.sqlite cannot be written: it is a symbolic link"},
      {"hard link as the run lock",
       [&](auto& s, auto&) {
         fs::create_directories(s / "Device");
         fs::create_hard_link(precious, s / "Device/run.lock");
       },
       4, "/Device/run.lock: it is a file of 2 names (hard links)"},
      {"link as the device's folder",
       [&](auto& s, auto&) {
         fs::create_directories(s);
         fs::create_directory_symlink(outside / "folder", s / "Device");
       },
       4, "/Device is a symbolic link"},
      {"link as the application's library",
       [&](auto& s, auto&) {
         fs::create_directories(s / "Application");
         fs::create_directory_symlink(outside / "folder", s / "Application/Library");
       },
       4, "/Application/Library is a symbolic link"},
      {"link as the back end's port",
       [&](auto& s, auto&) {
         fs::create_directories(s / "Device");
         fs::create_symlink(precious, s / "Device/backend-port");
       },
       4, "/Device/backend-port cannot be written: it is a symbolic link"},
      {"hard link as the back end's port",
       [&](auto& s, auto&) {
         fs::create_directories(s / "Device");
         fs::create_hard_link(precious, s / "Device/backend-port");
       },
       4, "/Device/backend-port cannot be written: it is a file of 2 names (hard links)"},
      {"link as the device log",
       [&](auto&, auto& out) {
         fs::create_directories(out);
         fs::create_symlink(precious, out / "device.log");
       },
       4, "device.log cannot be written: it is a symbolic link"},
      {"links as the write checks",
       [&](auto& s, auto& out) {
         for (const fs::path& folder : {s, s / "Application", s / "Application/Documents", out}) {
           fs::create_directories(folder);
           fs::create_symlink(precious, folder / ".kvt-write-check");
         }
       },
       0, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sandbox = dir_.path() / ("sandbox-" + std::to_string(++n));
    const fs::path out = dir_.path() / ("out-" + std::to_string(n));
    c.plant(sandbox, out);
    auto args = run("quit\n", sandbox.filename().string());
    args[5] = out.string();
    auto r = runKvt(args, 60);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status) {
      EXPECT_TRUE(says(r, c.says)) << r.output;
    }
    EXPECT_LT(r.output.size(), 2000u) << r.output;
    EXPECT_EQ(contentsAndModes(outside), before);
    if (c.status == 0) {
      EXPECT_EQ(kit::modeOf(out / "device.log"), 0600);
      EXPECT_EQ(kit::modeOf(sandbox / "Device/backend-port"), 0600);
    }
    // Its hard links go with it.
    if (n > 1) fs::remove_all(sandbox);
  }
  // Once the pipe is gone, the sandbox it was in serves again.
  fs::remove(dir_.path() / "sandbox-1/Application/Library/Preferences/app.kvt.companion.plist");
  auto again = runKvt(run("quit\n", "sandbox-1"), 60);
  EXPECT_EQ(again.status, 0) << again.output;
}

// The application's own reads of the sandbox wait on no pipe: one in the
// place of the push token or the analytics store ends the run at once with
// the sandbox status, naming it; one in the place of a cached picture is a
// miss, and the picture is fetched again, shown and stored in its place.
TEST_F(KvtProgram, TheApplicationsReadsWaitOnNoPipe) {
  const std::string timeline =
      "wait 3\ndrag 160,420 160,40 0.2\ndrag 160,420 160,40 0.2\ndrag 160,420 160,40 0.2\n"
      "wait 3\nquit\n";
  const fs::path sandbox = dir_.path() / "kept";
  auto first = runKvt(run(timeline, "kept"), 60);
  ASSERT_EQ(first.status, 0) << first.output;
  for (const fs::path& file :
       {sandbox / "Device/push-token", sandbox / "Application/Library/analytics-v2.sql"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    const fs::path aside = file.string() + ".aside";
    fs::rename(file, aside);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto r = runKvt(run("quit\n", "kept"), 60);
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_TRUE(says(r, file.string() + " cannot be written: it is a pipe")) << r.output;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
    fs::remove(file);
    fs::rename(aside, file);
  }
  const fs::path images =
      sandbox / "Application/Library/Caches/org.kvt.foundation.WebImageCache.default";
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(images)) entries.push_back(entry.path());
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    fs::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  }
  auto again = runKvt(run(timeline, "kept"), 60);
  EXPECT_EQ(again.status, 0) << again.output;
  // A picture this run did not show again stays a pipe.
  std::size_t replaced = 0;
  for (const auto& entry : entries) {
    const auto kind = fs::symlink_status(entry).type();
    EXPECT_TRUE(kind == fs::file_type::regular || kind == fs::file_type::fifo) << entry;
    if (kind != fs::file_type::regular) continue;
    ++replaced;
    EXPECT_FALSE(kit::readFile(entry).empty()) << entry;
  }
  EXPECT_GT(replaced, 0u);
}

// A loopback port that takes connections (the kernel completes them) and
// never answers a byte.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    listen(fd_, 64);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(KvtProgram, AServerThatNeverAnswersCostsTheRequestsTimeOutAndLittleCPU) {
  SilentServer server;
  // On either clock: the push registration and the analytics hits go to the
  // same silent server, and nobody waits for them.
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual clock" : "real clock");
    auto args = run("wait 1\ntap \"Menu\" if shown\nwait 1\nquit\n", manual ? "sandbox" : "real");
    if (!manual) args.erase(args.begin(), args.begin() + 2);
    args.insert(args.end(), {"--backend", server.url()});
    // The longest time-out of one request (the push library's).
    constexpr double kLongestRequestTimeout = 60;
    auto r = runKvt(args, kConfigRequestTimeout + kLongestRequestTimeout + 40);
    EXPECT_EQ(r.status, 0) << r.output;
    // Told once the configuration request has timed out; the manual clock
    // cannot reach the time-out: it runs out in real time.
    double told =
        r.secondsUntil("kvt: the application could not load its configuration from " + server.url());
    EXPECT_GE(told, kConfigRequestTimeout - 1) << r.output;
    EXPECT_LT(told, kConfigRequestTimeout + 12) << r.output;
    // After its last line the run waits at most for one request's time-out.
    EXPECT_LT(r.wallSeconds, told + kLongestRequestTimeout + 10) << r.output;
    // Waiting is blocked, not spinning: a spinning wait costs a core for the
    // whole time-out.
    EXPECT_LT(r.cpuSeconds, 8.0) << r.output;
  }
}

TEST_F(KvtProgram, ARunKilledOrStoppedPartWayLeavesTheSettingsItStartedWith) {
  const std::string signIn =
      "wait 3\ntap \"Menu\"\nwait 1\ntap \"Settings\"\nwait 1\ntap \"Friendnet\"\nwait 1\n"
      "tap \"Sign in with Friendnet\"\nwait 2\n";
  // Killed once signed in, then stopped by a line it cannot play.
  const fs::path shot = dir_.path() / "out" / "signed-in.png";
  // A day of waiting still to play when it is killed, on the real clock:
  // the manual one can pass weeks before the kill comes.
  auto args = run(signIn + "screenshot signed-in\nwait 86400\n");
  args.erase(args.begin(), args.begin() + 2);
  auto killed = runKvt(args, 120, {}, [&] { return fs::exists(shot); });
  ASSERT_TRUE(fs::exists(shot)) << killed.output;
  auto stopped = runKvt(run(signIn + "tap \"Nothing shows this\"\n"));
  EXPECT_EQ(stopped.status, 1) << stopped.output;
  EXPECT_TRUE(says(stopped, "did not end; the settings it started with are set back"))
      << stopped.output;
  // The next run starts signed out again, as before the first; a run that
  // ends well keeps what it leaves.
  auto again = runKvt(run(signIn + "quit\n"));
  EXPECT_EQ(again.status, 0) << again.output;
  auto signedIn = runKvt(run(signIn));
  EXPECT_EQ(signedIn.status, 1) << signedIn.output;
  EXPECT_FALSE(says(signedIn, "did not end")) << signedIn.output;
}

std::string match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

TEST_F(KvtProgram, RunsKeepFoldersOfTheirOwnAndTheSandboxKeepsItsBackEndPort) {
  // Two runs started together (on sandboxes of their own), with the default
  // screenshots folder.
  std::string script = (dir_.path() / "quit.txt").string();
  std::ofstream(script) << "quit\n";
  std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir_.path() / "data").string()};
  auto args = [&](const std::string& sandbox) -> std::vector<std::string> {
    return {"--clock", "manual", "--sandbox", (dir_.path() / sandbox).string(), "--script", script};
  };
  Result first, second;
  std::thread other([&] { second = runKvt(args("other"), 60, env); });
  first = runKvt(args("sandbox"), 60, env);
  other.join();
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  std::string folder = "the device log are in (\\S+)";
  EXPECT_NE(match(first.output, folder), match(second.output, folder));
  EXPECT_FALSE(match(first.output, folder).empty()) << first.output;

  // A later run on the sandbox serves the configuration on the same port,
  // so its document and ETag are the same as before.
  auto third = runKvt(args("sandbox"), 60, env);
  ASSERT_EQ(third.status, 0) << third.output;
  std::string port = "sample back end serves http://127.0.0.1:(\\d+)";
  EXPECT_FALSE(match(third.output, port).empty()) << third.output;
  EXPECT_EQ(match(third.output, port), match(first.output, port)) << first.output << third.output;
}

// The rows of a table of the application's store in a sandbox, as text.
std::string storedRows(const fs::path& sandbox, const std::string& table) {
  return kit::storeAnswer(sandbox / "Application/Library/Application Support/KVT/KVT.sqlite",
                          "SELECT count(*) FROM \"" + table + "\"");
}

// A phone runs one copy of an application: of two programs on one sandbox,
// the second stops at once with the sandbox status, naming the first, which
// runs as it would alone. A program killed on the sandbox holds nothing.
TEST_F(KvtProgram, OneProgramAtATimeOnASandbox) {
  const fs::path sandbox = dir_.path() / "sandbox";
  const std::string sample = (kit::sourceDir() / "app/scripts/sample.txt").string();
  auto sampleRun = [&](const std::string& out) -> std::vector<std::string> {
    return {"--clock",        "manual",        "--sandbox",
            sandbox.string(), "--screenshots", (dir_.path() / out).string(),
            "--script",       sample};
  };
  std::atomic<pid_t> firstPid{0};
  Result first;
  std::thread running([&] {
    first = runKvt(sampleRun("first"), 120, {}, nullptr, [&](pid_t p) { firstPid = p; });
  });
  // Stopped once it holds the sandbox (its id is in the lock file), so that
  // it cannot end before the second has tried.
  const auto holds = [&] {
    const pid_t pid = firstPid;
    return pid && kit::readFile(sandbox / "Device/run.lock") == std::to_string(pid) + "\n";
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool held = holds();
  if (held) kill(firstPid, SIGSTOP);
  Result second;
  if (held) second = runKvt(sampleRun("second"), 60);
  if (held) kill(firstPid, SIGCONT);
  running.join();
  ASSERT_TRUE(held) << first.output;
  EXPECT_EQ(second.status, 4) << second.output;
  EXPECT_TRUE(says(second, "kvt: the sandbox " + sandbox.string() +
                               " is in use by another run (process " + std::to_string(firstPid) +
                               ")"))
      << second.output;
  // At once: it waited for nothing (the first was stopped all along).
  EXPECT_LT(second.wallSeconds, 10) << second.output;
  EXPECT_FALSE(fs::exists(dir_.path() / "second"));
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(storedRows(sandbox, "E_KVTNews"), "21");
  EXPECT_EQ(storedRows(sandbox, "E_KVTGallery"), "7");
  EXPECT_EQ(storedRows(sandbox, "E_KVTGalleryImage"), "54");

  // Killed while it has the sandbox, on the real clock with a day to wait.
  auto args = run("screenshot up\nwait 86400\n");
  args.erase(args.begin(), args.begin() + 2);
  const fs::path up = dir_.path() / "out" / "up.png";
  auto killed = runKvt(args, 120, {}, [&] { return fs::exists(up); });
  ASSERT_TRUE(fs::exists(up)) << killed.output;
  auto next = runKvt(run("quit\n"));
  EXPECT_EQ(next.status, 0) << next.output;
}

// A screenshots folder that fills up ends the run with the sandbox's status
// at the screenshot it has no room for, naming the file with the system's
// message; no part of that picture is left.
TEST_F(KvtProgram, AScreenshotsFolderThatFillsUpEndsWithTheSandboxStatus) {
  if (auto why = ownMountsRefused(); !why.empty()) GTEST_SKIP() << why;
  std::string script = "wait 2\n";
  for (int i = 1; i <= 8; ++i) script += "screenshot shot-" + std::to_string(i) + "\n";
  const std::string out = (dir_.path() / "out").string();
  auto r = runInOwnMounts("mkdir -p '" + out + "'\nmount -t tmpfs -o size=192k tmpfs '" + out + "'",
                          run(script + "quit\n"), "echo \"folder: $(ls -A '" + out + "')\"");
  EXPECT_EQ(r.status, 4) << r.output;
  const std::string shot = match(r.output, "screenshot (shot-\\d+): the screenshot ");
  ASSERT_FALSE(shot.empty()) << r.output;
  EXPECT_TRUE(says(r, ": screenshot " + shot + ": the screenshot " + out + "/" + shot +
                          ".png cannot be written: No space left on device\n"))
      << r.output;
  // The pictures before it whole, nothing of it.
  std::string folder = r.output.substr(r.output.find("folder: "));
  std::replace(folder.begin(), folder.end(), '\n', ' ');
  EXPECT_EQ(folder.find(shot + ".png"), std::string::npos) << folder;
  EXPECT_EQ(folder.find("." + shot), std::string::npos) << folder;
  if (shot != "shot-1") {
    EXPECT_NE(folder.find("shot-1.png"), std::string::npos) << folder;
  }
}

// A run's sandbox copied to a file system with few inodes to spare: the
// store's journal or the settings' next file finds none. The run ends at
// the launch with the sandbox's status, naming the file with the system's
// message; the back end is not blamed, and the stores stay whole.
TEST_F(KvtProgram, ASandboxWithoutInodesToSpareEndsWithTheSandboxStatusAndTheFile) {
  if (auto why = ownMountsRefused(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(runKvt(run("wait 2\nquit\n")).status, 0);
  const fs::path small = dir_.path() / "small";
  const fs::path library = small / "Application/Library";
  const struct {
    int spare;
    std::string says;
  } cases[] = {
      {3, "kvt: the store " + (library / "Application Support/KVT/KVT.sqlite").string() +
              " cannot be written: unable to open database file (No space left on device)\n"},
      {4, "kvt: the settings " + (library / "Preferences/app.kvt.companion.plist").string() +
              " cannot be written: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spare);
    const std::string after = (dir_.path() / ("after-" + std::to_string(c.spare))).string();
    const std::string to = "'" + small.string() + "'";
    const std::string from = "'" + (dir_.path() / "sandbox").string() + "/.'";
    // Room for the copy, then as many inodes as it takes and the spare ones.
    const std::string setup = "mkdir -p " + to + "\nmount -t tmpfs -o nr_inodes=100000 tmpfs " +
                              to + "\ncp -a " + from + " " + to + "\nused=$(df --output=iused " +
                              to + " | tail -n 1)\n" + "mount -o remount,nr_inodes=$((used + " +
                              std::to_string(c.spare) + ")) " + to;
    auto r = runInOwnMounts(setup, run("wait 2\ntap \"Menu\"\nquit\n", "small"),
                            "mkdir -p '" + after + "' && cp -a " + to + "/. '" + after + "'");
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_TRUE(says(r, c.says)) << r.output;
    EXPECT_FALSE(says(r, "could not load its configuration")) << r.output;
    int stores = 0;
    for (const auto& entry : fs::recursive_directory_iterator(after)) {
      const auto extension = entry.path().extension();
      if (extension != ".sqlite" && extension != ".sql") continue;
      ++stores;
      EXPECT_EQ(kit::storeIntegrity(entry.path()), "ok") << entry.path();
    }
    EXPECT_EQ(stores, 2) << "the application's store and the analytics store";
  }
}

// A Device folder that fills up (the keychain, the push token) ends the run
// with the sandbox's status, naming the file under it that has no room with
// the system's message; the application is not blamed.
TEST_F(KvtProgram, ADeviceFolderThatFillsUpEndsWithTheSandboxStatusNamingTheFile) {
  if (auto why = ownMountsRefused(); !why.empty()) GTEST_SKIP() << why;
  for (const std::string size : {"4k", "8k", "12k", "16k"}) {
    SCOPED_TRACE(size);
    const std::string sandbox = "device-" + size;
    const std::string device = (dir_.path() / sandbox / "Device").string();
    auto r = runInOwnMounts(
        "mkdir -p '" + device + "'\nmount -t tmpfs -o size=" + size + " tmpfs '" + device + "'",
        run("wait 2\ntap \"Menu\"\nquit\n", sandbox), "");
    EXPECT_EQ(r.status, 4) << r.output;
    const std::string file = match(r.output, "kvt: the [a-z ]+ (\\S+) cannot be written: " +
                                                 std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(fs::path(file).parent_path().string(), device) << r.output;
  }
}

// A folder where the application's store keeps its journal names the store,
// on a new sandbox as on one kept from an earlier run; the back end is not
// blamed.
TEST_F(KvtProgram, AFolderWhereTheStoresJournalBelongsNamesTheStore) {
  for (const std::string sandbox : {"new", "kept"}) {
    SCOPED_TRACE(sandbox);
    if (sandbox == "kept") {
      ASSERT_EQ(runKvt(run("wait 2\nquit\n", sandbox)).status, 0);
    }
    const fs::path store =
        dir_.path() / sandbox / "Application/Library/Application Support/KVT/KVT.sqlite";
    fs::create_directories(store.string() + "-journal");
    auto r = runKvt(run("wait 2\ntap \"Menu\"\nquit\n", sandbox));
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_TRUE(says(r, "kvt: the store " + store.string() + " cannot be written: its journal " +
                            store.string() + "-journal is a folder\n"))
        << r.output;
    EXPECT_FALSE(says(r, "could not load its configuration")) << r.output;
  }
}

}  // namespace
