#include "foundation/persistence/description_data_import.h"

#include <map>
#include <memory>
#include <tuple>

#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "platform/base/civil_date.h"
#include "platform/base/date_formatter.h"
#include "platform/base/device_settings.h"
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

// The usual feed time ("2014-05-01T10:30:00Z" in the default form, read in
// a zone without offsets) without the formatter, which costs more than the
// rest of an item's import. Only plain text with values surely in range;
// anything else goes to the formatter, which decides.
std::optional<base::Date> quickUtcDate(const std::string& s) {
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s[19] != 'Z')
    return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
      !digits(14, 2, minute) || !digits(17, 2, second))
    return std::nullopt;
  if (year < 1900 || year > 2100 || !base::isValidCivilDate(year, month, day) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  const long long seconds =
      base::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // As the formatter gives it: whole milliseconds, then seconds.
  return base::Date::fromTimeIntervalSince1970(static_cast<double>(seconds) * 1000.0 / 1000.0);
}

// Formatters are costly to make; one per thread, pattern, zone and locale.
std::optional<base::Date> parseDate(const std::string& text, const std::string& format) {
  // The zone's name read from the settings: making the zone costs more than
  // the quick reading itself.
  if (format == kDefaultImportDateFormat) {
    const auto device = base::device();
    if (device->timeZone == "UTC" || device->timeZone == "GMT")
      if (auto date = quickUtcDate(text)) return date;
  }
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
  return ST_convertedValueForAttribute(attribute, ST_valueForKeyPath(objectData, keyPath));
}

base::Value ST_convertedValueForAttribute(const store::AttributeDescription& attribute,
                                          base::Value value) {
  const base::Value& className = attribute.userInfo()["attributeValueClassName"];
  // A colour is converted from text only; any other kind stays as it is,
  // for the import to leave out.
  if (className.isString()) {
    if (endsWith(className.string(), "Color") && value.isString())
      value = ST_colorFromString(value.string());
  } else if (attribute.type() == store::AttributeType::Date && !value.isDate() && !value.isNil()) {
    // Text, or a number's text form, read with the format; whatever does not
    // read as a date (a list, an object, a boolean too) gives no date, and
    // so clears the attribute.
    std::optional<base::Date> date;
    if (value.isString() || value.isInteger() || value.isReal()) {
      const base::Value& format = attribute.userInfo()["dateFormat"];
      static const std::string kDefaultFormat = kDefaultImportDateFormat;
      std::string number;
      if (!value.isString()) number = value.stringValue();
      date = parseDate(value.isString() ? value.string() : number,
                       format.isString() ? format.string() : kDefaultFormat);
    }
    value = date ? base::Value(*date) : base::Value();
  }
  if (value.isNull()) return base::Value();
  return value;
}
