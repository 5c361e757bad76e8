#include "foundation/persistence/description_data_import.h"

#include <map>
#include <memory>
#include <tuple>

#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "platform/base/date_formatter.h"
#include "platform/base/locale.h"
#include "platform/base/time_zone.h"

namespace {

std::string relatedBy(const base::Dictionary& userInfo, const std::string& entityName) {
  const base::Value& v = userInfo["relatedByAttribute"];
  if (v.isString()) return v.string();
  return ST_lowercasedFirstCharacterString(entityName) + "ID";
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Formatters are costly to make; one per thread, pattern, zone and locale.
std::optional<base::Date> parseDate(const std::string& text, const std::string& format) {
  base::TimeZone zone = base::TimeZone::defaultTimeZone();
  base::Locale locale = base::Locale::current();
  thread_local std::map<std::tuple<std::string, std::string, std::string>,
                        std::unique_ptr<base::DateFormatter>>
      cache;
  auto key = std::make_tuple(format, zone.name(), locale.identifier());
  auto& formatter = cache[key];
  if (!formatter) {
    formatter = std::make_unique<base::DateFormatter>(format);
    formatter->setTimeZone(zone);
    formatter->setLocale(locale);
  }
  return formatter->dateFromString(text);
}

}  // namespace

const store::AttributeDescription* ST_primaryAttributeToRelateBy(
    const store::EntityDescription& entity) {
  if (entity.attributes().empty()) return nullptr;
  return entity.attribute(relatedBy(entity.userInfo(), entity.name()));
}

store::ManagedObjectPtr ST_createInstanceInContext(const store::EntityDescription& entity,
                                                   const store::ContextPtr& context) {
  return ST_createInContext(entity.name(), context);
}

std::string ST_primaryKey(const store::RelationshipDescription& relationship) {
  const base::Value& v = relationship.userInfo()["relatedByAttribute"];
  if (v.isString()) return v.string();
  return relatedBy({}, relationship.destinationEntityName());
}

std::optional<std::string> ST_primaryKey(const store::AttributeDescription&) {
  return std::nullopt;
}

base::Value ST_valueForKeyPath(const store::AttributeDescription& attribute,
                               const std::string& keyPath, const base::Value& objectData) {
  base::Value value = ST_valueForKeyPath(objectData, keyPath);
  const base::Value& className = attribute.userInfo()["attributeValueClassName"];
  // Only text (and a number's text form, for dates) is converted; any other
  // kind stays as it is, for the import to leave out.
  if (className.isString()) {
    if (endsWith(className.string(), "Color") && value.isString())
      value = ST_colorFromString(value.string());
  } else if (attribute.type() == store::AttributeType::Date &&
             (value.isString() || value.isInteger() || value.isReal())) {
    const base::Value& format = attribute.userInfo()["dateFormat"];
    auto date = parseDate(value.stringValue(),
                          format.isString() ? format.string() : kDefaultImportDateFormat);
    if (date)
      value = base::Value(*date);
    else if (value.isString())
      value = base::Value();  // a text of another form gives no date
  }
  if (value.isNull()) return base::Value();
  return value;
}
