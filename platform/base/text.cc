/*
 * Text utilities over UTF-8 strings whose indices, lengths and ranges are counted in UTF-16 code
 * units, built on ICU. Most functions turn the UTF-8 input into UTF-16 (through toUnicode or
 * toUTF16), work on that form, and turn the result back into UTF-8. Every search goes through
 * searchUnits, which picks an exact code-unit search or a collation-based one; the collation-based
 * one reuses searches from a per-thread SearchCache, so threads never share them. compare folds
 * both strings into comparisonKey code points before ordering them. Percent escaping, base64 and
 * hex work on raw bytes, with no Unicode handling.
 */
#include "platform/base/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/usearch.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <tuple>

#include "platform/base/device_settings.h"
#include "platform/base/icu_strings.h"

namespace base {

using icu_strings::toUnicode;
using icu_strings::view;

namespace {

// Converts ICU's UTF-16 string back to UTF-8 by appending to an empty std::string.
std::string fromUnicode(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Written as a subtraction instead of location + length <= length, so a huge location or length
// cannot wrap around and pass. Example: {3, 2} fits a length of 5; {4, 2} does not.
bool rangeInside(Range r, std::size_t length) {
  return r.location <= length && r.length <= length - r.location;
}

// Calls f(codePoint, byteStart, byteEnd) for each code point; malformed bytes
// come as U+FFFD.
template <typename F>
void forEachCodePoint(std::string_view text, F f) {
  // U8_NEXT advances i past one sequence and sets c negative when the bytes are malformed. The
  // callback's bool return value stops the walk early when it is false.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (!f(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i)))
      return;
  }
}

// An empty locale means "use the device's locale identifier", so callers can pass "" to get the
// user's ordering.
std::string localeOrDevice(std::string_view locale) {
  if (!locale.empty()) return std::string(locale);
  return device()->localeIdentifier();
}

// Lets a unique_ptr own the UCollator, so every early return closes it.
struct CollatorDeleter {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorDeleter>;

// A collator for the locale ("" after resolving means root).
CollatorPtr openCollator(const std::string& locale, UColAttributeValue strength, bool caseLevel,
                         bool numeric) {
  UErrorCode status = U_ZERO_ERROR;
  // When the locale cannot be opened, the root collator ("") is tried next. Only a failure of both
  // gives nullptr.
  CollatorPtr c(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    c.reset(ucol_open("", &status));
    if (U_FAILURE(status)) return nullptr;
  }
  ucol_setStrength(c.get(), strength);
  if (caseLevel) ucol_setAttribute(c.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
  if (numeric) ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  // With normalization on, precomposed and decomposed forms of the same text compare as equal.
  ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  return c;
}

// Maps ICU's three-way result onto Ordering; UCOL_EQUAL and anything else become Same.
Ordering fromCollation(UCollationResult r) {
  if (r == UCOL_LESS) return Ordering::Ascending;
  if (r == UCOL_GREATER) return Ordering::Descending;
  return Ordering::Same;
}

Ordering collate(std::string_view a, std::string_view b, const std::string& locale,
                 UColAttributeValue strength, bool numeric) {
  // A new collator is opened for each call, unlike searches, which are cached. If none can be
  // opened, the strings compare as Same.
  CollatorPtr c = openCollator(locale, strength, false, numeric);
  icu::UnicodeString ua = toUnicode(a), ub = toUnicode(b);
  if (!c) return Ordering::Same;
  return fromCollation(
      ucol_strcoll(c.get(), ua.getBuffer(), ua.length(), ub.getBuffer(), ub.length()));
}

// The code points that compare() compares, after the options' folding.
std::u32string comparisonKey(std::string_view text, unsigned options) {
  // Diacritic folding decomposes to NFD and then drops non-spacing marks. Example: "é" becomes "e"
  // plus U+0301, and the mark is removed, leaving "e".
  icu::UnicodeString s = toUnicode(text);
  UErrorCode status = U_ZERO_ERROR;
  if (options & kDiacriticInsensitiveSearch) {
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) s = nfd->normalize(s, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < s.length();) {
      UChar32 c = s.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
      i += U16_LENGTH(c);
    }
    s = stripped;
  }
  // Case folding runs after accent stripping, so "É" folds to "e" when both options are set.
  if (options & kCaseInsensitiveSearch) s.foldCase();
  // Without kLiteralSearch both strings end in NFD, so a precomposed and a decomposed accent give
  // the same key. With it, code points are compared exactly as written.
  if (!(options & kLiteralSearch)) {
    status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) s = nfd->normalize(s, status);
  }
  std::u32string out;
  // Steps by code point, taking one or two UTF-16 units per step, so a surrogate pair becomes a
  // single char32_t.
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Turns a signed difference, such as the result of std::u32string::compare, into an Ordering.
Ordering orderOf(int d) {
  return d < 0 ? Ordering::Ascending : (d > 0 ? Ordering::Descending : Ordering::Same);
}

// Search with collation-based matching; offsets are relative to `text`.
// Searches by collator and needle, kept per thread: callers look for the
// same few phrases in many texts, and opening a search (its collator and
// the needle's pattern) costs several times running it.
class SearchCache {
 public:
  // One cache per thread, so the UStringSearch objects, which carry their own position state, are
  // never used by two threads at once.
  static SearchCache& current() {
    thread_local SearchCache cache;
    return cache;
  }

