#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace base {

// A time zone: a region's rules by IANA name, or a fixed offset from GMT.
// Immutable and cheap to copy; any thread.
class TimeZone {
 public:
  // A zone by IANA name ("Europe/Berlin") or abbreviation-like id ("UTC",
  // "GMT"); none for a name the time-zone database does not know.
  static std::optional<TimeZone> withName(std::string_view name);
  // A fixed zone east of GMT by the given seconds (-18 h .. +18 h); none
  // outside that range.
  static std::optional<TimeZone> forSecondsFromGMT(int seconds);
  static TimeZone gmt();
  // The device's time zone, read anew on each call so it follows the device
  // setting; GMT when the setting names no known zone.
  static TimeZone defaultTimeZone();

  // "Europe/Berlin", or "GMT+0100" for a fixed offset.
  const std::string& name() const { return name_; }
  int secondsFromGMT(Date date) const;
  bool isDaylightSavingTime(Date date) const;
  // Short name at that date ("CET", "CEST", "GMT+1"), in English.
  std::string abbreviation(Date date) const;

  bool operator==(const TimeZone& o) const { return name_ == o.name_; }

  // For the calendar and formatters.
  const icu::TimeZone& icu() const { return *zone_; }

 private:
  TimeZone(std::string name, std::shared_ptr<const icu::TimeZone> zone)
      : name_(std::move(name)), zone_(std::move(zone)) {}

  std::string name_;
  std::shared_ptr<const icu::TimeZone> zone_;
};

}  // namespace base
