/*
 * Converts text between plain, HTML and URL-safe forms, working in UTF-16 units so that positions
 * and lengths match the header's counting. Escaping walks the units once and looks each one up by
 * binary search in a table sorted by code unit. Unescaping first removes tags and then resolves
 * character references from right to left through the anonymous-namespace helpers. Word cutting
 * measures each word in UTF-16 units, and percent escaping applies extra replacements on top of
 * the base escaping. Every function is stateless.
 */
#include "foundation/util/string_html.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/text.h"

namespace {

// Each byte becomes one unit. It is used only on the ASCII entity texts and on the generated
// numeric references.
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Removes the leftmost "<[^>]+>" until none is left. No match can start
// before the last removal (any '<' there is followed directly by '>'), so
// the search resumes where the removed tag began.
void stripTags(std::u16string& s) {
  // Example: "a<b>c<>d" loses "<b>" to give "ac<>d"; the "<>" is then stepped over and the result
  // stays "ac<>d". For "<<b>", the leftmost '<' through the first '>' goes, so all four units are
  // removed.
  std::size_t from = 0;
  while (true) {
    std::size_t open = s.find(u'<', from);
    if (open == std::u16string::npos) return;
    std::size_t close = s.find(u'>', open + 1);
    // A '<' with no '>' after it ends the work, because no later '<' can find a closing '>'
    // either.
    if (close == std::u16string::npos) return;
    if (close == open + 1) {  // "<>" is no tag
      from = open + 1;
      continue;
    }
    s.erase(open, close - open + 1);
    from = open;
  }
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads the whole of `digits` as a number in the base; nothing when any unit
// is left over. Large values saturate, which keeps them out of range.
std::optional<std::int64_t> readNumber(std::u16string_view digits, bool hex) {
  bool negative = false;
  // A sign is accepted only in decimal, so "&#x-1;" fails on the '-'.
  if (!hex && !digits.empty() && (digits[0] == u'-' || digits[0] == u'+')) {
    negative = digits[0] == u'-';
    digits.remove_prefix(1);
  }
  // Nothing is left to read in "&#;", "&#x;" or "&#-;", so these give nothing.
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : digits) {
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (hex && isHexDigit(c)) {
      // OR-ing with 0x20 folds 'A'–'F' onto 'a'–'f'. For example, 'C' becomes 'c', which gives 12.
      d = (c | 0x20) - u'a' + 10;
    } else {
      return std::nullopt;
    }
    // Once the value passes the cap it stays there, so a long run of digits cannot overflow and is
    // still rejected by the range check.
    value = std::min<std::int64_t>(value * (hex ? 16 : 10) + d, INT64_C(1) << 40);
  }
  return negative ? -value : value;
}

// The caller guarantees at least four units, so index 2 exists. "&#65;" reads "65" from offset 2
// with length 5-1-2=2 and gives 'A'; "&#x41;" reads "41" as hex from offset 3 and also gives 65.
std::optional<char16_t> unitForReference(std::u16string_view candidate) {
  // candidate runs from '&' through ';'.
  if (candidate[1] == u'#') {
    bool hex = candidate[2] == u'x' || candidate[2] == u'X';
    std::size_t start = hex ? 3 : 2;
    auto value = readNumber(candidate.substr(start, candidate.size() - 1 - start), hex);
    // Zero, negative numbers and anything above 0xFFFE give nothing, which leaves the reference in
    // the text unchanged.
    if (!value || *value < 1 || *value > 0xFFFE) return std::nullopt;
    return static_cast<char16_t>(*value);
  }
  // Named references are compared exactly, including case, against every entry of the full table,
  // in table order.
  const HTMLEscapeMap* table = htmlEscapeTableFull();
  std::size_t count = htmlEscapeTableFullSize() / sizeof(HTMLEscapeMap);
  for (std::size_t i = 0; i < count; ++i) {
    if (ascii16(table[i].escapeSequence) == candidate) return table[i].unit;
  }
  return std::nullopt;
}

}  // namespace

