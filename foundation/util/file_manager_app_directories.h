#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"

// The application's own folders in the sandbox. Any thread.

inline constexpr const char* kDirectoryLocationDomain = "DirectoryLocationDomain";

// The first path of the search-path directory in the domain mask, with the
// component appended, created with every folder above it when missing (an
// existing folder is fine). Nothing on failure, with `error` set; on success
// `error` is cleared.
std::optional<std::string> findOrCreateDirectory(unsigned directory, unsigned domainMask,
                                                 const std::optional<std::string>& component,
                                                 base::Error* error);

// Application Support/<the bundle's executable name>, created on demand;
// nothing (and a console line) when it cannot be made.
std::optional<std::string> applicationSupportDirectory();
