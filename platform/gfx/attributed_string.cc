/*
 * Converts between UTF-8 and UTF-16, reads typed attributes from attribute maps, and implements
 * AttributedString, which holds UTF-16 text plus runs whose lengths sum to the text length.
 * Attribute edits share one pattern: checkRange validates, splitAt cuts runs at both range edges,
 * forRunsIn changes the runs lying inside, and coalesce drops empty runs and merges equal
 * neighbours. Character replacement rebuilds text and runs from substring head and tail with the
 * replacement between. Every lookup walks the runs linearly through runIndexAt.
 */
#include "platform/gfx/attributed_string.h"

#include "platform/base/error.h"

namespace gfx {

std::u16string toUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    int len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // A lead byte 110xxxxx means 2 bytes, 1110xxxx means 3 and 11110xxx means 4. Stray
      // continuation bytes and F8 to FF give 0 and become one U+FFFD.
      int need = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      if (need && i + need <= n) {
        // Keeps the lead byte's payload bits: the mask is 0x1F for 2 bytes, 0x0F for 3 and 0x07
        // for 4.
        char32_t v = c & (0xFF >> (need + 1));
        bool ok = true;
        for (int k = 1; k < need; ++k) {
          unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (cc & 0x3F);
        }
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // surrogates. On rejection only the lead byte is consumed, so the following bytes are
        // examined again as new starts.
        if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    // For example, U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800+0x3D = 0xD83D and low
    // unit 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string toUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate followed by a low one combines into one code point. A lone surrogate of
    // either kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::optional<Font> fontAttribute(const Attributes& a) {
  auto it = a.find(kFontAttributeName);
  if (it == a.end() || !std::holds_alternative<Font>(it->second)) return std::nullopt;
  return std::get<Font>(it->second);
}

std::optional<Color> colorAttribute(const Attributes& a, std::string_view name) {
  auto it = a.find(name);
  if (it == a.end() || !std::holds_alternative<Color>(it->second)) return std::nullopt;
  return std::get<Color>(it->second);
}

std::optional<ParagraphStyle> paragraphStyleAttribute(const Attributes& a) {
  auto it = a.find(kParagraphStyleAttributeName);
  if (it == a.end() || !std::holds_alternative<ParagraphStyle>(it->second)) return std::nullopt;
  return std::get<ParagraphStyle>(it->second);
}

base::Value valueAttribute(const Attributes& a, std::string_view name) {
  auto it = a.find(name);
  if (it == a.end() || !std::holds_alternative<base::Value>(it->second)) return {};
  return std::get<base::Value>(it->second);
}

AttributedString::AttributedString(std::string_view utf8, Attributes attributes)
    : text_(toUTF16(utf8)) {
  // Empty text gets no run, and its attributes are dropped, keeping the rule that no run is empty.
  if (!text_.empty()) runs_.push_back({length(), std::move(attributes)});
}

AttributedString AttributedString::fromUTF16(std::u16string text, Attributes attributes) {
  AttributedString s;
  s.text_ = std::move(text);
  if (!s.text_.empty()) s.runs_.push_back({s.length(), std::move(attributes)});
  return s;
}

std::string AttributedString::string() const { return toUTF8(text_); }

void AttributedString::checkRange(Range r) const {
  // Comparing the length against length() - location avoids computing location + length. With
  // length 5, {3, 2} passes and {3, 3} throws.
  if (r.location < 0 || r.length < 0 || r.location > length() || r.length > length() - r.location) {
    throw base::Exception(base::kRangeException,
                          "range {" + std::to_string(r.location) + ", " + std::to_string(r.length) +
                              "} out of bounds; string length " + std::to_string(length()));
  }
}

// Returns the run holding index and that run's start. Past the end, it returns runs_.size() with
// runStart set to the total length.
std::size_t AttributedString::runIndexAt(std::int64_t index, std::int64_t* runStart) const {
  std::int64_t start = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (index < start + runs_[i].length) {
      if (runStart) *runStart = start;
      return i;
    }
    start += runs_[i].length;
  }
  if (runStart) *runStart = start;
  return runs_.size();
}

