#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// HTTP header fields: looked up without regard to case, sent with the case
// they were set with, in the order they were set. Setting an existing name
// replaces its value (and keeps the first spelling). A name that is no HTTP
// token, or a value holding CR, LF or NUL, is refused: it could end the
// header line and start another on the wire.
class HeaderFields {
 public:
  using Field = std::pair<std::string, std::string>;

  static bool isValidName(std::string_view name);
  static bool isValidValue(std::string_view value);

  // Both return false, changing nothing, for a refused name or value.
  bool set(std::string_view name, std::string_view value);
  // Appends ", value" to an existing field, as repeated headers combine.
  bool add(std::string_view name, std::string_view value);
  bool remove(std::string_view name);
  const std::string* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The value, or empty when missing.
  std::string value(std::string_view name) const;

  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace net
