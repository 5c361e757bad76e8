/*
 * Folds, matches and orders text and values. fold normalizes case and diacritics by flags;
 * beginsWith, endsWith, contains and like compare folded copies; compareStrings and compareValues
 * give three-way orderings. fold works on bytes for ASCII and uses ICU otherwise. Localized
 * comparison uses a per-thread ICU collator, cached per case mode and rebuilt when the device
 * locale changes.
 */
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/base/device_settings.h"
#include "platform/store/predicate.h"
#include "platform/store/sort_descriptor.h"

namespace store {

namespace text_ops {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string fold(std::string_view s, unsigned flags) {
  if (flags == 0) return std::string(s);
  // ASCII has no diacritics and only A–Z to lower, so ICU is skipped; with the case flag, "Abc"
  // gives "abc".
  if (isAscii(s)) {
    std::string out(s);
    if (flags & kCaseInsensitive)
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Stripping decomposes to NFD and drops non-spacing marks, so "é" becomes "e" plus a combining
  // acute and only "e" is kept. If ICU fails, the text stays unstripped.
  if (flags & kDiacriticInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString d = nfd->normalize(u, status);
      if (U_SUCCESS(status)) {
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < d.length();) {
          UChar32 c = d.char32At(i);
          if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
          i += U16_LENGTH(c);
        }
        u = stripped;
      }
    }
  }
  // Case folding runs after stripping. Full folding can change length: "ß" folds to "ss".
  if (flags & kCaseInsensitive) u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool beginsWith(std::string_view s, std::string_view prefix, unsigned flags) {
  // Both sides are folded with the same flags before the byte comparison, so with the case flag
  // "Hello" begins with "he".
  std::string a = fold(s, flags), b = fold(prefix, flags);
  return a.compare(0, b.size(), b) == 0 && a.size() >= b.size();
}

bool endsWith(std::string_view s, std::string_view suffix, unsigned flags) {
  std::string a = fold(s, flags), b = fold(suffix, flags);
  return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
}

bool contains(std::string_view s, std::string_view part, unsigned flags) {
  return fold(s, flags).find(fold(part, flags)) != std::string::npos;
}

namespace {

// Advances over one UTF-8 character.
std::size_t charLen(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte decides the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
  // 4. Continuation or invalid bytes count as 1, and the length is clipped at the string's end.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}

// Glob match from si and pi: * matches any run of characters, ? matches one UTF-8 character,
// anything else matches byte for byte. On *, each later character boundary and the end are tried
// recursively, so "a*c" against "abc" tries "bc", then "c".
bool likeAt(std::string_view s, std::size_t si, std::string_view p, std::size_t pi) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = si; k <= s.size(); k += (k < s.size() ? charLen(s, k) : 1))
        if (likeAt(s, k, p, pi)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    if (p[pi] == '?') {
      si += charLen(s, si);
      pi += charLen(p, pi);
      continue;
    }
    std::size_t n = charLen(p, pi);
    if (s.compare(si, n, p.substr(pi, n)) != 0) return false;
    si += n;
    pi += n;
  }
  return si == s.size();
}

}  // namespace

bool like(std::string_view s, std::string_view pattern, unsigned flags) {
  std::string a = fold(s, flags), b = fold(pattern, flags);
  return likeAt(a, 0, b, 0);
}

}  // namespace text_ops

namespace {

// Groups types into ranks: nil and absent lowest, then numbers, dates and booleans together, then
// strings, data, and everything else. compareValues orders different ranks by rank alone, so any
// number sorts before any string.
int rank(const base::Value& v) {
  switch (v.type()) {
    case base::Value::Type::Absent:
    case base::Value::Type::Null:
      return 0;
    case base::Value::Type::Boolean:
    case base::Value::Type::Integer:
    case base::Value::Type::Real:
    case base::Value::Type::Date:
      return 1;
    case base::Value::Type::String:
      return 2;
    case base::Value::Type::Data:
      return 3;
    default:
      return 4;
  }
}

double number(const base::Value& v) {
  return v.isDate() ? v.date().timeIntervalSinceReferenceDate() : v.doubleValue();
}

// Two thread_local entries, one per case mode, each hold a collator and the locale it was built
// for. The device locale is read on every call, and a change rebuilds the entry. SECONDARY
// strength ignores case, TERTIARY does not. After a failure the entry holds null and is not
// retried until the locale changes.
const icu::Collator* collator(bool caseInsensitive) {
  struct Entry {
    std::string locale;
    std::unique_ptr<icu::Collator> collator;
  };
  thread_local Entry entries[2];
  Entry& e = entries[caseInsensitive ? 1 : 0];
  std::string id = base::device()->localeIdentifier();
  if (!e.collator || e.locale != id) {
    UErrorCode status = U_ZERO_ERROR;
    e.collator.reset(
        icu::Collator::createInstance(icu::Locale::createCanonical(id.c_str()), status));
    if (U_FAILURE(status)) e.collator.reset();
    if (e.collator)
      e.collator->setStrength(caseInsensitive ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    e.locale = id;
  }
  return e.collator.get();
}

}  // namespace

int compareStrings(std::string_view a, std::string_view b, StringComparison comparison) {
  switch (comparison) {
    case StringComparison::Binary:
      return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    case StringComparison::CaseInsensitive: {
      std::string fa = text_ops::fold(a, text_ops::kCaseInsensitive);
      std::string fb = text_ops::fold(b, text_ops::kCaseInsensitive);
      return fa.compare(fb) < 0 ? -1 : fa.compare(fb) > 0 ? 1 : 0;
    }
    case StringComparison::Localized:
    case StringComparison::LocalizedCaseInsensitive: {
      const icu::Collator* c = collator(comparison == StringComparison::LocalizedCaseInsensitive);
      // Without a collator, localized comparison falls back to byte order.
      if (!c) return compareStrings(a, b, StringComparison::Binary);
      UErrorCode status = U_ZERO_ERROR;
      UCollationResult r =
          c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                         icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
      return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
  }
  return 0;
}

int compareValues(const base::Value& a, const base::Value& b, StringComparison comparison) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 1: {
      if (a.isInteger() && b.isInteger()) {
        auto x = a.integerValue(), y = b.integerValue();
        return x < y ? -1 : x > y ? 1 : 0;
      }
      // Two integers compare exactly above so large values keep full precision; other pairs
      // compare as doubles, with dates as their reference-date interval.
      double x = number(a), y = number(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2:
      return compareStrings(a.string(), b.string(), comparison);
    case 3: {
      const auto& x = a.data();
      const auto& y = b.data();
      // lexicographical_compare only says whether x < y, so "greater" is derived from inequality:
      // {1,2} against {1} gives 1, and equal bytes give 0.
      int c = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : 0;
      if (c == 0 && x != y) c = 1;
      return c;
    }
    default:
      return 0;
  }
}

}  // namespace store
