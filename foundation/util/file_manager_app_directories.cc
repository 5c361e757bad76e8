/*
 * Resolves a standard directory in the user domain through the sandbox, appends an optional
 * component and creates the resulting folder. Failure is reported through an optional Error.
 * applicationSupportDirectory calls this with the executable's name as the component and logs any
 * failure.
 */
#include "foundation/util/file_manager_app_directories.h"

#include <cstdio>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"

namespace {

constexpr unsigned kUserDomainMask = 1;

// The platform's search: only the user domain has folders here.
std::vector<std::string> searchPaths(unsigned directory, unsigned domainMask) {
  // A mask without the user bit, such as 0, finds nothing and leads to the no-path error.
  if (!(domainMask & kUserDomainMask)) return {};
  std::string path =
      base::Sandbox::pathForDirectory(static_cast<base::SearchPathDirectory>(directory));
  if (path.empty()) return {};
  return {path};
}

}  // namespace

std::optional<std::string> findOrCreateDirectory(unsigned directory, unsigned domainMask,
                                                 const std::optional<std::string>& component,
                                                 base::Error* error) {
  std::vector<std::string> paths = searchPaths(directory, domainMask);
  if (paths.empty()) {
    if (error) {
      std::string description = base::Bundle::mainBundle()->localizedStringForKey(
          "No path found for directory in domain.", "", "Errors");
      *error = base::Error(kDirectoryLocationDomain, 0,
                           {{base::kLocalizedDescriptionKey, description},
                            {"NSSearchPathDirectory", directory},
                            {"NSSearchPathDomainMask", domainMask}});
    }
    return std::nullopt;
  }
  std::string path = paths.front();
  // The component is appended as one segment after '/', so an executable named app gives a path
  // ending in "/app".
  if (component) path += "/" + *component;
  base::Error failure;
  if (!base::FileManager::createDirectoryAtPath(path, true, &failure)) {
    if (error) *error = failure;
    return std::nullopt;
  }
  // On success the caller's error is reset, so a stale error from an earlier call is not left
  // behind.
  if (error) *error = base::Error();
  return path;
}

std::optional<std::string> applicationSupportDirectory() {
  const base::Value& executable =
      base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleExecutable");
  std::optional<std::string> component;
  // A missing, non-string or empty executable name leaves no component, so the bare support folder
  // is created.
  if (executable.isString() && !executable.string().empty()) component = executable.string();
  base::Error error;
  auto path =
      findOrCreateDirectory(static_cast<unsigned>(base::SearchPathDirectory::ApplicationSupport),
                            kUserDomainMask, component, &error);
  if (!path) {
    std::fprintf(stderr, "Unable to find or create application support directory:\n%s\n",
                 error.localizedDescription().c_str());
  }
  return path;
}
