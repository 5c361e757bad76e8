#pragma once

// Regular expressions over ICU with UTF-16 ranges. A compiled expression is
// immutable and may be used from any thread at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace base {

// One match: range 0 is the whole match, range i the i-th capture group
// (notFound() for a group that took no part).
struct TextMatch {
  std::vector<Range> ranges;

  Range range() const { return ranges.empty() ? Range::notFound() : ranges[0]; }
  std::size_t numberOfRanges() const { return ranges.size(); }
  Range rangeAt(std::size_t i) const { return i < ranges.size() ? ranges[i] : Range::notFound(); }
};

// Error domain and code for a pattern that does not compile.
inline constexpr const char* kRegexErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t kRegexPatternErrorCode = 2048;

class RegularExpression {
 public:
  // Option bits, with the platform's values.
  enum Options : unsigned {
    kCaseInsensitive = 1,
    kAllowCommentsAndWhitespace = 2,
    kIgnoreMetacharacters = 4,
    kDotMatchesLineSeparators = 8,
    kAnchorsMatchLines = 16,
    kUseUnixLineSeparators = 32,
    kUseUnicodeWordBoundaries = 64,
  };

  // nullptr when the pattern does not compile; the error (when asked for)
  // then names the pattern and the offending position.
  static std::shared_ptr<const RegularExpression> create(std::string_view pattern,
                                                         unsigned options = 0,
                                                         Error* error = nullptr);
  ~RegularExpression();

  const std::string& pattern() const { return pattern_; }
  unsigned options() const { return options_; }
  std::size_t numberOfCaptureGroups() const;

  // Matches in order within the search range (the whole text when omitted).
  // The range's ends act as the text's ends for anchors; a range outside the
  // text finds nothing.
  std::vector<TextMatch> matches(std::string_view text,
                                 std::optional<Range> range = std::nullopt) const;
  std::optional<TextMatch> firstMatch(std::string_view text,
                                      std::optional<Range> range = std::nullopt) const;
  Range rangeOfFirstMatch(std::string_view text, std::optional<Range> range = std::nullopt) const;
  std::size_t numberOfMatches(std::string_view text,
                              std::optional<Range> range = std::nullopt) const;

  // Every match replaced by the template: "$0".."$n" insert a group (as many
  // digits as name an existing group; an absent group inserts nothing), a
  // backslash takes the next character literally, anything else is copied.
  std::string replacingMatches(std::string_view text, std::string_view templ,
                               std::optional<Range> range = std::nullopt) const;
  // The template text for one match (for callers that build their own result).
  std::string replacementFor(const TextMatch& match, std::string_view text,
                             std::string_view templ) const;

  // Escapes so that the text matches (or is inserted) literally.
  static std::string escapedPattern(std::string_view text);
  static std::string escapedTemplate(std::string_view text);

  struct Impl;

 private:
  RegularExpression(std::string pattern, unsigned options, std::unique_ptr<Impl> impl);

  std::string pattern_;
  unsigned options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base
