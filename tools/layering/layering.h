#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace layering {

// What the build declares: each module's folder and the modules it links,
// and each test folder with the module it tests.
struct Manifest {
  struct Module {
    std::string target;
    std::string dir;  // relative to the source root, "/"-separated
    std::vector<std::string> deps;
  };
  std::vector<Module> modules;
  std::map<std::string, std::string> testDirs;  // test folder -> module target

  // Lines "module <target> <dir> [dep...]" and "tests <dir> <target>";
  // throws std::runtime_error naming the line on anything else.
  static Manifest parse(const std::string& text);
};

struct Violation {
  std::string file;  // relative to the source root
  int line = 0;      // 0 for a dependency-list violation
  std::string message;
};

// True when a module in `fromDir` may depend on a module in `toDir` under the
// layer order: platform below foundation and the client libraries, then the
// shell, content, live show and the device program.
bool layerAllows(const std::string& fromDir, const std::string& toDir);

// Every declared dependency the layer order forbids, and every quoted include
// of a module or test source that names a module outside what its
// dependency list (followed transitively) allows.
std::vector<Violation> check(const std::filesystem::path& root, const Manifest& manifest);

std::string format(const Violation& v);

}  // namespace layering
