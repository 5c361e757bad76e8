/*
 * Formats and parses dates through an ICU SimpleDateFormat that is built lazily in Impl and
 * dropped by every setter, so the next use rebuilds it. Every public method takes the mutex, and
 * ready() and stylePattern() run only under it. Styles are turned into a pattern string when they
 * are set, so format_ is the only input the ICU formatter is built from. Parsing is strict in two
 * steps: ICU's non-lenient parse must consume the whole text, and then matchesPatternShape checks
 * the text against the elements patternElements takes from the pattern at each rebuild.
 */
#include "platform/base/date_formatter.h"

#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <cmath>
#include <vector>

#include "platform/base/intl_support.h"

namespace base {

namespace {

// One piece of a pattern, as the text must show it.
struct PatternElement {
  // Literal carries its code point; Blank stands for any run of white space; Number and Text each
  // stand for one field, read as digits or as words.
  enum class Kind { Literal, Blank, Number, Text };
  Kind kind;
  UChar32 literal = 0;
};

bool isSpaceAt(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

// Fields read as digits; the others (names, zones, eras) as words.
bool isNumericField(UChar letter, int count) {
  switch (letter) {
    case 'y':
    case 'Y':
    case 'u':
    case 'r':
    case 'd':
    case 'D':
    case 'F':
    case 'g':
    case 'H':
    case 'h':
    case 'k':
    case 'K':
    case 'm':
    case 's':
    case 'S':
    case 'A':
    case 'w':
    case 'W':
      return true;
    // Month, weekday and quarter letters are digits for one or two letters ("MM" gives 03) and
    // names from three on ("MMM" gives a month name).
    case 'M':
    case 'L':
    case 'e':
    case 'c':
    case 'Q':
    case 'q':
      return count <= 2;
    default:
      return false;
  }
}

// Quoted text and other non-letters become literals, white space collapses into one Blank, and
// each run of one repeated letter becomes one field; "yyyy-MM-dd HH:mm" gives Number '-' Number
// '-' Number Blank Number ':' Number.
std::vector<PatternElement> patternElements(const icu::UnicodeString& pattern) {
  std::vector<PatternElement> out;
  auto literal = [&](UChar32 c) {
    if (isSpaceAt(c)) {
      // Consecutive blanks collapse into one, even across a quote, since one Blank matches any run
      // of white space in the text.
      if (out.empty() || out.back().kind != PatternElement::Kind::Blank)
        out.push_back({PatternElement::Kind::Blank});
    } else {
      out.push_back({PatternElement::Kind::Literal, c});
    }
  };
  int32_t i = 0, n = pattern.length();
  while (i < n) {
    UChar32 c = pattern.char32At(i);
    int32_t width = U16_LENGTH(c);
    if (c == '\'') {
      // Two quotes outside a quoted part stand for one literal quote.
      if (i + 1 < n && pattern.charAt(i + 1) == '\'') {
        literal('\'');
        i += 2;
        continue;
      }
      // A quoted literal; '' inside stands for one quote.
      for (i += 1; i < n;) {
        UChar32 q = pattern.char32At(i);
        if (q == '\'') {
          if (i + 1 < n && pattern.charAt(i + 1) == '\'') {
            literal('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(q);
        i += U16_LENGTH(q);
      }
      // A quote with no closing one runs to the end of the pattern.
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // The whole run of one letter is one field; "yyyy" counts 4.
      int32_t count = 1;
      while (i + count < n && pattern.charAt(i + count) == c) ++count;
      out.push_back({isNumericField(static_cast<UChar>(c), count) ? PatternElement::Kind::Number
                                                                  : PatternElement::Kind::Text});
      i += count;
      continue;
    }
    literal(c);
    i += width;
  }
  return out;
}

// ICU's strict reading still skips blanks before any field and takes a
// literal cut short at the end as matched. This checks the text's shape
// against the pattern from the start up to the first field read as words,
// and from the end back to the last field: literals exactly, a blank where
// the pattern has one, digits for numeric fields.
bool matchesPatternShape(const std::vector<PatternElement>& elements,
                         const icu::UnicodeString& text) {
  using Kind = PatternElement::Kind;
  const int32_t n = text.length();
  int32_t pos = 0;
  std::size_t e = 0;
  // Forward pass: every element up to the first word field, which has no fixed shape to check.
  while (e < elements.size() && elements[e].kind != Kind::Text) {
    const PatternElement& element = elements[e];
    if (element.kind == Kind::Literal) {
      if (pos >= n || text.char32At(pos) != element.literal) return false;
      pos += U16_LENGTH(element.literal);
      ++e;
    } else if (element.kind == Kind::Blank) {
      if (pos >= n || !isSpaceAt(text.char32At(pos))) return false;
      while (pos < n && isSpaceAt(text.char32At(pos))) pos += U16_LENGTH(text.char32At(pos));
      ++e;
    } else {
      // Abutting numeric fields share one run of digits.
      int32_t fields = 0, digits = 0;
      while (e < elements.size() && elements[e].kind == Kind::Number) ++fields, ++e;
      while (pos < n && u_isdigit(text.char32At(pos))) {
        pos += U16_LENGTH(text.char32At(pos));
        ++digits;
      }
      // Each field needs at least one digit; "HHmm" passes with "930" (2 fields, 3 digits) and
      // fails with "9".
      if (digits < fields) return false;
    }
  }
  // With no word field, the text must end exactly where the forward pass stopped.
  if (e == elements.size()) return pos == n;
  // A word field starts right here, not after blanks the pattern lacks.
  if (pos < n && isSpaceAt(text.char32At(pos))) return false;
  int32_t end = n;
  // Backward pass over the trailing literals and blanks, stopping at the last field from the end;
  // the text between the two passes is left to ICU's parse.
  for (std::size_t back = elements.size(); back > e; --back) {
    const PatternElement& element = elements[back - 1];
    if (element.kind == Kind::Literal) {
      // end <= pos means this literal would reach into text the forward pass already matched.
      if (end <= pos) return false;
      UChar32 c = text.char32At(end - 1);
      if (c != element.literal) return false;
      end -= U16_LENGTH(c);
    } else if (element.kind == Kind::Blank) {
      if (end <= pos || !isSpaceAt(text.char32At(end - 1))) return false;
      while (end > pos && isSpaceAt(text.char32At(end - 1)))
        end -= U16_LENGTH(text.char32At(end - 1));
    } else {
      break;
    }
  }
  return true;
}

icu::DateFormat::EStyle toIcu(DateFormatter::Style s) {
  switch (s) {
    case DateFormatter::Style::None:
      return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
      return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
      return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
      return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

// The ICU formatter and the pattern's elements, built together by ready(); format stays null when
// the pattern is empty or ICU rejects it.
struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::vector<PatternElement> elements;
};

DateFormatter::DateFormatter()
    : locale_(Locale::current()), timeZone_(TimeZone::defaultTimeZone()) {}

DateFormatter::DateFormatter(std::string format) : DateFormatter() { format_ = std::move(format); }

DateFormatter::~DateFormatter() = default;

// locale() and timeZone() take other's mutex themselves before it is locked for the remaining
// fields; impl_ is not copied, so the copy builds its own formatter on first use.
DateFormatter::DateFormatter(const DateFormatter& other)
    : locale_(other.locale()), timeZone_(other.timeZone()) {
  std::lock_guard lock(other.mutex_);
  format_ = other.format_;
  dateStyle_ = other.dateStyle_;
  timeStyle_ = other.timeStyle_;
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
  if (this == &other) return *this;
  // scoped_lock takes both mutexes without deadlock, even if two formatters are assigned to each
  // other on two threads at once.
  std::scoped_lock lock(mutex_, other.mutex_);
  format_ = other.format_;
  dateStyle_ = other.dateStyle_;
  timeStyle_ = other.timeStyle_;
  locale_ = other.locale_;
  timeZone_ = other.timeZone_;
  // The cached formatter was built from the old settings.
  impl_.reset();
  return *this;
}

std::string DateFormatter::dateFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

void DateFormatter::setDateFormat(std::string format) {
  std::lock_guard lock(mutex_);
  format_ = std::move(format);
  impl_.reset();
}

DateFormatter::Style DateFormatter::dateStyle() const {
  std::lock_guard lock(mutex_);
  return dateStyle_;
}

DateFormatter::Style DateFormatter::timeStyle() const {
  std::lock_guard lock(mutex_);
  return timeStyle_;
}

void DateFormatter::setDateStyle(Style s) {
  std::lock_guard lock(mutex_);
  dateStyle_ = s;
  // The pattern is rebuilt from both styles, so setting only the date style keeps the time part
  // last set.
  format_ = stylePattern();
  impl_.reset();
}

void DateFormatter::setTimeStyle(Style s) {
  std::lock_guard lock(mutex_);
  timeStyle_ = s;
  format_ = stylePattern();
  impl_.reset();
}

Locale DateFormatter::locale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void DateFormatter::setLocale(Locale l) {
  std::lock_guard lock(mutex_);
  locale_ = std::move(l);
  // A pattern from styles follows the new locale.
  if (dateStyle_ != Style::None || timeStyle_ != Style::None) format_ = stylePattern();
  impl_.reset();
}

TimeZone DateFormatter::timeZone() const {
  std::lock_guard lock(mutex_);
  return timeZone_;
}

void DateFormatter::setTimeZone(TimeZone tz) {
  std::lock_guard lock(mutex_);
  timeZone_ = std::move(tz);
  impl_.reset();
}

// Asks ICU for the locale's combined date and time format and returns its pattern; empty when that
// format is not a SimpleDateFormat. Reads styles and locale, so the caller holds the mutex.
std::string DateFormatter::stylePattern() const {
  if (dateStyle_ == Style::None && timeStyle_ == Style::None) return {};
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
      toIcu(dateStyle_), toIcu(timeStyle_), intl::toIcu(locale_)));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f.get());
  if (!simple) return {};
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return intl::toUtf8(pattern);
}

// Caller holds the mutex. A failed build still caches an Impl with a null format, so later calls
// do not retry until a setter resets impl_.
DateFormatter::Impl& DateFormatter::ready() const {
  if (impl_) return *impl_;
  impl_ = std::make_unique<Impl>();
  if (format_.empty()) return *impl_;
  UErrorCode status = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(intl::toUnicode(format_), intl::toIcu(locale_),
                                                   status);
  if (U_FAILURE(status)) return *impl_;
  f->setTimeZone(timeZone_.icu());
  // Strict reading: no rolling of out-of-range fields into neighbours, no
  // literal taken as matched when only its start is there.
  f->setLenient(false);
  f->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
  impl_->elements = patternElements(intl::toUnicode(format_));
  impl_->format = std::move(f);
  return *impl_;
}

std::string DateFormatter::stringFromDate(Date date) const {
  std::lock_guard lock(mutex_);
  Impl& impl = ready();
  // Infinite and NaN dates give empty text instead of reaching ICU.
  if (!impl.format || !std::isfinite(date.timeIntervalSinceReferenceDate())) return {};
  icu::UnicodeString out;
  impl.format->format(intl::toUDate(date), out);
  return intl::toUtf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard lock(mutex_);
  Impl& impl = ready();
  if (!impl.format || text.empty()) return std::nullopt;
  const icu::UnicodeString input = intl::toUnicode(text);
  icu::ParsePosition pos(0);
  const UDate ms = impl.format->parse(input, pos);
  // Trailing text means the text was not of this form.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  // For example, pattern "HH:mm" with " 09:30": ICU skips the leading blank, but the first Number
  // finds no digit at position 0 and the shape check fails.
  if (!matchesPatternShape(impl.elements, input)) return std::nullopt;
  return intl::fromUDate(ms);
}

std::string DateFormatter::localizedStringFromDate(Date date, Style dateStyle, Style timeStyle) {
  // A default formatter, so the current locale and default time zone are read anew on each call.
  DateFormatter f;
  f.setDateStyle(dateStyle);
  f.setTimeStyle(timeStyle);
  return f.stringFromDate(date);
}

}  // namespace base
