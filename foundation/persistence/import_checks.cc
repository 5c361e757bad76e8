/*
 * Checks imported values against an entity's attribute types and required properties, and reports
 * problems. ST_valueFittingAttribute passes a value the attribute stores as it stands, or turns a
 * whole-numbered real into an integer for an integer attribute. ST_importValidationError walks the
 * object's attributes and then its relationships and returns an error for the first missing
 * required value or ill-typed attribute. ST_valueKindName names value kinds for those messages,
 * and ST_logImportWarning sends formatted text to the log at warning level.
 */
#include "foundation/persistence/import_checks.h"

#include <cmath>
#include <cstdarg>

#include "foundation/logging/log.h"
#include "platform/store/errors.h"

namespace {

constexpr int kLogFlagError = 1 << 0;
constexpr int kLogFlagWarning = 1 << 1;
// The warning level is a mask with both the error and the warning bits set.
constexpr int kLogLevelWarning = kLogFlagError | kLogFlagWarning;

bool isIntegerType(store::AttributeType type) {
  switch (type) {
    case store::AttributeType::Integer16:
    case store::AttributeType::Integer32:
    case store::AttributeType::Integer64:
    // Booleans count as integer types, so an integer fits a boolean attribute and a boolean fits
    // an integer one.
    case store::AttributeType::Boolean:
      return true;
    default:
      return false;
  }
}

base::Error validationError(std::int64_t code, const store::ManagedObject& object,
                            const std::string& key, const std::string& what) {
  const std::string& entity = object.entity().name();
  // The description reads as entity, dot, key, then the text, e.g. "Item.price is a required
  // value."; the key and entity name are also stored under their own keys.
  return base::Error(base::kCocoaErrorDomain, code,
                     {{base::kLocalizedDescriptionKey, entity + "." + key + " " + what},
                      {store::kValidationKeyErrorKey, key},
                      {"entity", entity}});
}

}  // namespace

namespace {

// Whether the attribute stores the (non-nil) value as it stands.
bool fitsAsItStands(store::AttributeType type, const base::Value& value) {
  if (isIntegerType(type)) return value.isInteger() || value.isBool();
  switch (type) {
    case store::AttributeType::Decimal:
    case store::AttributeType::Double:
    case store::AttributeType::Float:
      // Any number fits these types, integers included.
      return value.isNumber();
    case store::AttributeType::String:
      return value.isString();
    case store::AttributeType::Date:
      return value.isDate();
    case store::AttributeType::Binary:
      return value.isData();
    // Every other attribute type has no fitting value, so any non-nil value for it fails
    // ST_importValidationError.
    default:
      return false;
  }
}

}  // namespace

std::optional<base::Value> ST_valueFittingAttribute(const store::AttributeDescription& attribute,
                                                    const base::Value& value) {
  // A nil value passes unchanged, as does any exact fit.
  if (value.isNil() || fitsAsItStands(attribute.type(), value)) return value;
  // The same number written with a fraction part of zero.
  if (isIntegerType(attribute.type()) && value.isReal()) {
    double d = value.doubleValue();
    // E.g. 3.0 for an Integer32 attribute gives the integer 3, while 3.5, NaN or 1e19 give no
    // value; the ±9.2e18 bound keeps the cast inside int64_t's range of about ±9.22e18.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
      return base::Value(static_cast<std::int64_t>(d));
  }
  return std::nullopt;
}

std::string ST_valueKindName(const base::Value& value) {
  switch (value.type()) {
    case base::Value::Type::Absent:
      return "nothing";
    case base::Value::Type::Null:
      return "null";
    case base::Value::Type::Boolean:
      return "boolean";
    case base::Value::Type::Integer:
      return "integer";
    case base::Value::Type::Real:
      return "real";
    case base::Value::Type::String:
      return "text";
    case base::Value::Type::Data:
      return "data";
    case base::Value::Type::Date:
      return "date";
    case base::Value::Type::Array:
      return "list";
    case base::Value::Type::Dictionary:
      return "object";
  }
  // Reached only for a type value outside the enumerators listed.
  return "value";
}

std::optional<base::Error> ST_importValidationError(const store::ManagedObject& object) {
  for (const auto& attribute : object.entity().attributes()) {
    // Transient attributes are not checked, whatever they hold.
    if (attribute->isTransient()) continue;
    base::Value value = object.valueForKey(attribute->name());
    if (value.isNil()) {
      if (!attribute->isOptional())
        return validationError(store::kValidationMissingMandatoryPropertyError, object,
                               attribute->name(), "is a required value.");
      continue;
    }
    // Only an exact fit is stored as it stands.
    if (!fitsAsItStands(attribute->type(), value))
      return validationError(store::kManagedObjectValidationError, object, attribute->name(),
                             "holds " + ST_valueKindName(value) + ", which its type cannot take.");
  }
  for (const auto& relationship : object.entity().relationships()) {
    // Only required, non-transient relationships are checked: a to-many counts as empty with a
    // count of zero, a to-one when it holds no object.
    if (relationship->isOptional() || relationship->isTransient()) continue;
    bool empty = relationship->isToMany() ? object.countForKey(relationship->name()) == 0
                                          : !object.objectForKey(relationship->name());
    if (empty)
      return validationError(store::kValidationMissingMandatoryPropertyError, object,
                             relationship->name(), "is a required value.");
  }
  // Every stored attribute and every required relationship passed.
  return std::nullopt;
}

void ST_logImportWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Forwards the caller's variadic arguments as a va_list with context 0; the file, function and
  // line reported are this function's, not the caller's.
  Log::logv(true, kLogLevelWarning, kLogFlagWarning, 0, __FILE__, __func__, __LINE__, base::Value(),
            format, args);
  // va_end pairs with va_start before returning, as the standard requires.
  va_end(args);
}
