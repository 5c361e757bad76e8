#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/locale.h"

namespace base {

// Writes and reads numbers as text in a locale. Plain style writes digits
// only; decimal style adds the locale's grouping ("1,234,567" in English,
// "1.234.567" in German) and decimal separator. A plain value; one thread at
// a time per formatter.
class NumberFormatter {
 public:
  enum class Style { None, Decimal };

  // Current locale, no style.
  NumberFormatter();

  Style numberStyle() const { return style_; }
  // Decimal style turns grouping on and allows up to 3 fraction digits.
  void setNumberStyle(Style s);
  const Locale& locale() const { return locale_; }
  void setLocale(Locale l) { locale_ = std::move(l); }
  bool usesGroupingSeparator() const { return grouping_; }
  void setUsesGroupingSeparator(bool on) { grouping_ = on; }
  int minimumFractionDigits() const { return minFraction_; }
  // Raising the minimum above the maximum raises the maximum too, and the
  // other way round.
  void setMinimumFractionDigits(int n);
  int maximumFractionDigits() const { return maxFraction_; }
  void setMaximumFractionDigits(int n);

  std::string stringFromNumber(double value) const;
  std::string stringFromNumber(std::int64_t value) const;
  // None unless the whole text is a number in this locale's form.
  std::optional<double> numberFromString(std::string_view text) const;

 private:
  Style style_ = Style::None;
  Locale locale_;
  bool grouping_ = false;
  int minFraction_ = 0;
  int maxFraction_ = 0;
};

}  // namespace base