  // The search for `needle` set on `text` (which it reads until the next
  // call); null when none could be made.
  UStringSearch* open(const std::string& locale, UColAttributeValue strength, bool caseLevel,
                      std::u16string_view needle, std::u16string_view text, UErrorCode* status) {
    // The UStringSearch keeps a pointer to these units, not a copy. The caller's buffer has to
    // outlive every use of the returned search.
    const auto* t = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // The key includes strength and caseLevel as well as the locale and needle, because the cached
    // search is tied to a collator configured that way.
    Key key{locale, strength, caseLevel, std::u16string(needle)};
    if (auto it = searches_.find(key); it != searches_.end()) {
      // On a hit, only the text is swapped. usearch_setText also resets the search position, so
      // usearch_first or usearch_last starts afresh.
      usearch_setText(it->second.search.get(), t, length, status);
      return U_SUCCESS(*status) ? it->second.search.get() : nullptr;
    }
    Entry entry;
    entry.collator = openCollator(locale, strength, caseLevel, false);
    if (!entry.collator) return nullptr;
    entry.search.reset(usearch_openFromCollator(reinterpret_cast<const UChar*>(needle.data()),
                                                static_cast<int32_t>(needle.size()), t, length,
                                                entry.collator.get(), nullptr, status));
    if (U_FAILURE(*status) || !entry.search) return nullptr;
    // When 64 entries are reached the whole map is dropped rather than evicting one entry.
    // Pointers handed out earlier become invalid at that point.
    if (searches_.size() >= kCapacity) searches_.clear();
    return searches_.emplace(std::move(key), std::move(entry)).first->second.search.get();
  }