std::string stringByEscapingHTMLUsingTable(std::string_view text, const HTMLEscapeMap* table,
                                           std::size_t size, bool escapingUnicode) {
  // Empty input is returned at once, without any UTF-16 round trip.
  if (text.empty()) return std::string(text);
  // The size arrives in bytes, so it is turned into an entry count. A null table gives an empty
  // range, and then only the escapingUnicode rule can change anything.
  const HTMLEscapeMap* end = table + (table ? size / sizeof(HTMLEscapeMap) : 0);
  std::u16string units = base::toUTF16(text);
  std::u16string out;
  out.reserve(units.size());
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // Binary search needs the table to be sorted by unit, as its declaration states.
    const HTMLEscapeMap* hit = std::lower_bound(
        table, end, u, [](const HTMLEscapeMap& e, char16_t v) { return e.unit < v; });
    std::u16string replacement;
    if (hit != end && hit->unit == u) {
      replacement = ascii16(hit->escapeSequence);
    } else if (escapingUnicode && u >= 128) {
      // The work is per unit, so 'é' becomes "&#233;" and a character outside the BMP becomes two
      // references, one for each surrogate.
      replacement = ascii16("&#" + std::to_string(static_cast<unsigned>(u)) + ";");
    } else {
      continue;
    }
    // The untouched run since the last replacement is copied in one append, instead of one unit at
    // a time.
    out.append(units, runStart, i - runStart);
    out += replacement;
    runStart = i + 1;
  }
  // Copies the tail after the last replacement; if nothing was replaced, this is the whole text.
  out.append(units, runStart, std::u16string::npos);
  return base::toUTF8(out);
}

std::string stringByEscapingForHTML(std::string_view text) {
  return stringByEscapingHTMLUsingTable(text, htmlEscapeTableShort(), htmlEscapeTableShortSize(),
                                        false);
}

std::string stringByEscapingForAsciiHTML(std::string_view text) {
  return stringByEscapingHTMLUsingTable(text, htmlEscapeTableFull(), htmlEscapeTableFullSize(),
                                        true);
}

std::string stringByUnescapingFromHTML(std::string_view text) {
  std::u16string s = base::toUTF16(text);
  stripTags(s);
  // Text without '&' cannot contain a reference, so it returns straight after tag removal.
  if (s.find(u'&') == std::u16string::npos) return base::toUTF8(s);

  // Right to left, so replacements never move the positions still to visit.
  std::size_t end = s.size();
  std::size_t p = s.size();
  // Each '&' is tried from the right, and its ';' must lie before the previously visited '&'. For
  // "&amp;&lt;", the second '&' takes ';' at 8 and becomes '<'; then the first '&' takes ';' at 4
  // and becomes '&', giving "&<".
  while (p > 0) {
    p = s.rfind(u'&', p - 1);
    if (p == std::u16string::npos) break;
    std::size_t bound = end;
    end = p;
    std::size_t semi = s.find(u';', p);
    if (semi == std::u16string::npos || semi >= bound) continue;
    std::size_t length = semi - p + 1;
    // Lengths count the '&' and the ';'. "&lt;" is 4, the shortest accepted.
    if (length < 4 || length > 10) continue;
    if (auto unit = unitForReference(std::u16string_view(s).substr(p, length))) {
      // The new unit lies at p, left of everything still to visit, so it is never read again:
      // "&amp;lt;" becomes "&lt;", not "<".
      s.replace(p, length, 1, *unit);
    }
  }
  return base::toUTF8(s);
}

std::string stringByCuttingExceptLastWordWithLength(std::string_view text, std::size_t length) {
  std::string result;
  std::size_t resultUnits = 0;
  bool first = true;
  // Words are taken in order, and the first word that does not fit ends the result; later, shorter
  // words are not tried.
  for (const std::string& word : base::split(text, " ")) {
    std::size_t wordUnits = base::utf16Length(word);
    // The check counts the words so far plus the new word plus 2, and ignores the pending
    // separator. With length 10, "hello world" keeps "hello" (5+0+2=7) and stops at "world"
    // (5+5+2=12).
    if (!(wordUnits + resultUnits + 2 < length)) break;
    if (!first) {
      result += ' ';
      ++resultUnits;
    }
    result += word;
    resultUnits += wordUnits;
    first = false;
  }
  return result;
}

// The encoding argument is not read; base::percentEscaped does all the escaping.
std::string stringByAddingSafePercentEscapesUsingEncoding(std::string_view text,
                                                          StringEncoding /*encoding*/) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"$", "%24"},  {"&", "%26"}, {"+", "%2B"}, {",", "%2C"}, {"/", "%2F"},  {":", "%3A"},
      {";", "%3B"},  {"-", "%2D"}, {"=", "%3D"}, {"?", "%3F"}, {"@", "%40"},  {" ", "%20"},
      {"\t", "%09"}, {"#", "%23"}, {"<", "%3C"}, {">", "%3E"}, {"\"", "%22"}, {"\n", "%0A"},
  };
  std::string s = base::percentEscaped(text);
  // The replacements run after the base escaping, and none of their outputs contains a character
  // from the list, so no entry escapes another entry's output.
  for (const auto& [from, to] : kEscapes) s = base::replaceAll(s, from, to);
  return s;
}
