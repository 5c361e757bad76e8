#pragma once

// Conversions between UTF-8 and ICU strings, shared by the files of this
// module that call ICU.

#include <unicode/unistr.h>

#include <cstdint>
#include <string_view>

namespace base::icu_strings {

inline icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The string's UTF-16 units, valid while it lives unchanged.
inline std::u16string_view view(const icu::UnicodeString& s) {
  return {reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length())};
}

}  // namespace base::icu_strings