 private:
  // The upper bound on cached searches per thread before the map is cleared.
  static constexpr std::size_t kCapacity = 64;
  struct SearchCloser {
    void operator()(UStringSearch* s) const { usearch_close(s); }
  };
  using Key = std::tuple<std::string, UColAttributeValue, bool, std::u16string>;
  struct Entry {
    // Declared after the collator it uses, so closed before it.
    CollatorPtr collator;
    std::unique_ptr<UStringSearch, SearchCloser> search;
  };
  // An ordered map, because std::tuple keys have operator< but no std::hash.
  std::map<Key, Entry> searches_;
};

Range collatedSearch(std::u16string_view text, std::u16string_view needle, unsigned options,
                     const std::string& locale) {
  // The options pick the collation strength. Case and diacritic insensitive gives primary (base
  // letters only). Case insensitive alone gives secondary (accents still count). Diacritic
  // insensitive alone gives primary plus a case level, so case still counts and accents do not.
  bool ci = options & kCaseInsensitiveSearch;
  bool di = options & kDiacriticInsensitiveSearch;
  UColAttributeValue strength = UCOL_TERTIARY;
  bool caseLevel = false;
  if (ci && di) {
    strength = UCOL_PRIMARY;
  } else if (ci) {
    strength = UCOL_SECONDARY;
  } else if (di) {
    strength = UCOL_PRIMARY;
    caseLevel = true;
  }
  // Empty text is rejected before the cache is touched, so no search is ever set on zero units.
  if (text.empty()) return Range::notFound();
  UErrorCode status = U_ZERO_ERROR;
  UStringSearch* search =
      SearchCache::current().open(locale, strength, caseLevel, needle, text, &status);
  if (!search || U_FAILURE(status)) return Range::notFound();
  bool backwards = options & kBackwardsSearch;
  bool anchored = options & kAnchoredSearch;
  Range found = Range::notFound();
  // The direction sets where the first candidate comes from: the first match for a forward search,
  // the last for a backwards one.
  int32_t at = backwards ? usearch_last(search, &status) : usearch_first(search, &status);
  while (U_SUCCESS(status) && at != USEARCH_DONE) {
    Range r{static_cast<std::size_t>(at),
            static_cast<std::size_t>(usearch_getMatchedLength(search))};
    if (!anchored) {
      found = r;
      break;
    }
    // Anchored forward: only a match starting at offset 0 counts. Since later matches start
    // further along, a first match that misses ends the search.
    if (!backwards && r.location == 0) {
      found = r;
      break;
    }
    // Anchored backwards: the match has to end exactly at the slice's end. Earlier matches are
    // tried through usearch_previous until one fits or none are left.
    if (backwards && r.end() == text.size()) {
      found = r;
      break;
    }
    // Forward matches only move away from the start; backward ones may
    // still find one ending at the end.
    if (!backwards) break;
    at = usearch_previous(search, &status);
  }
  return found;
}

// Exact UTF-16 comparison used when no folding and no locale are asked for.
Range literalSearch(std::u16string_view text, std::u16string_view needle, unsigned options) {
  bool backwards = options & kBackwardsSearch;
  if (options & kAnchoredSearch) {
    if (needle.size() > text.size()) return Range::notFound();
    // Anchored backwards checks only the last needle.size() units. Example: text "abcab", needle
    // "ab" checks offset 3 and returns {3, 2}.
    std::size_t at = backwards ? text.size() - needle.size() : 0;
    if (text.substr(at, needle.size()) == needle) return {at, needle.size()};
    return Range::notFound();
  }
  // rfind gives the last occurrence and find the first, both as offsets into the slice.
  std::size_t at = backwards ? text.rfind(needle) : text.find(needle);
  if (at == std::u16string_view::npos) return Range::notFound();
  return {at, needle.size()};
}

Range searchUnits(std::u16string_view text, std::u16string_view needle, unsigned options,
                  std::optional<Range> searchRange, const std::string* locale) {
  // The default search range is the whole text. Offsets found inside the slice are shifted back by
  // r.location before returning.
  Range r = searchRange.value_or(Range{0, text.size()});
  // An empty needle, or a range that does not fit the text, finds nothing instead of matching at
  // the start.
  if (needle.empty() || !rangeInside(r, text.size())) return Range::notFound();
  std::u16string_view slice = text.substr(r.location, r.length);
  Range found;
  // Any locale, even root, or either folding option sends the search through collation. Only a
  // plain search with no locale uses exact comparison.
  if (locale || (options & (kCaseInsensitiveSearch | kDiacriticInsensitiveSearch))) {
    found = collatedSearch(slice, needle, options, locale ? *locale : std::string());
  } else {
    found = literalSearch(slice, needle, options);
  }
  if (!found.found()) return found;
  // Example: range {10, 20}, match at slice offset 3 of length 2, result {13, 2}.
  return {found.location + r.location, found.length};
}

}  // namespace

// --- UTF-16 views ----------------------------------------------------------

std::u16string toUTF16(std::string_view utf8) { return std::u16string(view(toUnicode(utf8))); }

// Wraps the units in an icu::UnicodeString so ICU performs the UTF-8 encoding.
std::string toUTF8(std::u16string_view utf16) {
  icu::UnicodeString s(reinterpret_cast<const UChar*>(utf16.data()),
                       static_cast<int32_t>(utf16.size()));
  return fromUnicode(s);
}

// Returns false at the first malformed sequence. Empty text is valid.
bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
    // A code point above U+FFFF takes a surrogate pair, so it counts 2. Example: "a" followed by
    // one such code point has length 3. Malformed bytes arrive as U+FFFD and count 1.
    n += c > 0xFFFF ? 2 : 1;
    return true;
  });
  return n;
}

// The range is in UTF-16 units, so the whole text is converted first and the range is checked
// against that length, not against the byte count.
std::optional<std::string> substring(std::string_view text, Range range) {
  std::u16string u = toUTF16(text);
  if (!rangeInside(range, u.size())) return std::nullopt;
  return toUTF8(std::u16string_view(u).substr(range.location, range.length));
}

