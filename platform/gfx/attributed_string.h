#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/value.h"
#include "platform/gfx/color.h"
#include "platform/gfx/font.h"

namespace gfx {

// A range of UTF-16 code units.
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  std::int64_t end() const { return location + length; }
  bool contains(std::int64_t i) const { return i >= location && i < location + length; }
  constexpr bool operator==(const Range&) const = default;
};

// The platform's not-found index (largest signed 32-bit integer).
inline constexpr std::int64_t kNotFound = 2147483647;

enum class LineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncateHead = 3,
  TruncateTail = 4,
  TruncateMiddle = 5
};
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// Paragraph settings of an attributed range (all in points).
struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  double lineSpacing = 0;         // added between lines
  double lineHeightMultiple = 0;  // 0: natural
  double minimumLineHeight = 0;   // 0: none
  double maximumLineHeight = 0;   // 0: none
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  double tailIndent = 0;              // > 0 from the leading margin; <= 0 from the trailing margin
  double paragraphSpacing = 0;        // after the paragraph
  double paragraphSpacingBefore = 0;  // before it
  bool operator==(const ParagraphStyle&) const = default;
};

// An attribute's value: a plain value (numbers, booleans, strings, URLs as
// strings), a colour, a font or a paragraph style.
using AttributeValue = std::variant<base::Value, Color, Font, ParagraphStyle>;
using Attributes = std::map<std::string, AttributeValue, std::less<>>;

// Attribute names that layout and drawing read.
inline constexpr const char* kFontAttributeName = "NSFont";
inline constexpr const char* kForegroundColorAttributeName = "NSColor";
inline constexpr const char* kBackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* kParagraphStyleAttributeName = "NSParagraphStyle";
// Integer: 0 none, 1 single, 2 thick, 9 double.
inline constexpr const char* kUnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* kUnderlineColorAttributeName = "NSUnderlineColor";
inline constexpr const char* kStrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr const char* kStrikethroughColorAttributeName = "NSStrikethroughColor";
// Real: extra space after each character, in points.
inline constexpr const char* kKernAttributeName = "NSKern";
// Integer: 1 superscript, -1 subscript.
inline constexpr const char* kSuperscriptAttributeName = "NSSuperScript";
// Boolean: take the foreground colour from the drawing context.
inline constexpr const char* kForegroundColorFromContextAttributeName =
    "CTForegroundColorFromContext";
inline constexpr const char* kLinkAttributeName = "NSLink";

// Typed reads of an attribute set; nullopt when absent or of another type.
std::optional<Font> fontAttribute(const Attributes& a);
std::optional<Color> colorAttribute(const Attributes& a, std::string_view name);
std::optional<ParagraphStyle> paragraphStyleAttribute(const Attributes& a);
// A plain-value attribute (absent when missing or not a plain value).
base::Value valueAttribute(const Attributes& a, std::string_view name);

// Text with attributes over ranges, indexed in UTF-16 code units. Mutable
// value type; any thread may use one it owns. Ranges outside the text throw
// base::Exception(kRangeException), as the platform raises.
class AttributedString {
 public:
  AttributedString() = default;
  explicit AttributedString(std::string_view utf8, Attributes attributes = {});
  static AttributedString fromUTF16(std::u16string text, Attributes attributes = {});

  // Length in UTF-16 units.
  std::int64_t length() const { return static_cast<std::int64_t>(text_.size()); }
  const std::u16string& utf16() const { return text_; }
  std::string string() const;  // UTF-8

  // Attributes at an index (< length); `effective` gets the longest range
  // around it with the same attributes.
  const Attributes& attributesAt(std::int64_t index, Range* effective = nullptr) const;
  std::optional<AttributeValue> attributeAt(std::string_view name, std::int64_t index,
                                            Range* effective = nullptr) const;

  void setAttributes(const Attributes& attrs, Range range);
  // Adds or replaces the given attributes over the range, keeping others.
  void addAttribute(std::string_view name, AttributeValue value, Range range);
  void addAttributes(const Attributes& attrs, Range range);
  void removeAttribute(std::string_view name, Range range);

  void replaceCharacters(Range range, std::string_view utf8);
  // The replacement takes the attributes of the first replaced character (or
  // of the one before when the range is empty).
  void replaceCharacters(Range range, const AttributedString& replacement);
  void append(const AttributedString& other);
  void deleteCharacters(Range range);
  AttributedString substring(Range range) const;

  // Calls f(range, attributes) for each run of equal attributes within range.
  void enumerateAttributes(Range range,
                           const std::function<void(Range, const Attributes&)>& f) const;

  // Same text and the same attributes at every index.
  bool operator==(const AttributedString& o) const;

  struct Run {
    std::int64_t length;
    Attributes attributes;
  };
  const std::vector<Run>& runs() const { return runs_; }

 private:
  void checkRange(Range r) const;
  void splitAt(std::int64_t index);
  void coalesce();
  std::size_t runIndexAt(std::int64_t index, std::int64_t* runStart) const;

  std::u16string text_;
  std::vector<Run> runs_;  // cover the text exactly; no empty runs
};

// UTF-8 <-> UTF-16 conversions (invalid input becomes U+FFFD).
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);

}  // namespace gfx
