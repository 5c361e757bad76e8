/*
 * Checks a source tree against a fixed layer order and a build manifest. Manifest::parse turns the
 * manifest text into modules and test folders. check then flags each declared dependency that
 * layerAllows rejects. It also scans every source file under each module's folder and each test
 * folder for quoted includes whose owning module lies outside the includer's transitive
 * dependencies. Folder matching throughout goes through underDir, and violations come back with
 * dependency-list problems first, then includes in sorted file order.
 */
#include "tools/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace layering {
namespace {

// True when path is dir itself or lies below it; the '/' test keeps "platform/basement" from
// counting as under "platform/base".
bool underDir(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// Folders a module in `from` may use, by layer. The first matching row wins.
struct Rule {
  const char* from;
  std::vector<const char*> to;
};

// Built once on first call. Rows are tried in order, so a row for a subfolder must precede any row
// whose folder contains it; a folder matching no row may use only folders nested with it.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {"platform/base", {}},
      {"platform/runloop", {"platform/base"}},
      {"platform/net", {"platform/base", "platform/runloop"}},
      {"platform/store", {"platform/base", "platform/runloop"}},
      {"platform/security", {"platform/base", "platform/runloop"}},
      {"platform/gfx", {"platform/base", "platform/runloop"}},
      {"platform/ui", {"platform/base", "platform/runloop", "platform/gfx", "platform/net"}},
      {"platform/services",
       {"platform/base", "platform/runloop", "platform/gfx", "platform/net", "platform/ui",
        "platform/security"}},
      {"foundation", {"platform", "foundation"}},
      {"sdk", {"platform"}},
      {"backend", {"platform"}},
      {"shell", {"platform", "foundation", "sdk"}},
      {"content", {"platform", "foundation", "sdk", "shell"}},
      {"liveshow", {"platform", "foundation", "sdk", "shell", "content"}},
      {"app", {"platform", "foundation", "sdk", "shell", "content", "liveshow", "backend"}},
      {"tools", {}},
  };
  return table;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isSource(const std::filesystem::path& p) {
  auto ext = p.extension().string();
  return ext == ".h" || ext == ".hh" || ext == ".cc" || ext == ".cpp" || ext == ".inc";
}

}  // namespace

// Reads one entry per line. Blank lines are skipped but still counted, so error numbers match the
// text. A repeated tests folder keeps its last module, and words after a tests entry's second are
// ignored.
Manifest Manifest::parse(const std::string& text) {
  Manifest m;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind == "module") {
      Module mod;
      if (!(words >> mod.target >> mod.dir))
        throw std::runtime_error("manifest line " + std::to_string(number) + ": module needs a target and a folder");
      for (std::string dep; words >> dep;) mod.deps.push_back(dep);
      m.modules.push_back(std::move(mod));
    } else if (kind == "tests") {
      std::string dir, target;
      if (!(words >> dir >> target))
        throw std::runtime_error("manifest line " + std::to_string(number) + ": tests needs a folder and a module");
      m.testDirs[dir] = target;
    } else {
      throw std::runtime_error("manifest line " + std::to_string(number) + ": unknown kind '" + kind + "'");
    }
  }
  return m;
}

// Nested folders allow each other either way. Otherwise the first row holding fromDir decides:
// "shell" against "platform/base" reaches the shell row, whose "platform" holds it, so true;
// "platform/net" against "platform/ui" stops at the net row and gives false.
bool layerAllows(const std::string& fromDir, const std::string& toDir) {
  if (underDir(toDir, fromDir) || underDir(fromDir, toDir)) return true;
  for (const auto& rule : rules()) {
    if (!underDir(fromDir, rule.from)) continue;
    return std::any_of(rule.to.begin(), rule.to.end(),
                       [&](const char* to) { return underDir(toDir, to); });
  }
  return false;
}

std::string format(const Violation& v) {
  return v.line > 0 ? v.file + ":" + std::to_string(v.line) + ": " + v.message
                    : v.file + ": " + v.message;
}

std::vector<Violation> check(const std::filesystem::path& root, const Manifest& manifest) {
  std::vector<Violation> out;
  std::map<std::string, const Manifest::Module*> byTarget;
  for (const auto& m : manifest.modules) byTarget[m.target] = &m;

  // The module owning an include path or a file: the longest folder prefix.
  auto owner = [&](const std::string& path) -> const Manifest::Module* {
    const Manifest::Module* best = nullptr;
    for (const auto& m : manifest.modules)
      if (underDir(path, m.dir) && (!best || m.dir.size() > best->dir.size())) best = &m;
    return best;
  };

  for (const auto& m : manifest.modules)
    for (const auto& dep : m.deps) {
      // Dependencies naming no manifest target are skipped, here and in the closure below.
      auto it = byTarget.find(dep);
      if (it != byTarget.end() && !layerAllows(m.dir, it->second->dir))
        out.push_back({m.dir + "/CMakeLists.txt", 0,
                       m.target + " depends on " + dep + ", which lies above it or beside it"});
    }

  std::map<std::string, std::set<std::string>> closure;
  std::function<const std::set<std::string>&(const std::string&)> reach =
      [&](const std::string& target) -> const std::set<std::string>& {
    auto found = closure.find(target);
    if (found != closure.end()) return found->second;
    // The entry exists and holds target before recursing, so a dependency cycle stops at the
    // cached set; std::map keeps this reference valid while recursion inserts other entries.
    auto& set = closure[target];
    set.insert(target);
    auto it = byTarget.find(target);
    if (it == byTarget.end()) return set;
    for (const auto& dep : it->second->deps) {
      if (!byTarget.count(dep)) continue;
      auto sub = reach(dep);
      set.insert(sub.begin(), sub.end());
    }
    return set;
  };

  // Captures only quoted includes; angle-bracket includes never match.
  static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
  auto scanFile = [&](const std::filesystem::path& file, const std::string& target,
                      const std::string& ownTestDir) {
    const auto& allowed = reach(target);
    std::string rel = std::filesystem::relative(file, root).generic_string();
    std::istringstream in(readFile(file));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch match;
      if (!std::regex_search(line, match, includeLine)) continue;
      std::string inc = match[1];
      // Test files may include tests/kit and their own folder freely; module files, passed an
      // empty ownTestDir, get no such pass.
      if (!ownTestDir.empty() && (underDir(inc, "tests/kit") || underDir(inc, ownTestDir))) continue;
      const auto* to = owner(inc);
      // Includes outside every module folder are ignored unless they reach into tests.
      if (!to) {
        if (underDir(inc, "tests"))
          out.push_back({rel, number, target + " includes \"" + inc + "\", a test file"});
        continue;
      }
      if (!allowed.count(to->target))
        out.push_back({rel, number,
                       target + " includes \"" + inc + "\" of " + to->target +
                           ", which its dependency list does not allow"});
    }
  };

  // Files are sorted so violations come out in a stable order; a directory error ends the walk
  // with what was gathered so far.
  auto walk = [&](const std::string& dir, auto&& visit) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root / dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && isSource(it->path())) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) visit(f);
  };

  for (const auto& m : manifest.modules)
    walk(m.dir, [&](const std::filesystem::path& f) {
      auto rel = std::filesystem::relative(f, root).generic_string();
      // Files inside a nested module's folder are skipped here and scanned once, under that nested
      // module.
      if (owner(rel) == &m) scanFile(f, m.target, "");
    });
  // Test files are checked against the closure of the module they test, with no ownership check.
  for (const auto& [dir, target] : manifest.testDirs)
    walk(dir, [&](const std::filesystem::path& f) { scanFile(f, target, dir); });
  return out;
}

}  // namespace layering