std::optional<std::string> substringFrom(std::string_view text, std::size_t index) {
  std::u16string u = toUTF16(text);
  // index == length is allowed and yields an empty string; only a larger index is rejected.
  if (index > u.size()) return std::nullopt;
  return toUTF8(std::u16string_view(u).substr(index));
}

std::optional<std::string> substringTo(std::string_view text, std::size_t index) {
  std::u16string u = toUTF16(text);
  if (index > u.size()) return std::nullopt;
  return toUTF8(std::u16string_view(u).substr(0, index));
}

// Walks the UTF-8 directly and stops once the unit is found, without building the whole UTF-16
// string. An index inside a surrogate pair returns the lead or trail half.
std::optional<char16_t> characterAt(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  std::optional<char16_t> out;
  forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
    if (c > 0xFFFF) {
      if (index == pos) out = U16_LEAD(c);
      if (index == pos + 1) out = U16_TRAIL(c);
      pos += 2;
    } else {
      if (index == pos) out = static_cast<char16_t>(c);
      pos += 1;
    }
    // Continue only while nothing has been found and the index is still ahead. An index past the
    // end leaves out empty.
    return !out && pos <= index;
  });
  return out;
}

// Returns the grapheme cluster that contains the index, using the root locale's character break
// rules. Example: "e" followed by a combining accent at index 1 gives {0, 2}.
Range composedCharacterRange(std::string_view text, std::size_t index) {
  icu::UnicodeString s = toUnicode(text);
  // An index at or past the end has no cluster. If the iterator cannot be created, the single unit
  // {index, 1} is returned instead.
  if (index >= static_cast<std::size_t>(s.length())) return Range::notFound();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {index, 1};
  it->setText(s);
  auto i = static_cast<int32_t>(index);
  // following() then previous() also handles an index inside a surrogate
  // pair, which preceding() would move back past.
  int32_t end = it->following(i);
  int32_t start = it->previous();
  if (start == icu::BreakIterator::DONE || end == icu::BreakIterator::DONE) return {index, 1};
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

// --- Comparison and search -------------------------------------------------

Ordering compare(std::string_view a, std::string_view b, unsigned options) {
  std::u32string ka = comparisonKey(a, options), kb = comparisonKey(b, options);
  // Without kNumericSearch the folded code-point sequences are compared lexicographically.
  if (!(options & kNumericSearch)) return orderOf(ka.compare(kb));
  std::size_t i = 0, j = 0;
  while (i < ka.size() && j < kb.size()) {
    // Numeric mode treats each ASCII digit run as one number. Example: "a2" against "a10" compares
    // runs of length 1 and 2, so the result is Ascending.
    if (isAsciiDigit(ka[i]) && isAsciiDigit(kb[j])) {
      // Compare digit runs by value: skip leading zeros, then longer wins,
      // then digit by digit.
      std::size_t ie = i, je = j;
      while (ie < ka.size() && isAsciiDigit(ka[ie])) ++ie;
      while (je < kb.size() && isAsciiDigit(kb[je])) ++je;
      // The zero-skipping loops keep at least one digit, so "000" counts as "0" and "007" equals
      // "7"; such strings then compare as Same.
      std::size_t is = i, js = j;
      while (is + 1 < ie && ka[is] == '0') ++is;
      while (js + 1 < je && kb[js] == '0') ++js;
      if (ie - is != je - js) return orderOf(ie - is < je - js ? -1 : 1);
      int d = ka.compare(is, ie - is, kb, js, je - js);
      if (d != 0) return orderOf(d);
      i = ie;
      j = je;
      continue;
    }
    if (ka[i] != kb[j]) return orderOf(ka[i] < kb[j] ? -1 : 1);
    ++i;
    ++j;
  }
  // When every run and character matched, the string with units left over sorts after the other.
  if (i < ka.size()) return Ordering::Descending;
  if (j < kb.size()) return Ordering::Ascending;
  return Ordering::Same;
}

// Uses the same case folding and NFD normalization as compare, so "Straße" and "STRASSE" are equal
// under full case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return compare(a, b, kCaseInsensitiveSearch) == Ordering::Same;
}

// Tertiary strength: accents and case both affect the order, in the given or device locale.
Ordering localizedCompare(std::string_view a, std::string_view b, std::string_view locale) {
  return collate(a, b, localeOrDevice(locale), UCOL_TERTIARY, false);
}

Ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                         std::string_view locale) {
  // Secondary strength: accents still affect the order and case does not.
  return collate(a, b, localeOrDevice(locale), UCOL_SECONDARY, false);
}

