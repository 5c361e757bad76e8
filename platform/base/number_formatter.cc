/*
 * Formats and parses numbers in a locale through ICU. The style, grouping and fraction limits are
 * plain fields; each format call builds a LocalizedNumberFormatter from them, and parsing builds a
 * strict icu::NumberFormat. setNumberStyle overwrites grouping and both fraction limits, so it has
 * to come before the finer setters.
 */
#include "platform/base/number_formatter.h"

#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/base/intl_support.h"

namespace base {

namespace {
// Upper bound for both fraction limits in the setters.
constexpr int kMaxFraction = 100;

icu::number::LocalizedNumberFormatter formatterFor(const Locale& locale, bool grouping,
                                                   int minFraction, int maxFraction) {
  // Rounds half to even: with at most 0 fraction digits, 2.5 gives "2" and 3.5 gives "4". A
  // minimum of 0 drops trailing zeros, so 1.5 with a maximum of 3 gives "1.5".
  return icu::number::NumberFormatter::withLocale(intl::toIcu(locale))
      .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
      .precision(icu::number::Precision::minMaxFraction(minFraction, maxFraction))
      .roundingMode(UNUM_ROUND_HALFEVEN);
}
}  // namespace

NumberFormatter::NumberFormatter() : locale_(Locale::current()) {}

void NumberFormatter::setNumberStyle(Style s) {
  style_ = s;
  // Resets grouping and both limits, discarding earlier calls to their setters.
  if (s == Style::Decimal) {
    grouping_ = true;
    minFraction_ = 0;
    maxFraction_ = 3;
  } else {
    grouping_ = false;
    minFraction_ = 0;
    maxFraction_ = 0;
  }
}

void NumberFormatter::setMinimumFractionDigits(int n) {
  // For example, a minimum of 5 with a maximum of 3 raises the maximum to 5.
  minFraction_ = std::clamp(n, 0, kMaxFraction);
  maxFraction_ = std::max(maxFraction_, minFraction_);
}

void NumberFormatter::setMaximumFractionDigits(int n) {
  maxFraction_ = std::clamp(n, 0, kMaxFraction);
  // For example, a maximum of 1 with a minimum of 2 lowers the minimum to 1.
  minFraction_ = std::min(minFraction_, maxFraction_);
}

std::string NumberFormatter::stringFromNumber(double value) const {
  // NaN gets fixed text before ICU is asked.
  if (std::isnan(value)) return "NaN";
  UErrorCode status = U_ZERO_ERROR;
  auto result =
      formatterFor(locale_, grouping_, minFraction_, maxFraction_).formatDouble(value, status);
  // An ICU failure yields an empty string.
  if (U_FAILURE(status)) return {};
  return intl::toUtf8(result.toString(status));
}

std::string NumberFormatter::stringFromNumber(std::int64_t value) const {
  UErrorCode status = U_ZERO_ERROR;
  auto result =
      formatterFor(locale_, grouping_, minFraction_, maxFraction_).formatInt(value, status);
  if (U_FAILURE(status)) return {};
  return intl::toUtf8(result.toString(status));
}

std::optional<double> NumberFormatter::numberFromString(std::string_view text) const {
  if (text.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> f(
      icu::NumberFormat::createInstance(intl::toIcu(locale_), status));
  if (U_FAILURE(status) || !f) return std::nullopt;
  f->setGroupingUsed(grouping_);
  // Strict parsing: text that is only close to the locale's form fails.
  f->setLenient(false);
  const icu::UnicodeString input = intl::toUnicode(text);
  icu::Formattable out;
  icu::ParsePosition pos(0);
  f->parse(input, out, pos);
  // The whole text must be consumed, so "12abc" fails because parsing stops at index 2.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  status = U_ZERO_ERROR;
  const double v = out.getDouble(status);
  if (U_FAILURE(status)) return std::nullopt;
  return v;
}

}  // namespace base
