/*
 * Keeps header fields as an ordered vector of name/value pairs. Each name is held once without
 * regard to ASCII case, because set and add both merge into a field already present. That also
 * leaves at most one match for remove. Every write passes both validators first.
 */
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

bool HeaderFields::isValidName(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  // A name must be a nonempty run of visible ASCII holding none of these separators. Bytes at or
  // below 0x20, DEL and every byte above it are refused.
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || kSeparators.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool HeaderFields::isValidValue(std::string_view value) {
  // The three-character view includes the NUL; the literal alone would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HeaderFields::set(std::string_view name, std::string_view value) {
  if (!isValidName(name) || !isValidValue(value)) return false;
  for (auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) {
      f.second = value;
      return true;
    }
  fields_.emplace_back(std::string(name), std::string(value));
  return true;
}

bool HeaderFields::add(std::string_view name, std::string_view value) {
  if (!isValidName(name) || !isValidValue(value)) return false;
  for (auto& f : fields_)
    if (base::equalsIgnoringASCIICase(f.first, name)) {
      // For example, add("Accept", "a") then add("accept", "b") leaves one field, Accept: a, b.
      f.second += ", ";
      f.second += value;
      return true;
    }
  fields_.emplace_back(std::string(name), std::string(value));
  return true;
}

bool HeaderFields::remove(std::string_view name) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const Field& f) { return base::equalsIgnoringASCIICase(f.first, name); });
  if (it == fields_.end()) return false;
  fields_.erase(it);
  return true;
}

}  // namespace net
