#include "platform/base/date_formatter.h"

#include <unicode/smpdtfmt.h>

#include <cmath>

#include "platform/base/intl_support.h"

namespace base {

struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
};

namespace {

icu::DateFormat::EStyle toIcu(DateFormatter::Style s) {
  switch (s) {
    case DateFormatter::Style::None:
      return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
      return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
      return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
      return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

DateFormatter::DateFormatter()
    : locale_(Locale::current()), timeZone_(TimeZone::defaultTimeZone()) {}

DateFormatter::DateFormatter(std::string format) : DateFormatter() { format_ = std::move(format); }

DateFormatter::~DateFormatter() = default;

DateFormatter::DateFormatter(const DateFormatter& other)
    : locale_(other.locale()), timeZone_(other.timeZone()) {
  std::lock_guard lock(other.mutex_);
  format_ = other.format_;
  dateStyle_ = other.dateStyle_;
  timeStyle_ = other.timeStyle_;
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  format_ = other.format_;
  dateStyle_ = other.dateStyle_;
  timeStyle_ = other.timeStyle_;
  locale_ = other.locale_;
  timeZone_ = other.timeZone_;
  impl_.reset();
  return *this;
}

std::string DateFormatter::dateFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

void DateFormatter::setDateFormat(std::string format) {
  std::lock_guard lock(mutex_);
  format_ = std::move(format);
  impl_.reset();
}

DateFormatter::Style DateFormatter::dateStyle() const {
  std::lock_guard lock(mutex_);
  return dateStyle_;
}

DateFormatter::Style DateFormatter::timeStyle() const {
  std::lock_guard lock(mutex_);
  return timeStyle_;
}

void DateFormatter::setDateStyle(Style s) {
  std::lock_guard lock(mutex_);
  dateStyle_ = s;
  format_ = stylePattern();
  impl_.reset();
}

void DateFormatter::setTimeStyle(Style s) {
  std::lock_guard lock(mutex_);
  timeStyle_ = s;
  format_ = stylePattern();
  impl_.reset();
}

Locale DateFormatter::locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void DateFormatter::setLocale(Locale l) {
  std::lock_guard lock(mutex_);
  locale_ = std::move(l);
  // A pattern from styles follows the new locale.
  if (dateStyle_ != Style::None || timeStyle_ != Style::None) format_ = stylePattern();
  impl_.reset();
}

TimeZone DateFormatter::timeZone() const {
  std::lock_guard lock(mutex_);
  return timeZone_;
}

void DateFormatter::setTimeZone(TimeZone tz) {
  std::lock_guard lock(mutex_);
  timeZone_ = std::move(tz);
  impl_.reset();
}

std::string DateFormatter::stylePattern() const {
  if (dateStyle_ == Style::None && timeStyle_ == Style::None) return {};
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
      toIcu(dateStyle_), toIcu(timeStyle_), intl::toIcu(locale_)));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f.get());
  if (!simple) return {};
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return intl::toUtf8(pattern);
}

DateFormatter::Impl& DateFormatter::ready() const {
  if (impl_) return *impl_;
  impl_ = std::make_unique<Impl>();
  if (format_.empty()) return *impl_;
  UErrorCode status = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(intl::toUnicode(format_), intl::toIcu(locale_),
                                                   status);
  if (U_FAILURE(status)) return *impl_;
  f->setTimeZone(timeZone_.icu());
  // Strict reading: no rolling of out-of-range fields into neighbours.
  f->setLenient(false);
  impl_->format = std::move(f);
  return *impl_;
}

std::string DateFormatter::stringFromDate(Date date) const {
  std::lock_guard lock(mutex_);
  Impl& impl = ready();
  if (!impl.format || !std::isfinite(date.timeIntervalSinceReferenceDate())) return {};
  icu::UnicodeString out;
  impl.format->format(intl::toUDate(date), out);
  return intl::toUtf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard lock(mutex_);
  Impl& impl = ready();
  if (!impl.format || text.empty()) return std::nullopt;
  const icu::UnicodeString input = intl::toUnicode(text);
  icu::ParsePosition pos(0);
  const UDate ms = impl.format->parse(input, pos);
  // Trailing text means the text was not of this form.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  return intl::fromUDate(ms);
}

std::string DateFormatter::localizedStringFromDate(Date date, Style dateStyle, Style timeStyle) {
  DateFormatter f;
  f.setDateStyle(dateStyle);
  f.setTimeStyle(timeStyle);
  return f.stringFromDate(date);
}

}  // namespace base