// Cuts the run holding index into two runs with equal attributes, so a boundary falls at index.
// For example, a run of 10 from 0 split at 4 becomes 4 and 6. Nothing changes at 0, at the length,
// or on an existing boundary.
void AttributedString::splitAt(std::int64_t index) {
  if (index <= 0 || index >= length()) return;
  std::int64_t start = 0;
  std::size_t i = runIndexAt(index, &start);
  if (i >= runs_.size() || start == index) return;
  Run tail{runs_[i].length - (index - start), runs_[i].attributes};
  runs_[i].length = index - start;
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
}

// Also undoes splits left by edits that changed nothing visible, so neighbouring runs always
// differ after an edit.
void AttributedString::coalesce() {
  std::vector<Run> out;
  for (Run& r : runs_) {
    if (r.length <= 0) continue;
    if (!out.empty() && out.back().attributes == r.attributes) {
      out.back().length += r.length;
    } else {
      out.push_back(std::move(r));
    }
  }
  runs_ = std::move(out);
}

const Attributes& AttributedString::attributesAt(std::int64_t index, Range* effective) const {
  if (index < 0 || index >= length()) {
    throw base::Exception(base::kRangeException, "index " + std::to_string(index) +
                                                     " out of bounds; string length " +
                                                     std::to_string(length()));
  }
  std::int64_t start = 0;
  std::size_t i = runIndexAt(index, &start);
  // The index check above guarantees i is a real run. The run itself is the longest equal range
  // because coalesce merges equal neighbours.
  if (effective) *effective = Range{start, runs_[i].length};
  return runs_[i].attributes;
}

std::optional<AttributeValue> AttributedString::attributeAt(std::string_view name,
                                                            std::int64_t index,
                                                            Range* effective) const {
  const Attributes& a = attributesAt(index, nullptr);
  auto it = a.find(name);
  std::optional<AttributeValue> value;
  if (it != a.end()) value = it->second;
  if (effective) {
    // Widen over neighbouring runs holding the same value.
    std::int64_t start = 0;
    std::size_t i = runIndexAt(index, &start);
    // A run matches when both it and the found run lack the attribute, or when both hold equal
    // values.
    auto same = [&](const Run& r) {
      auto f = r.attributes.find(name);
      if (f == r.attributes.end()) return !value.has_value();
      return value.has_value() && f->second == *value;
    };
    std::size_t lo = i, hi = i;
    std::int64_t loStart = start, end = start + runs_[i].length;
    while (lo > 0 && same(runs_[lo - 1])) {
      --lo;
      loStart -= runs_[lo].length;
    }
    while (hi + 1 < runs_.size() && same(runs_[hi + 1])) {
      ++hi;
      end += runs_[hi].length;
    }
    *effective = Range{loStart, end - loStart};
  }
  return value;
}

template <typename Fn>
static void forRunsIn(std::vector<AttributedString::Run>& runs, Range range, Fn&& fn) {
  std::int64_t start = 0;
  for (auto& r : runs) {
    // Only runs lying wholly inside the range are passed to fn. Callers split at both edges first,
    // so the range consists of whole runs.
    if (start >= range.location && start + r.length <= range.end()) fn(r);
    start += r.length;
  }
}

void AttributedString::setAttributes(const Attributes& attrs, Range range) {
  checkRange(range);
  // An empty range returns before any split, leaving the runs untouched.
  if (range.length == 0) return;
  splitAt(range.location);
  splitAt(range.end());
  forRunsIn(runs_, range, [&](Run& r) { r.attributes = attrs; });
  coalesce();
}

void AttributedString::addAttribute(std::string_view name, AttributeValue value, Range range) {
  Attributes a;
  a.emplace(std::string(name), std::move(value));
  addAttributes(a, range);
}

