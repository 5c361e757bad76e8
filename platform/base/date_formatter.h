#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/locale.h"
#include "platform/base/time_zone.h"

namespace base {

// Writes and reads dates as text by a pattern ("yyyy-MM-dd'T'HH:mm:ss'Z'",
// "EEE MMM d HH:mm:ss ZZZZ yyyy", ...) or by date and time styles, in a
// locale and time zone. Reading is strict: text that does not match the
// whole pattern, or names an impossible date, gives no date.
// Any thread; calls on one formatter are serialised internally.
class DateFormatter {
 public:
  enum class Style { None, Short, Medium, Long, Full };

  // The device's current locale and default time zone, no pattern.
  DateFormatter();
  explicit DateFormatter(std::string format);
  ~DateFormatter();
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);

  // The pattern; after a style is set, the pattern of the styles.
  std::string dateFormat() const;
  void setDateFormat(std::string format);
  Style dateStyle() const;
  Style timeStyle() const;
  // Setting a style replaces the pattern with the locale's one for the
  // styles (empty when both are None).
  void setDateStyle(Style s);
  void setTimeStyle(Style s);

  Locale locale() const;
  void setLocale(Locale l);
  TimeZone timeZone() const;
  void setTimeZone(TimeZone tz);

  // Empty text when there is no pattern.
  std::string stringFromDate(Date date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

  // A date in the current locale and default time zone in the given styles.
  static std::string localizedStringFromDate(Date date, Style dateStyle, Style timeStyle);

 private:
  struct Impl;
  std::string stylePattern() const;
  Impl& ready() const;

  mutable std::mutex mutex_;
  std::string format_;
  Style dateStyle_ = Style::None;
  Style timeStyle_ = Style::None;
  Locale locale_;
  TimeZone timeZone_;
  mutable std::unique_ptr<Impl> impl_;
};

}  // namespace base