// Numeric collation orders digit runs by value, so "file2" sorts before "file10".
Ordering localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
  return collate(a, b, localeOrDevice(locale), UCOL_TERTIARY, true);
}

// With no locale, searchUnits uses exact comparison unless a folding option asks for collation,
// which then uses the root collator.
Range rangeOf(std::string_view text, std::string_view needle, unsigned options,
              std::optional<Range> searchRange) {
  std::u16string t = toUTF16(text), n = toUTF16(needle);
  return searchUnits(t, n, options, searchRange, nullptr);
}

Range localizedRangeOf(std::string_view text, std::string_view needle, unsigned options,
                       std::string_view locale) {
  std::u16string t = toUTF16(text), n = toUTF16(needle);
  // Passing a locale always routes the search through collation, even without folding options, and
  // the search always covers the whole text.
  std::string id = localeOrDevice(locale);
  return searchUnits(t, n, options, std::nullopt, &id);
}

bool contains(std::string_view text, std::string_view needle, unsigned options) {
  return rangeOf(text, needle, options).found();
}

// Compares bytes. An empty prefix or suffix returns false even though every string starts with it.
bool hasPrefix(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

// --- Character sets and trimming --------------------------------------------

namespace {

// Line feed through carriage return, U+0085, and the Unicode line and paragraph separators.
bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab plus every space-separator code point; line breaks are excluded, so whitespace() leaves them
// in place.
bool isBlank(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// U_GET_GC_MASK returns a one-bit mask for the code point's general category, so several
// categories can be tested at once with an OR-ed mask.
bool inCategories(char32_t c, uint32_t mask) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

}  // namespace

CharacterSet CharacterSet::whitespace() { return CharacterSet(isBlank); }

CharacterSet CharacterSet::whitespaceAndNewline() {
  return CharacterSet([](char32_t c) { return isBlank(c) || isNewline(c); });
}

CharacterSet CharacterSet::newline() { return CharacterSet(isNewline); }

CharacterSet CharacterSet::decimalDigits() {
  return CharacterSet([](char32_t c) { return inCategories(c, U_GC_ND_MASK); });
}

CharacterSet CharacterSet::letters() {
  // Marks are included, so a combining accent after a letter counts as part of the letter set.
  return CharacterSet([](char32_t c) { return inCategories(c, U_GC_L_MASK | U_GC_M_MASK); });
}

CharacterSet CharacterSet::alphanumerics() {
  return CharacterSet(
      [](char32_t c) { return inCategories(c, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK); });
}

CharacterSet CharacterSet::punctuation() {
  return CharacterSet([](char32_t c) { return inCategories(c, U_GC_P_MASK); });
}

// The code points are sorted once, so every contains call is a binary search. Duplicates in the
// input do no harm.
CharacterSet CharacterSet::fromString(std::string_view characters) {
  std::u32string set;
  forEachCodePoint(characters, [&](char32_t c, std::size_t, std::size_t) {
    set.push_back(c);
    return true;
  });
  std::sort(set.begin(), set.end());
  return CharacterSet(
      [set = std::move(set)](char32_t c) { return std::binary_search(set.begin(), set.end(), c); });
}

// Captures a copy of this set's predicate, so the inverted set keeps working after the original is
// gone.
CharacterSet CharacterSet::inverted() const {
  return CharacterSet([inner = contains_](char32_t c) { return !inner(c); });
}

// first becomes the byte offset of the first code point outside the set and last the end of the
// last one. Both fall on code point boundaries, so the substring never splits a sequence.
std::string trim(std::string_view text, const CharacterSet& set) {
  std::size_t first = text.size(), last = 0;
  forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t end) {
    if (!set.contains(c)) {
      first = std::min(first, start);
      last = end;
    }
    return true;
  });
  // When every code point is in the set, or the text is empty, first stays at size and last at 0,
  // so the result is empty.
  if (first >= last) return {};
  return std::string(text.substr(first, last - first));
}

std::string trimWhitespace(std::string_view text) { return trim(text, CharacterSet::whitespace()); }

std::string trimWhitespaceAndNewlines(std::string_view text) {
  return trim(text, CharacterSet::whitespaceAndNewline());
}

