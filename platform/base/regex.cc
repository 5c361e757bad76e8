/*
 * Wraps ICU regular expressions behind a UTF-8 interface. create compiles the pattern once into
 * Impl and hands out a shared const object. Each query converts its text to UTF-16, and scan runs
 * a fresh matcher over the requested range, passing each match (the ranges of all groups) to a
 * callback. The counting, listing and first-match methods differ only in what that callback keeps.
 * The two replacing methods expand a template through expand. Every range is in UTF-16 units of
 * the text, not in bytes.
 */
#include "platform/base/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/base/icu_strings.h"

namespace base {

using icu_strings::toUnicode;
using icu_strings::view;

// Holds only the compiled pattern. Each call makes its own matcher from it, so the const methods
// share no matching state.
struct RegularExpression::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Each option bit maps onto one ICU flag, and bits not listed here are ignored.
uint32_t icuFlags(unsigned options) {
  uint32_t flags = 0;
  if (options & RegularExpression::kCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & RegularExpression::kAllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
  if (options & RegularExpression::kIgnoreMetacharacters) flags |= UREGEX_LITERAL;
  if (options & RegularExpression::kDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options & RegularExpression::kAnchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options & RegularExpression::kUseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
  if (options & RegularExpression::kUseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
  return flags;
}

// Runs f(match) for every match of the pattern in the range of `input`;
// f returns false to stop.
template <typename F>
void scan(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
          std::optional<Range> range, F f) {
  // A range that starts past the end, or runs past it, gives no matches and no error. The test is
  // written as a subtraction so a huge length cannot overflow. For example, with length 10 and a
  // range of {8, 5}, 5 > 2, so nothing is matched.
  auto length = static_cast<std::size_t>(input.length());
  Range r = range.value_or(Range{0, length});
  if (r.location > length || r.length > length - r.location) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
  if (U_FAILURE(status)) return;
  m->region(static_cast<int64_t>(r.location), static_cast<int64_t>(r.end()), status);
  if (U_FAILURE(status)) return;
  int32_t groups = m->groupCount();
  while (m->find(status) && U_SUCCESS(status)) {
    TextMatch match;
    match.ranges.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
      int32_t s = m->start(g, status);
      int32_t e = m->end(g, status);
      // A group that took no part in the match has start -1 and becomes Range::notFound. The
      // status is reset so later groups and the next find still run.
      if (U_FAILURE(status) || s < 0) {
        status = U_ZERO_ERROR;
        match.ranges.push_back(Range::notFound());
      } else {
        match.ranges.push_back({static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)});
      }
    }
    if (!f(std::move(match))) return;
  }
}

// Expands a template for one match, in UTF-16.
std::u16string expand(std::u16string_view input, const TextMatch& match, std::u16string_view t,
                      std::size_t groups) {
  std::u16string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c == u'\\' && i + 1 < t.size()) {
      out.push_back(t[++i]);
      continue;
    }
    if (c == u'$' && i + 1 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9' &&
        static_cast<std::size_t>(t[i + 1] - u'0') <= groups) {
      // Take as many digits as still name an existing group.
      std::size_t group = static_cast<std::size_t>(t[++i] - u'0');
      while (i + 1 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9') {
        std::size_t longer = group * 10 + static_cast<std::size_t>(t[i + 1] - u'0');
        if (longer > groups) break;
        group = longer;
        ++i;
      }
      Range r = match.rangeAt(group);
      if (r.found()) out.append(input.substr(r.location, r.length));
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string toUTF8(const std::u16string& s) { return base::toUTF8(s); }

}  // namespace

RegularExpression::RegularExpression(std::string pattern, unsigned options,
                                     std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), options_(options), impl_(std::move(impl)) {}

RegularExpression::~RegularExpression() = default;

// Returns null on a bad pattern. The error then carries the pattern, ICU's error name and the
// offset ICU reported for it.
std::shared_ptr<const RegularExpression> RegularExpression::create(std::string_view pattern,
                                                                   unsigned options, Error* error) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  auto impl = std::make_unique<Impl>();
  impl->pattern.reset(
      icu::RegexPattern::compile(toUnicode(pattern), icuFlags(options), parse, status));
  if (U_FAILURE(status) || !impl->pattern) {
    if (error) {
      Dictionary info{
          {kLocalizedDescriptionKey, "The value \"" + std::string(pattern) + "\" is invalid."},
          {"NSInvalidValue", std::string(pattern)},
          {"reason", std::string(u_errorName(status))},
          {"offset", static_cast<std::int64_t>(parse.offset)},
      };
      *error = Error(kRegexErrorDomain, kRegexPatternErrorCode, std::move(info));
    }
    return nullptr;
  }
  return std::shared_ptr<const RegularExpression>(
      new RegularExpression(std::string(pattern), options, std::move(impl)));
}

// A matcher is built only to read the group count, and 0 is returned if ICU cannot make one.
std::size_t RegularExpression::numberOfCaptureGroups() const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
  if (U_FAILURE(status)) return 0;
  return static_cast<std::size_t>(m->groupCount());
}

