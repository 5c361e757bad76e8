#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/model.h"

// What the import reads of the object model. Any thread for the pure
// look-ups; ST_createInstanceInContext on the context's queue.

// The entity's lookup attribute: "relatedByAttribute", else the entity name
// with a lower-case first character followed by "ID"; null when missing.
const store::AttributeDescription* ST_primaryAttributeToRelateBy(
    const store::EntityDescription& entity);
store::ManagedObjectPtr ST_createInstanceInContext(const store::EntityDescription& entity,
                                                   const store::ContextPtr& context);
// The destination's lookup attribute name for a relationship.
std::string ST_primaryKey(const store::RelationshipDescription& relationship);
// Attributes have no lookup key.
std::optional<std::string> ST_primaryKey(const store::AttributeDescription& attribute);
// The value at the key path, converted for the attribute: colours from text
// for a class name ending in "Color", dates parsed from text or a number's
// text form (the attribute's "dateFormat", else "yyyy-MM-dd'T'HH:mm:ss'Z'",
// in the device's time zone and locale; any other value, or one of another
// form, gives no value); a JSON null becomes absent. Other values are
// returned unconverted, whatever the attribute.
base::Value ST_valueForKeyPath(const store::AttributeDescription& attribute,
                               const std::string& keyPath, const base::Value& objectData);
// The same for a value already read from the data.
base::Value ST_convertedValueForAttribute(const store::AttributeDescription& attribute,
                                          base::Value value);

inline constexpr const char* kDefaultImportDateFormat = "yyyy-MM-dd'T'HH:mm:ss'Z'";
