#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kit {

// What a child process with a file system of its own reported.
struct OwnTmpfsRun {
  // Why the machine refused the child a mount of its own (the test skips);
  // empty when it had one.
  std::string refused;
  // What the body returned, or how the child ended when it did not return.
  std::string result;
};

// Runs `body` in a child process that has a tmpfs of its own on `dir` (made
// here when missing), mounted with `options` as mount(8) takes them
// ("size=4k", "nr_inodes=3"): a folder that fills up, or that has no inodes
// to spare. The mount lives in a mount namespace of the child alone, so
// nothing else sees it and it goes with the child however the child ends.
// The body runs in a forked copy of the test's process: it reports in the
// text it returns, not through assertions.
OwnTmpfsRun runOnOwnTmpfs(const std::filesystem::path& dir, const std::string& options,
                          const std::function<std::string()>& body);

}  // namespace kit