std::vector<TextMatch> RegularExpression::matches(std::string_view text,
                                                  std::optional<Range> range) const {
  std::vector<TextMatch> out;
  icu::UnicodeString input = toUnicode(text);
  scan(*impl_->pattern, input, range, [&](TextMatch m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

std::optional<TextMatch> RegularExpression::firstMatch(std::string_view text,
                                                       std::optional<Range> range) const {
  std::optional<TextMatch> out;
  icu::UnicodeString input = toUnicode(text);
  scan(*impl_->pattern, input, range, [&](TextMatch m) {
    out = std::move(m);
    return false;
  });
  return out;
}

Range RegularExpression::rangeOfFirstMatch(std::string_view text,
                                           std::optional<Range> range) const {
  std::optional<TextMatch> m = firstMatch(text, range);
  return m ? m->range() : Range::notFound();
}

std::size_t RegularExpression::numberOfMatches(std::string_view text,
                                               std::optional<Range> range) const {
  std::size_t n = 0;
  icu::UnicodeString input = toUnicode(text);
  scan(*impl_->pattern, input, range, [&](TextMatch) {
    ++n;
    return true;
  });
  return n;
}

// Copies the text between matches unchanged and puts each match's expansion in its place. Text
// outside the range is also kept. `copied` marks the end of the last match, and matches arrive in
// increasing order, so `r.location - copied` never goes negative.
std::string RegularExpression::replacingMatches(std::string_view text, std::string_view templ,
                                                std::optional<Range> range) const {
  icu::UnicodeString input = toUnicode(text);
  icu::UnicodeString t = toUnicode(templ);
  std::u16string_view in = view(input);
  std::size_t groups = numberOfCaptureGroups();
  std::u16string out;
  std::size_t copied = 0;
  scan(*impl_->pattern, input, range, [&](TextMatch m) {
    Range r = m.range();
    out.append(in.substr(copied, r.location - copied));
    out += expand(in, m, view(t), groups);
    copied = r.end();
    return true;
  });
  out.append(in.substr(copied));
  return toUTF8(out);
}

std::string RegularExpression::replacementFor(const TextMatch& match, std::string_view text,
                                              std::string_view templ) const {
  icu::UnicodeString input = toUnicode(text);
  icu::UnicodeString t = toUnicode(templ);
  std::u16string_view in = view(input);
  // Ranges from another text must not read past this one.
  for (const Range& r : match.ranges) {
    // On such a mismatch the result is an empty string, the same as a template that expands to
    // nothing.
    if (r.found() && r.end() > in.size()) return {};
  }
  return toUTF8(expand(in, match, view(t), numberOfCaptureGroups()));
}

// Puts a backslash before each ASCII metacharacter, so "a.b" becomes "a\.b". Bytes of multi-byte
// UTF-8 characters never equal these characters and pass through unchanged.
std::string RegularExpression::escapedPattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Follows expand's rules, so "$1" becomes "\$1", which expands back to the literal "$1".
std::string RegularExpression::escapedTemplate(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '$') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace base
