/*
 * Reads attribute and relationship values out of imported nested dictionaries. Keys are dotted key
 * paths. Each attribute's key comes from its userInfo "mappedKeyName", or from the attribute name,
 * and then from the numbered alternates "mappedKeyName.1" onward. A relationship's key comes from
 * its destination's primary key attribute. The file also holds first-character case helpers and a
 * parser that turns "rgba(r, g, b, a)" text into a colour dictionary.
 */
#include "foundation/persistence/object_data_import.h"

#include <cctype>
#include <cstdio>

#include "foundation/persistence/description_data_import.h"

namespace {

// Highest alternate suffix tried: "mappedKeyName.1" through "mappedKeyName.9".
constexpr int kMaxAlternates = 9;

std::optional<std::string> mappedKey(const store::PropertyDescription& property,
                                     const std::string& key) {
  // A missing or non-string userInfo entry gives nullopt, so callers fall back to the property's
  // name.
  const base::Value& v = property.userInfo()[key];
  if (!v.isString()) return std::nullopt;
  return v.string();
}

}  // namespace

// Walks one dictionary level per dot. With {"user": {"id": 7}}, "user.id" gives 7, while
// "user.id.x" is absent because 7 is not a dictionary.
const base::Value& ST_valueForKeyPath(const base::Value& data, std::string_view keyPath) {
  const base::Value* current = &data;
  while (true) {
    if (!current->isDictionary()) return base::absentValue();
    auto dot = keyPath.find('.');
    const base::Value* next = current->dictionary().find(keyPath.substr(0, dot));
    if (!next) return base::absentValue();
    if (dot == std::string_view::npos) return *next;
    current = next;
    keyPath.remove_prefix(dot + 1);
  }
}

std::optional<std::string> ST_lookupKeyForAttribute(const base::Value& data,
                                                    const store::AttributeDescription& attribute) {
  // Numeric data has no keys, so no key is found.
  if (data.isNumber()) return std::nullopt;
  std::string key = mappedKey(attribute, "mappedKeyName").value_or(attribute.name());
  if (!ST_valueForKeyPath(data, key).isAbsent()) return key;
  // Alternates are tried in order, and the loop stops at the first missing one. If ".1" and ".3"
  // are set but ".2" is not, ".3" is never tried.
  for (int n = 1; n <= kMaxAlternates; ++n) {
    auto alternate = mappedKey(attribute, "mappedKeyName." + std::to_string(n));
    if (!alternate) return std::nullopt;
    if (!ST_valueForKeyPath(data, *alternate).isAbsent()) return alternate;
  }
  return std::nullopt;
}

base::Value ST_valueForAttribute(const base::Value& data,
                                 const store::AttributeDescription& attribute) {
  auto key = ST_lookupKeyForAttribute(data, attribute);
  // When no key is found, the result is a default base::Value, not the absent value.
  return key ? ST_valueForKeyPath(data, *key) : base::Value();
}

std::optional<std::string> ST_lookupKeyForRelationship(
    const base::Value&, const store::RelationshipDescription& relationship) {
  const store::EntityDescription* destination = relationship.destinationEntity();
  if (!destination) return std::nullopt;
  std::string primary = ST_primaryKey(relationship);
  const store::AttributeDescription* attribute = destination->attribute(primary);
  // A primary key that is not an attribute of the destination is used as the key unchanged.
  if (!attribute) return primary;
  return mappedKey(*attribute, "mappedKeyName").value_or(attribute->name());
}

base::Value ST_relatedValueForRelationship(const base::Value& data,
                                           const store::RelationshipDescription& relationship) {
  // A bare number is taken as the related object's key value itself.
  if (data.isNumber()) return data;
  auto key = ST_lookupKeyForRelationship(data, relationship);
  return key ? ST_valueForKeyPath(data, *key) : base::Value();
}

base::Value ST_valueForUndefinedKey(const base::Value&, std::string_view) { return base::Value(); }

std::string ST_capitalizedFirstCharacterString(std::string_view text) {
  std::string s(text);
  // Changes only the first byte. An empty string comes back empty.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string ST_lowercasedFirstCharacterString(std::string_view text) {
  std::string s(text);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

base::Value ST_colorFromString(std::string_view text) {
  long components[4] = {0, 0, 0, 0};
  auto paren = text.find('(');
  std::string_view prefix = text.substr(0, paren);
  // Only text that starts with "rgba" and contains "(" is parsed. Anything else gives all four
  // components 0.
  if (prefix.substr(0, 4) == "rgba" && paren != std::string_view::npos) {
    std::size_t i = paren;
    for (int n = 0; n < 4; ++n) {
      while (i < text.size() && (text[i] == '(' || text[i] == ',' || text[i] == ')' ||
                                 std::isspace(static_cast<unsigned char>(text[i]))))
        ++i;
      std::size_t start = i;
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
      std::size_t digits = i;
      long value = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Once the value reaches 1000000000, further digits are consumed but ignored.
        if (value < 1000000000L) value = value * 10 + (text[i] - '0');
        ++i;
      }
      // Components not yet read keep 0. "rgba(10, x)" gives green, blue and alpha 0.
      if (i == digits) break;  // no whole number here: reading stops
      components[n] = text[start] == '-' ? -value : value;
    }
  }
  // The first three components are scaled by 255, while alpha is kept as read. "rgba(255, 51, 0,
  // 1)" gives red 1.0, green 0.2, blue 0 and alpha 1.
  return base::Dictionary{{"red", static_cast<double>(components[0]) / 255.0},
                          {"green", static_cast<double>(components[1]) / 255.0},
                          {"blue", static_cast<double>(components[2]) / 255.0},
                          {"alpha", static_cast<double>(components[3])}};
}
