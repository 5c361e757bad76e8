#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

// A content file as read: its bytes and, when they are JSON, their value
// (`json` and `ordered`, which keeps members in file order; both discarded
// when the bytes are no JSON).
struct ContentFile {
  std::string text;
  nlohmann::json json;
  nlohmann::ordered_json ordered;
};

// The content file at `path`, read and parsed once and again only when the
// file changes; null when it cannot be read. Replies that follow the clock
// are made from it at each request. Shared by the process; any thread.
std::shared_ptr<const ContentFile> contentFile(const std::string& path);

}  // namespace backend
