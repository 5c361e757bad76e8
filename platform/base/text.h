#pragma once

// Text operations over UTF-8 strings. Where the system counts characters
// (lengths, ranges, indexes) it counts UTF-16 code units, so a character
// outside the basic plane (an emoji, say) counts two. All functions are pure
// and safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"

namespace base {

// The platform's "not found" index: the largest signed 32-bit integer.
inline constexpr std::size_t kNotFound = 0x7fffffff;

// A range of UTF-16 code units.
struct Range {
  std::size_t location = 0;
  std::size_t length = 0;

  std::size_t end() const { return location + length; }
  bool found() const { return location != kNotFound; }
  bool contains(std::size_t index) const { return index >= location && index < end(); }
  bool operator==(const Range&) const = default;
  static Range notFound() { return {kNotFound, 0}; }
};

// --- UTF-16 views ----------------------------------------------------------

// Conversions. Malformed UTF-8 and unpaired surrogates become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);
bool isValidUTF8(std::string_view text);

// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The text of a UTF-16 range; nullopt when the range does not lie inside the
// text. A boundary that splits a surrogate pair leaves U+FFFD for the half.
std::optional<std::string> substring(std::string_view text, Range range);
std::optional<std::string> substringFrom(std::string_view text, std::size_t index);
std::optional<std::string> substringTo(std::string_view text, std::size_t index);

// The UTF-16 code unit at an index, or nullopt past the end.
std::optional<char16_t> characterAt(std::string_view text, std::size_t index);

// The range of the whole composed character (surrogate pair, base letter with
// its combining marks, emoji sequence) that contains the index.
Range composedCharacterRange(std::string_view text, std::size_t index);

// --- Comparison and search -------------------------------------------------

// Option bits, with the platform's values.
enum SearchOptions : unsigned {
  kCaseInsensitiveSearch = 1,
  kLiteralSearch = 2,
  kBackwardsSearch = 4,
  kAnchoredSearch = 8,
  kNumericSearch = 64,
  kDiacriticInsensitiveSearch = 128,
};

enum class Ordering { Ascending = -1, Same = 0, Descending = 1 };

// Compares by Unicode code point after the options' folding; with
// kNumericSearch runs of digits compare by their value ("a9" < "a10").
Ordering compare(std::string_view a, std::string_view b, unsigned options = 0);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Comparison by the collation rules of a locale ("" means the device's
// locale); the case-insensitive form ignores case, the standard form also
// orders digit runs by value as a file browser would.
Ordering localizedCompare(std::string_view a, std::string_view b, std::string_view locale = "");
Ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                         std::string_view locale = "");
Ordering localizedStandardCompare(std::string_view a, std::string_view b,
                                  std::string_view locale = "");

// First (or, with kBackwardsSearch, last) occurrence of the needle within the
// search range (the whole text when omitted), as a UTF-16 range; notFound()
// when absent, when the needle is empty or when the search range does not lie
// inside the text. kAnchoredSearch only accepts a match at the start (end when
// backwards) of the search range. Case- and diacritic-insensitive search
// compares as the root collation does at that strength.
Range rangeOf(std::string_view text, std::string_view needle, unsigned options = 0,
              std::optional<Range> searchRange = std::nullopt);
// The same, comparing by the collation of a locale ("" = the device's).
Range localizedRangeOf(std::string_view text, std::string_view needle, unsigned options = 0,
                       std::string_view locale = "");
bool contains(std::string_view text, std::string_view needle, unsigned options = 0);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// --- Character sets and trimming --------------------------------------------

// A set of Unicode code points, tested by predicate.
class CharacterSet {
 public:
  explicit CharacterSet(std::function<bool(char32_t)> contains) : contains_(std::move(contains)) {}

  // Spaces and tabs (general category Zs, and U+0009).
  static CharacterSet whitespace();
  // Whitespace plus line and paragraph separators and U+000A..U+000D, U+0085.
  static CharacterSet whitespaceAndNewline();
  static CharacterSet newline();
  static CharacterSet decimalDigits();
  static CharacterSet letters();
  static CharacterSet alphanumerics();
  static CharacterSet punctuation();
  // Exactly the characters of a string.
  static CharacterSet fromString(std::string_view characters);

