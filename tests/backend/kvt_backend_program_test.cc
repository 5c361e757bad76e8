/*
 * Runs the back-end executable as a child process and checks its command line: the help text,
 * serving until SIGTERM, and refusing bad options. spawn forks and points the child's standard
 * output and error at one pipe, readLine pulls that output a byte at a time under a poll timeout,
 * and exitStatus reaps the child. Each test reads the child's output before or while waiting for
 * it and closes the read end afterwards.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

// Starts the program with its output on a pipe; returns the pid.
pid_t spawn(const std::vector<std::string>& args, int* out) {
  int fds[2];
  // A failed pipe returns -1, which the callers' ASSERT_GT on the pid turns into a test failure.
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Both streams go to the same write end, so error messages are read the same way as normal
    // output.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so args[0] must be a full path; the child exits with 127 if it
    // cannot be started.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent drops its copy of the write end so that read returns 0 (end of file) once the child
  // exits.
  close(fds[1]);
  *out = fds[0];
  return pid;
}

// Reads one line; a program that says nothing for two minutes has hung, one
// that is merely slow to start on a busy machine has not.
std::string readLine(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  char c;
  while (poll(&p, 1, 120000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int exitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal yields -1, so expecting 0 means the program caught SIGTERM and
  // returned normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KvtBackendProgram, HelpListsTheRoutes) {
  int out = -1;
  pid_t pid = spawn({KVT_BACKEND_EXE, "--help"}, &out);
  ASSERT_GT(pid, 0);
  std::string text;
  char c;
  while (read(out, &c, 1) == 1) text += c;
  EXPECT_EQ(exitStatus(pid), 0);
  close(out);
  // One route of every family the back end answers.
  for (const char* route :
       {"GET /api/v1/config/base", "GET /images/{name}", "POST /collect", "GET /feed/xml/latest",
        "GET /twitter/1.1/statuses/user_timeline.json", "GET /watch?v={id}",
        "GET /api/v1/musicshop", "GET /api/v1/liveshow/results/{event}",
        "POST /twitter/1.1/statuses/update.json", "POST /graph/me/feed", "https: POST /vote (client certificate)"})
    EXPECT_NE(text.find(std::string(route) + "\n"), std::string::npos) << route << "\n" << text;
}

TEST(KvtBackendProgram, ServesUntilInterrupted) {
  int out = -1;
  // The value may follow an equals sign, as for the device program.
  pid_t pid = spawn({KVT_BACKEND_EXE, "--port=0"}, &out);
  ASSERT_GT(pid, 0);
  std::string line = readLine(out);
  std::smatch m;
  // Port 0 lets the program pick a free port; the first output line is parsed to learn which one.
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(serving http://127\.0\.0\.1:(\d+))")))
      << line;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto res = client.Get("/api/v1/config/base");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->get_header_value("Etag").empty());
  kill(pid, SIGTERM);
  EXPECT_EQ(exitStatus(pid), 0);
  close(out);
}

TEST(KvtBackendProgram, BadOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--port", "http"}, "--port takes a number from 0 to 65535"},
      {{"--port", "70000"}, "--port takes a number from 0 to 65535"},
      {{"--port"}, "--port needs a value"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"--port", "0", "--content", "/no/such/folder"}, "cannot read /no/such/folder/config.json"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {KVT_BACKEND_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int out = -1;
    pid_t pid = spawn(args, &out);
    ASSERT_GT(pid, 0);
    std::string text, line;
    while (!(line = readLine(out)).empty()) text += line + "\n";
    EXPECT_NE(exitStatus(pid), 0) << c.args[0];
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    close(out);
  }
}

}  // namespace
