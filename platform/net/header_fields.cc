#include "platform/net/header_fields.h"

#include <algorithm>
#include <cctype>

namespace net {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* HeaderFields::find(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoringCase(f.first, name)) return &f.second;
  return nullptr;
}

std::string HeaderFields::value(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

void HeaderFields::set(std::string_view name, std::string_view value) {
  for (auto& f : fields_)
    if (equalsIgnoringCase(f.first, name)) {
      f.second = value;
      return;
    }
  fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderFields::add(std::string_view name, std::string_view value) {
  for (auto& f : fields_)
    if (equalsIgnoringCase(f.first, name)) {
      f.second += ", ";
      f.second += value;
      return;
    }
  fields_.emplace_back(std::string(name), std::string(value));
}

bool HeaderFields::remove(std::string_view name) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
  if (it == fields_.end()) return false;
  fields_.erase(it);
  return true;
}

}  // namespace net
