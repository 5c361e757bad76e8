#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

// What the import checks before a value or an object reaches a context: a
// context holding a value of the wrong type, or an object missing a required
// value, fails every later save. Pure functions; any thread (the object ones
// on its context's queue).

// The value in the form the attribute stores: as it is when its type fits,
// an integral real for an integer or boolean attribute as an integer;
// nothing when it does not fit. Nil values fit every attribute.
std::optional<base::Value> ST_valueFittingAttribute(const store::AttributeDescription& attribute,
                                                    const base::Value& value);

// "text", "integer", "object", ...: the kind of a data value, for messages.
std::string ST_valueKindName(const base::Value& value);

// The first reason the object could not be saved as it stands (a required
// attribute or relationship empty, an attribute of the wrong type), as a
// validation error naming the entity and the key; nothing when it could.
std::optional<base::Error> ST_importValidationError(const store::ManagedObject& object);

// Logs a warning of the import (printf-style).
void ST_logImportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
