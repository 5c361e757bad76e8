#pragma once

// Conversions between our types and ICU's, shared by the locale, calendar and
// formatter sources. Internal to the base library.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/locale.h"

namespace base::intl {

// The ICU locale of an identifier. Identifiers whose language has no data of
// its own (such as "us_EN") get English data, the platform's root data,
// rather than whatever the host machine's default locale would give.
icu::Locale toIcu(const Locale& locale);

inline icu::UnicodeString toUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// ICU dates are milliseconds since 1970.
inline double toUDate(Date d) { return d.timeIntervalSince1970() * 1000.0; }
inline Date fromUDate(double ms) { return Date::fromTimeIntervalSince1970(ms / 1000.0); }

}  // namespace base::intl