  bool contains(char32_t c) const { return contains_(c); }
  CharacterSet inverted() const;

 private:
  std::function<bool(char32_t)> contains_;
};

// Removes the set's characters from both ends.
std::string trim(std::string_view text, const CharacterSet& set);
std::string trimWhitespace(std::string_view text);
std::string trimWhitespaceAndNewlines(std::string_view text);
// ASCII-only forms for protocol text (header names, tokens, tags): no locale,
// no Unicode rules. Whitespace is space, tab, CR, LF, FF and VT.
std::string trimASCIIWhitespace(std::string_view text);
std::string asciiLowercase(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// --- Case mapping ----------------------------------------------------------

// Full Unicode case mapping ("ß" upper-cases to "SS"); locale "" means the
// root rules, independent of the device.
std::string uppercase(std::string_view text, std::string_view locale = "");
std::string lowercase(std::string_view text, std::string_view locale = "");
// First letter of each word upper case, the rest lower case.
std::string capitalized(std::string_view text, std::string_view locale = "");

// --- Splitting, joining, replacing -----------------------------------------

// Components between occurrences of the separator, empty components kept; an empty
// separator or text without it gives the text as the only component.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Components between characters of the set, empty components kept.
std::vector<std::string> split(std::string_view text, const CharacterSet& separators);
std::string join(const std::vector<std::string>& components, std::string_view separator);

// Every non-overlapping occurrence of the target replaced, left to right. An
// empty target leaves the text unchanged. Options as for rangeOf.
std::string replaceAll(std::string_view text, std::string_view target, std::string_view replacement,
                       unsigned options = 0);
// The text with a UTF-16 range replaced; nullopt when the range is outside.
std::optional<std::string> replaceRange(std::string_view text, Range range,
                                        std::string_view replacement);

// --- Percent escapes -------------------------------------------------------

// The platform's legacy URL escaping (UTF-8): escapes every byte that may not
// stand anywhere in a URL (controls, the blank, '"', '%', '<', '>', '\\', '^',
// '`', '{', '|', '}', DEL and every non-ASCII byte) and leaves letters,
// digits, "-._~", the reserved characters "!$&'()*+,/:;=?@" and the
// delimiters '#', '[' and ']' unchanged. charactersToLeave are kept even if
// illegal; charactersToEscape are escaped even if legal (ASCII only).
std::string percentEscaped(std::string_view text, std::string_view charactersToLeave = "",
                           std::string_view charactersToEscape = "");

// Strict form encoding (UTF-8): every byte except ASCII letters, digits and
// "-._~" becomes %XX; a blank becomes "%20".
std::string percentEscapedStrict(std::string_view text);

// Replaces every %XX by its byte and reads the result as UTF-8; nullopt when
// a '%' is not followed by two hex digits or the bytes are not valid UTF-8.
// charactersToLeaveEscaped names characters whose escapes stay as they are.
std::optional<std::string> percentUnescaped(std::string_view text,
                                            std::string_view charactersToLeaveEscaped = "");

// --- Base64 and hex --------------------------------------------------------

// Standard alphabet with '=' padding, no line breaks.
std::string base64Encode(const Data& data);
std::string base64Encode(std::string_view bytes);
// Strict unless ignoreUnknownCharacters: any byte outside the alphabet, bad
// padding or a truncated final group fails with nullopt. With the flag, bytes
// outside the alphabet (line breaks, blanks) are skipped first.
std::optional<Data> base64Decode(std::string_view text, bool ignoreUnknownCharacters = false);

std::string hexEncode(const Data& data, bool uppercase = false);
std::string hexEncode(std::string_view bytes, bool uppercase = false);
// Pairs of hex digits, either case; nullopt on an odd length or another byte.
std::optional<Data> hexDecode(std::string_view text);

}  // namespace base