// Uses std::isspace one byte at a time, so only single-byte whitespace is removed.
std::string trimASCIIWhitespace(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Changes only the bytes std::tolower maps; in the default C locale, bytes of multi-byte UTF-8
// sequences pass through unchanged.
std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Different byte lengths return false immediately, then bytes are compared after tolower.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// --- Case mapping ----------------------------------------------------------

namespace {

// An empty locale uses root case rules; otherwise ICU parses the identifier, so language-specific
// rules apply.
icu::Locale caseLocale(std::string_view locale) {
  if (locale.empty()) return icu::Locale::getRoot();
  return icu::Locale(std::string(locale).c_str());
}

}  // namespace

std::string uppercase(std::string_view text, std::string_view locale) {
  return fromUnicode(toUnicode(text).toUpper(caseLocale(locale)));
}

std::string lowercase(std::string_view text, std::string_view locale) {
  return fromUnicode(toUnicode(text).toLower(caseLocale(locale)));
}

// A null break iterator makes ICU use its default word boundaries, so the first letter of each
// word is titlecased and the rest lowercased.
std::string capitalized(std::string_view text, std::string_view locale) {
  return fromUnicode(toUnicode(text).toTitle(nullptr, caseLocale(locale)));
}

// --- Splitting, joining, replacing -----------------------------------------

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  // An empty separator returns the whole text as one part instead of looping forever.
  if (separator.empty()) {
    out.emplace_back(text);
    return out;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    // Adjacent separators produce empty parts. Example: "a,,b" split on "," gives "a", "", "b".
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // The text after the last separator is always appended, so the result has one more element than
  // there are separators. Empty text gives one empty part.
  out.emplace_back(text.substr(start));
  return out;
}

std::vector<std::string> split(std::string_view text, const CharacterSet& separators) {
  std::vector<std::string> out;
  std::size_t partStart = 0;
  // Each separator code point ends a part at its start byte offset, and the next part begins after
  // its last byte.
  forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t end) {
    if (separators.contains(c)) {
      out.emplace_back(text.substr(partStart, start - partStart));
      partStart = end;
    }
    return true;
  });
  out.emplace_back(text.substr(partStart));
  return out;
}

// The separator goes only between elements, so one element gives it back unchanged and none gives
// "".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view target, std::string_view replacement,
                       unsigned options) {
  // An empty target would match everywhere, so the text is returned unchanged.
  if (target.empty()) return std::string(text);
  // Without folding, the replacement is done directly on UTF-8 bytes, with no conversion.
  if (!(options & (kCaseInsensitiveSearch | kDiacriticInsensitiveSearch))) {
    std::string out;
    std::size_t start = 0;
    while (true) {
      std::size_t at = text.find(target, start);
      if (at == std::string_view::npos) break;
      out.append(text.substr(start, at - start)).append(replacement);
      start = at + target.size();
    }
    out.append(text.substr(start));
    return out;
  }
  std::u16string t = toUTF16(text), n = toUTF16(target), r = toUTF16(replacement);
  // Backwards and anchored bits are cleared so each search finds the next match forward from
  // start, which the loop depends on.
  unsigned forward = options & ~static_cast<unsigned>(kBackwardsSearch | kAnchoredSearch);
  std::u16string out;
  std::size_t start = 0;
  while (start < t.size()) {
    Range found = searchUnits(t, n, forward, Range{start, t.size() - start}, nullptr);
    // A zero-length match would never move start forward, so it ends the loop.
    if (!found.found() || found.length == 0) break;
    out.append(t, start, found.location - start).append(r);
    start = found.end();
  }
  // Copies the tail after the last match; min keeps the position valid if start ever passes the
  // end.
  out.append(t, std::min(start, t.size()));
  return toUTF8(out);
}

// The range is in UTF-16 units. A range that does not fit returns nullopt and the text is left as
// it was.
std::optional<std::string> replaceRange(std::string_view text, Range range,
                                        std::string_view replacement) {
  std::u16string t = toUTF16(text);
  if (!rangeInside(range, t.size())) return std::nullopt;
  t.replace(range.location, range.length, toUTF16(replacement));
  return toUTF8(t);
}

