#include "platform/base/data_detector.h"

#include <algorithm>

#include "platform/base/regex.h"
#include "platform/base/url.h"

namespace base {

namespace {

// Links: (1) a scheme with "//" or mailto:, (2) a "www." host, (3) an e-mail
// address, (4) a bare host name under a common top-level domain.
constexpr const char* kLinkPattern =
    R"((\b[a-z][a-z0-9+.\-]*://[^\s<>"]+|\bmailto:[^\s<>"]+))"
    R"(|(\bwww\.[a-z0-9\-]+(?:\.[a-z0-9\-]+)*[^\s<>"]*))"
    R"(|((?<![\w.+\-@])[a-z0-9._%+\-]+@(?:[a-z0-9\-]+\.)+[a-z]{2,}(?![\w\-])))"
    R"(|((?<![\w.@\-/])(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+)"
    R"((?:com|org|net|edu|gov|info|biz|io|tv|eu|de|at|ch|uk|fr|it|es|nl|se|no|dk|fi|ru|pl|be|)"
    R"(pt|ie|gr|tr|us|ca|au|jp|me|co)(?![\w\-])(?::\d{1,5})?(?:/[^\s<>"]*)?))";

// A phone number: an optional '+', then digits with blanks, dashes, dots,
// slashes and parentheses between them.
constexpr const char* kPhonePattern = R"((?<![\w+])\+?\(?\d[\d \-./()]{4,}\d(?![\w]))";

// Dates and times that look like numbers are not phone numbers.
constexpr const char* kNotPhonePattern =
    R"(^(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}[./]\d{1,2}[./]\d{2,4}|\d{1,2}:\d{2}(?::\d{2})?)$)";

// Patterns are constants: each is compiled once and shared by all detectors.
const RegularExpression& linkExpression() {
  static const auto e =
      RegularExpression::create(kLinkPattern, RegularExpression::kCaseInsensitive);
  return *e;
}

const RegularExpression& phoneExpression() {
  static const auto e = RegularExpression::create(kPhonePattern);
  return *e;
}

const RegularExpression& notPhoneExpression() {
  static const auto e = RegularExpression::create(kNotPhonePattern);
  return *e;
}

bool overlaps(Range a, Range b) { return a.location < b.end() && b.location < a.end(); }

// Drops trailing punctuation that usually ends a sentence, and a closing
// bracket that has no opening one inside the link.
std::u16string_view trimLinkEnd(std::u16string_view s) {
  while (!s.empty()) {
    char16_t c = s.back();
    if (std::u16string_view(u".,;:!?'\"").find(c) != std::u16string_view::npos) {
      s.remove_suffix(1);
      continue;
    }
    if (c == u')' || c == u']') {
      char16_t open = c == u')' ? u'(' : u'[';
      auto opens = std::count(s.begin(), s.end(), open);
      auto closes = std::count(s.begin(), s.end(), c);
      if (closes > opens) {
        s.remove_suffix(1);
        continue;
      }
    }
    break;
  }
  return s;
}

std::size_t digitCount(std::u16string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
}

}  // namespace

std::shared_ptr<const DataDetector> DataDetector::create(std::uint64_t types) {
  return std::shared_ptr<const DataDetector>(new DataDetector(types));
}

std::vector<TextCheckingResult> DataDetector::matches(std::string_view text,
                                                      std::optional<Range> range) const {
  std::vector<TextCheckingResult> out;
  std::u16string units = toUTF16(text);
  std::u16string_view u(units);

  if (types_ & kTextCheckingLink) {
    for (const TextMatch& m : linkExpression().matches(text, range)) {
      Range r = m.range();
      std::u16string_view linkText = trimLinkEnd(u.substr(r.location, r.length));
      if (linkText.empty()) continue;
      std::string raw = toUTF8(linkText);
      // Non-ASCII and other characters a URL cannot hold are escaped; escapes
      // already present stay as they are.
      std::string escaped = percentEscaped(raw, "%");
      std::string urlText;
      if (m.rangeAt(1).found()) {
        urlText = escaped;
      } else if (m.rangeAt(3).found()) {
        urlText = "mailto:" + escaped;
      } else {
        urlText = "http://" + escaped;
      }
      std::optional<URL> url = URL::fromString(urlText);
      if (!url) continue;
      TextCheckingResult result;
      result.resultType = kTextCheckingLink;
      result.range = {r.location, linkText.size()};
      result.url = url->absoluteString();
      out.push_back(std::move(result));
    }
  }

  if (types_ & kTextCheckingPhoneNumber) {
    std::size_t links = out.size();
    for (const TextMatch& m : phoneExpression().matches(text, range)) {
      Range r = m.range();
      std::u16string_view number = u.substr(r.location, r.length);
      std::size_t digits = digitCount(number);
      if (digits < 7 || digits > 15) continue;
      std::string numberText = toUTF8(number);
      if (notPhoneExpression().firstMatch(numberText)) continue;
      bool insideLink =
          std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(links),
                      [&](const TextCheckingResult& l) { return overlaps(l.range, r); });
      if (insideLink) continue;
      TextCheckingResult result;
      result.resultType = kTextCheckingPhoneNumber;
      result.range = r;
      result.phoneNumber = std::move(numberText);
      out.push_back(std::move(result));
    }
  }

  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.range.location < b.range.location;
  });
  return out;
}

}  // namespace base
