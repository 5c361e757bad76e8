/*
 * Wraps an ICU zone under a name, either found by IANA id or built as a fixed offset. Instances
 * share the immutable ICU zone through a shared_ptr, so copies are cheap. Offset and daylight
 * queries ask ICU for the raw and daylight parts of the offset at a UTC instant. defaultTimeZone
 * reads the device setting on every call and falls back to GMT.
 */
#include "platform/base/time_zone.h"

#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/device_settings.h"
#include "platform/base/intl_support.h"

namespace base {

std::optional<TimeZone> TimeZone::withName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  icu::UnicodeString id = intl::toUnicode(name);
  std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  // ICU answers an unknown name with the "Etc/Unknown" zone.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::string(name), std::move(zone));
}

std::optional<TimeZone> TimeZone::forSecondsFromGMT(int seconds) {
  // Eighteen hours is 64800 seconds, the ends of the accepted range.
  constexpr int kLimit = 18 * 3600;
  if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
  const int a = std::abs(seconds);
  char name[32];
  // Seconds appear in the name only when the offset has them: -5400 gives "GMT-0130", and 3661
  // gives "GMT+010101".
  if (a % 60) {
    std::snprintf(name, sizeof name, "GMT%c%02d%02d%02d", seconds < 0 ? '-' : '+', a / 3600,
                  a / 60 % 60, a % 60);
  } else {
    std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', a / 3600,
                  a / 60 % 60);
  }
  // A zero offset is named plain "GMT" rather than "GMT+0000", so gmt() matches that name.
  if (seconds == 0) std::snprintf(name, sizeof name, "GMT");
  // ICU takes the raw offset in milliseconds; 18 h is 64,800,000, well within int range.
  auto zone = std::make_shared<icu::SimpleTimeZone>(seconds * 1000, intl::toUnicode(name));
  return TimeZone(name, std::move(zone));
}

TimeZone TimeZone::gmt() { return *forSecondsFromGMT(0); }

TimeZone TimeZone::defaultTimeZone() {
  if (auto zone = withName(device()->timeZone)) return *zone;
  return gmt();
}

int TimeZone::secondsFromGMT(Date date) const {
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // false means the date is read as a UTC instant, not local wall time; the offset is raw plus
  // daylight, in milliseconds.
  zone_->getOffset(intl::toUDate(date), false, raw, dst, status);
  // An ICU failure reads as a zero offset instead of an error.
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone_->getOffset(intl::toUDate(date), false, raw, dst, status);
  return U_SUCCESS(status) && dst != 0;
}

std::string TimeZone::abbreviation(Date date) const {
  icu::UnicodeString out;
  // Picks the daylight or standard short name by the state at that date, with a fixed English
  // locale so the result does not follow the device.
  zone_->getDisplayName(isDaylightSavingTime(date), icu::TimeZone::SHORT, icu::Locale("en_US"),
                        out);
  return intl::toUtf8(out);
}

}  // namespace base