void AttributedString::addAttributes(const Attributes& attrs, Range range) {
  checkRange(range);
  if (range.length == 0) return;
  splitAt(range.location);
  splitAt(range.end());
  forRunsIn(runs_, range, [&](Run& r) {
    for (const auto& [k, v] : attrs) r.attributes.insert_or_assign(k, v);
  });
  coalesce();
}

void AttributedString::removeAttribute(std::string_view name, Range range) {
  checkRange(range);
  if (range.length == 0) return;
  splitAt(range.location);
  splitAt(range.end());
  forRunsIn(runs_, range, [&](Run& r) {
    auto it = r.attributes.find(name);
    if (it != r.attributes.end()) r.attributes.erase(it);
  });
  coalesce();
}

AttributedString AttributedString::substring(Range range) const {
  checkRange(range);
  AttributedString out;
  out.text_ = text_.substr(static_cast<std::size_t>(range.location),
                           static_cast<std::size_t>(range.length));
  std::int64_t start = 0;
  for (const Run& r : runs_) {
    // Each run is clipped to the range, and runs that do not overlap it are skipped.
    std::int64_t a = std::max(start, range.location);
    std::int64_t b = std::min(start + r.length, range.end());
    if (b > a) out.runs_.push_back({b - a, r.attributes});
    start += r.length;
  }
  return out;
}

void AttributedString::replaceCharacters(Range range, const AttributedString& replacement) {
  checkRange(range);
  // Head and tail come from substring so their runs are already clipped. The replacement's runs
  // are spliced between them, and coalesce merges equal attributes across the seams.
  AttributedString head = substring(Range{0, range.location});
  AttributedString tail = substring(Range{range.end(), length() - range.end()});
  text_ = head.text_ + replacement.text_ + tail.text_;
  runs_ = std::move(head.runs_);
  runs_.insert(runs_.end(), replacement.runs_.begin(), replacement.runs_.end());
  runs_.insert(runs_.end(), tail.runs_.begin(), tail.runs_.end());
  coalesce();
}

void AttributedString::replaceCharacters(Range range, std::string_view utf8) {
  checkRange(range);
  Attributes attrs;
  // The fallbacks, in order: the first replaced character, the character before, then the first
  // character (inserting at 0 into "ab" takes the attributes of 'a'), and empty attributes for
  // empty text.
  if (range.length > 0) {
    attrs = attributesAt(range.location);
  } else if (range.location > 0) {
    attrs = attributesAt(range.location - 1);
  } else if (length() > 0) {
    attrs = attributesAt(0);
  }
  replaceCharacters(range, AttributedString(utf8, std::move(attrs)));
}

void AttributedString::append(const AttributedString& other) {
  // Appending is an empty-range replacement at the end.
  replaceCharacters(Range{length(), 0}, other);
}

void AttributedString::deleteCharacters(Range range) {
  // The empty replacement has no text and no runs, so only head and tail remain.
  replaceCharacters(range, AttributedString());
}

void AttributedString::enumerateAttributes(
    Range range, const std::function<void(Range, const Attributes&)>& f) const {
  checkRange(range);
  std::int64_t start = 0;
  for (const Run& r : runs_) {
    std::int64_t a = std::max(start, range.location);
    std::int64_t b = std::min(start + r.length, range.end());
    // Each call gets one run clipped to the range, so the first and last ranges may be shorter
    // than their runs.
    if (b > a) f(Range{a, b - a}, r.attributes);
    start += r.length;
  }
}

bool AttributedString::operator==(const AttributedString& o) const {
  // Compares text first, then runs pairwise by length and attributes.
  if (text_ != o.text_ || runs_.size() != o.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i].length != o.runs_[i].length || !(runs_[i].attributes == o.runs_[i].attributes)) {
      return false;
    }
  }
  return true;
}

}  // namespace gfx