// --- Percent escapes -------------------------------------------------------

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII letters, digits and the listed punctuation. Any byte of 0x80 or above is never in this
// set.
bool isLegalURLByte(unsigned char c) {
  if (isAsciiAlnum(c)) return true;
  return std::string_view("-._~!$&'()*+,/:;=?@#[]").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Writes the byte as % and two uppercase hex digits, high nibble first. Example: a space becomes
// "%20".
void appendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexUpper[c >> 4]);
  out.push_back(kHexUpper[c & 15]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentEscaped(std::string_view text, std::string_view charactersToLeave,
                           std::string_view charactersToEscape) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Every non-ASCII byte is escaped, one byte at a time, so a two-byte UTF-8 character becomes
    // two escapes. The leave and escape lists affect only ASCII bytes.
    bool ascii = c < 0x80;
    bool escape = !isLegalURLByte(c);
    // charactersToLeave can only stop an escape that would otherwise happen, and
    // charactersToEscape can only force one. Example: with "/" to escape, "a/b" becomes "a%2Fb".
    if (ascii && escape && charactersToLeave.find(ch) != std::string_view::npos) escape = false;
    if (ascii && !escape && charactersToEscape.find(ch) != std::string_view::npos) escape = true;
    if (escape) {
      appendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Only ASCII letters, digits and "-._~" pass through. Every other byte is escaped.
std::string percentEscapedStrict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(ch);
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::optional<std::string> percentUnescaped(std::string_view text,
                                            std::string_view charactersToLeaveEscaped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters; one near the end, or followed by non-hex digits, makes the
    // whole result nullopt.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char decoded = static_cast<char>(hi * 16 + lo);
    // A decoded ASCII byte listed in charactersToLeaveEscaped is kept as its original three
    // characters, including the case of its hex digits.
    if (static_cast<unsigned char>(decoded) < 0x80 &&
        charactersToLeaveEscaped.find(decoded) != std::string_view::npos) {
      out.append(text.substr(i, 3));
    } else {
      out.push_back(decoded);
    }
    i += 2;
  }
  // The decoded bytes must form valid UTF-8; otherwise the result is nullopt.
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

// --- Base64 and hex --------------------------------------------------------

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each 3 bytes become 4 characters, from 6-bit groups read high to low. Example: "Ma" is 0x4D6100,
// giving T, W, E and one '=', so "TWE=".
std::string base64EncodeBytes(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back(kBase64[v & 63]);
  }
  // A remainder of 1 byte gives 2 characters plus "=="; 2 bytes give 3 characters plus "=".
  if (n - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string hexEncodeBytes(const unsigned char* p, std::size_t n, bool upper) {
  const char* digits = upper ? kHexUpper : kHexLower;
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

}  // namespace

std::string base64Encode(const Data& data) { return base64EncodeBytes(data.data(), data.size()); }

std::string base64Encode(std::string_view bytes) {
  return base64EncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Without ignoreUnknownCharacters, any character outside the alphabet and '=' (whitespace
// included) rejects the input; with it, such characters are skipped before decoding.
std::optional<Data> base64Decode(std::string_view text, bool ignoreUnknownCharacters) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (base64Value(c) >= 0 || c == '=') {
      clean.push_back(c);
    } else if (!ignoreUnknownCharacters) {
      return std::nullopt;
    }
  }
  // After filtering, the text must be whole 4-character groups. Empty input passes and decodes to
  // empty Data.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < clean.size() && clean[clean.size() - 1 - padding] == '=') ++padding;
  // More than two trailing '=' cannot come from any byte count.
  if (padding > 2) return std::nullopt;
  Data out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    uint32_t v = 0;
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = clean[i + k];
      // '=' is accepted only in the last group and only in its third or fourth slot.
      if (c == '=') {
        // Padding only at the very end.
        if (i + 4 != clean.size() || k < 2) return std::nullopt;
        ++pads;
        v <<= 6;
        continue;
      }
      // A data character after a '=' in the same group is rejected.
      if (pads) return std::nullopt;
      v = (v << 6) | static_cast<uint32_t>(base64Value(c));
    }
    // A group with n padding characters carries 3 - n bytes. Example: "TWE=" has one pad and
    // yields 0x4D and 0x61.
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pads < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (pads < 1) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::string hexEncode(const Data& data, bool upper) {
  return hexEncodeBytes(data.data(), data.size(), upper);
}

std::string hexEncode(std::string_view bytes, bool upper) {
  return hexEncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), upper);
}

// Odd lengths are rejected. Both uppercase and lowercase digits are accepted, and the first of
// each pair is the high nibble. Example: "4d" becomes 0x4D.
std::optional<Data> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Data out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace base
