#include "platform/net/header_fields.h"

#include <algorithm>

#include "platform/base/text.h"

namespace net {

const std::string* HeaderFields::find(std::string_view name) const {
  for (const auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) return &f.second;
  return nullptr;
}

std::string HeaderFields::value(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

void HeaderFields::set(std::string_view name, std::string_view value) {
  for (auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) {
      f.second = value;
      return;
    }
  fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderFields::add(std::string_view name, std::string_view value) {
  for (auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) {
      f.second += ", ";
      f.second += value;
      return;
    }
  fields_.emplace_back(std::string(name), std::string(value));
}

bool HeaderFields::remove(std::string_view name) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const Field& f) { return base::equalsIgnoringASCIICase(f.first, name); });
  if (it == fields_.end()) return false;
  fields_.erase(it);
  return true;
}

}  // namespace net
