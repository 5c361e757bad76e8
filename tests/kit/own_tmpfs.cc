/*
 * Forks a child that gets a private mount namespace with a tmpfs on the given folder and runs the
 * body there. The child sends back through a pipe one leading tag byte followed by text. The
 * parent reads the pipe to its end, reaps the child, and splits the report by its tag into a
 * refusal or a result. No bytes at all means the child ended before reporting.
 */
#include "tests/kit/own_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit {

namespace {

// What the child sends first: whether it had its mount.
constexpr char kRefused = 'R';
constexpr char kRan = 'D';

// _exit skips atexit handlers and static destructors, so the forked copy does not run the test
// process's teardown. The status is 0 either way; the tag says which case it was.
[[noreturn]] void reportAndExit(int fd, char kind, const std::string& text) {
  std::string all = kind + text;
  const char* p = all.data();
  std::size_t left = all.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  _exit(0);
}

}  // namespace

OwnTmpfsRun runOnOwnTmpfs(const std::filesystem::path& dir, const std::string& options,
                          const std::function<std::string()>& body) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {"", "the folder " + dir.string() + " cannot be made: " + ec.message()};
  int fds[2];
  if (::pipe(fds) != 0) return {"", std::string("no pipe: ") + std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {"", std::string("no child: ") + std::strerror(errno)};
  }
  if (pid == 0) {
    ::close(fds[0]);
    // Private below the root, so that the mount reaches no other namespace.
    if (::unshare(CLONE_NEWNS) != 0)
      reportAndExit(fds[1], kRefused, std::string("no mount namespace: ") + std::strerror(errno));
    // Making every mount private stops the tmpfs from propagating through shared mounts into other
    // namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      reportAndExit(fds[1], kRefused,
                    std::string("mounts cannot be made private: ") + std::strerror(errno));
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
      reportAndExit(fds[1], kRefused, "no tmpfs (" + options + "): " + std::strerror(errno));
    reportAndExit(fds[1], kRan, body());
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // Retried on EINTR so the child is always reaped and its status is filled in.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Empty means the child wrote nothing, for example when the body threw or the child was killed,
  // so only its wait status is left to report.
  if (got.empty()) {
    if (WIFSIGNALED(status))
      return {"", "the child ended by signal " + std::to_string(WTERMSIG(status))};
    return {"", "the child ended with status " + std::to_string(WEXITSTATUS(status))};
  }
  // Any other first byte, kRan included, means the rest is the body's text.
  if (got[0] == kRefused) return {got.substr(1), ""};
  return {"", got.substr(1)};
}

}  // namespace kit
