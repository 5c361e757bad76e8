#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/store/model.h"

// The data side of an import: parsed JSON (a dictionary, or a number that
// stands for a related object's lookup value). Pure functions; any thread.

// The value at a key path ("a.b" steps into the dictionary under "a");
// absent when any step is missing. A JSON null is a value here.
const base::Value& ST_valueForKeyPath(const base::Value& data, std::string_view keyPath);
// The key path that holds the attribute's value: "mappedKeyName" (else the
// attribute's name), then the alternates "mappedKeyName.1" to ".9" in
// order; none when none holds a value, and none for a number.
std::optional<std::string> ST_lookupKeyForAttribute(const base::Value& data,
                                                    const store::AttributeDescription& attribute);
// The value under that key path, unconverted; absent when there is none.
base::Value ST_valueForAttribute(const base::Value& data,
                                 const store::AttributeDescription& attribute);
// The key path of the destination's lookup attribute in related data.
std::optional<std::string> ST_lookupKeyForRelationship(
    const base::Value& data, const store::RelationshipDescription& relationship);
// The lookup value of related data; a number is its own lookup value.
base::Value ST_relatedValueForRelationship(const base::Value& data,
                                           const store::RelationshipDescription& relationship);
// Reading a key the data does not define gives no value.
base::Value ST_valueForUndefinedKey(const base::Value& data, std::string_view key);

// The text with its first character upper-cased; empty stays empty.
std::string ST_capitalizedFirstCharacterString(std::string_view text);
// The text with its first character lower-cased.
std::string ST_lowercasedFirstCharacterString(std::string_view text);

// An "rgba(r, g, b, a)" text as a colour value: {"red", "green", "blue",
// "alpha"} with red, green and blue divided by 255 and alpha as written.
// Whole numbers only; missing numbers are 0; a text without the "rgba"
// prefix gives all four 0.
base::Value ST_colorFromString(std::string_view text);
