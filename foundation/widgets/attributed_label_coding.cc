/*
 * Converts a label's archived pieces (colors, fonts, paragraph styles, attribute maps, attributed
 * strings and detected links) to and from base::Value trees. Each encoder writes fixed dictionary
 * keys or a fixed array order, and the matching decoder reads those same keys back. Most decoders
 * return std::optional and give no value when a required entry has the wrong type or is out of
 * range. decodeAttributedString builds on decodeAttributes, which in turn uses decodeColor and
 * decodeParagraph. decodeLink returns a null pointer instead of an empty optional.
 */
#include "foundation/widgets/attributed_label_coding.h"

namespace widgets {

namespace {

// Enums are stored as their integer values, and every spacing and indent is stored as a plain
// number under the keys that decodeParagraph reads.
base::Value encodeParagraph(const gfx::ParagraphStyle& p) {
  return base::Dictionary{
      {"alignment", static_cast<int>(p.alignment)},
      {"lineBreakMode", static_cast<int>(p.lineBreakMode)},
      {"lineSpacing", p.lineSpacing},
      {"lineHeightMultiple", p.lineHeightMultiple},
      {"minimumLineHeight", p.minimumLineHeight},
      {"maximumLineHeight", p.maximumLineHeight},
      {"firstLineHeadIndent", p.firstLineHeadIndent},
      {"headIndent", p.headIndent},
      {"tailIndent", p.tailIndent},
      {"paragraphSpacing", p.paragraphSpacing},
      {"paragraphSpacingBefore", p.paragraphSpacingBefore},
  };
}

// This never fails. An enum integer outside the accepted range leaves the field at the default of
// a freshly made ParagraphStyle, and each numeric field takes whatever doubleValue yields for its
// entry.
gfx::ParagraphStyle decodeParagraph(const base::Value& v) {
  gfx::ParagraphStyle p;
  int alignment = v["alignment"].intValue();
  if (alignment >= 0 && alignment <= 4) p.alignment = static_cast<gfx::TextAlignment>(alignment);
  int mode = v["lineBreakMode"].intValue();
  if (mode >= 0 && mode <= 5) p.lineBreakMode = static_cast<gfx::LineBreakMode>(mode);
  p.lineSpacing = v["lineSpacing"].doubleValue();
  p.lineHeightMultiple = v["lineHeightMultiple"].doubleValue();
  p.minimumLineHeight = v["minimumLineHeight"].doubleValue();
  p.maximumLineHeight = v["maximumLineHeight"].doubleValue();
  p.firstLineHeadIndent = v["firstLineHeadIndent"].doubleValue();
  p.headIndent = v["headIndent"].doubleValue();
  p.tailIndent = v["tailIndent"].doubleValue();
  p.paragraphSpacing = v["paragraphSpacing"].doubleValue();
  p.paragraphSpacingBefore = v["paragraphSpacingBefore"].doubleValue();
  return p;
}

}  // namespace

// Always a four-element array in red, green, blue, alpha order, which decodeColor relies on by
// position.
base::Value encodeColor(const gfx::Color& color) {
  return base::Array{color.red(), color.green(), color.blue(), color.alpha()};
}

std::optional<gfx::Color> decodeColor(const base::Value& v) {
  // The array must hold exactly four numbers. For example, [1, 0, 0] or [1, 0, 0, "x"] gives no
  // value instead of a partial color.
  if (!v.isArray() || v.size() != 4) return std::nullopt;
  for (const auto& c : v.array()) {
    if (!c.isNumber()) return std::nullopt;
  }
  return gfx::Color::rgba(v[0].doubleValue(), v[1].doubleValue(), v[2].doubleValue(),
                          v[3].doubleValue());
}

base::Value encodeFont(const gfx::Font& font) {
  return base::Dictionary{{"font", font.fontName()}, {"size", font.pointSize()}};
}

std::optional<gfx::Font> decodeFont(const base::Value& v) {
  // Both keys must have the right type before the lookup. Whatever Font::named gives for an
  // unknown name is passed straight back.
  if (!v["font"].isString() || !v["size"].isNumber()) return std::nullopt;
  return gfx::Font::named(v["font"].string(), v["size"].doubleValue());
}

// Each attribute becomes a one-tag dictionary keyed "value", "color", "font" (with "size") or
// "paragraph". A pattern color is skipped, so its attribute name is absent from the output.
base::Value encodeAttributes(const gfx::Attributes& attributes) {
  base::Dictionary out;
  for (const auto& [name, value] : attributes) {
    base::Dictionary item;
    if (const auto* plain = std::get_if<base::Value>(&value)) {
      item.set("value", *plain);
    } else if (const auto* color = std::get_if<gfx::Color>(&value)) {
      if (color->isPattern()) continue;  // an image pattern has no value form
      item.set("color", encodeColor(*color));
    } else if (const auto* font = std::get_if<gfx::Font>(&value)) {
      item.set("font", font->fontName());
      item.set("size", font->pointSize());
    } else if (const auto* paragraph = std::get_if<gfx::ParagraphStyle>(&value)) {
      item.set("paragraph", encodeParagraph(*paragraph));
    }
    // A variant alternative that matches none of the branches above still writes an empty item,
    // and decodeAttributes ignores such an item.
    out.set(name, std::move(item));
  }
  return out;
}

// A single non-dictionary item, a bad color or an unresolved font makes the whole map decode to no
// value. The tags are tested in the order value, color, font, paragraph, so the first one present
// wins.
std::optional<gfx::Attributes> decodeAttributes(const base::Value& v) {
  if (!v.isDictionary()) return std::nullopt;
  gfx::Attributes out;
  for (const auto& [name, item] : v.dictionary()) {
    if (!item.isDictionary()) return std::nullopt;
    const base::Dictionary& d = item.dictionary();
    if (d.contains("value")) {
      out[name] = d["value"];
    } else if (d.contains("color")) {
      auto color = decodeColor(d["color"]);
      if (!color) return std::nullopt;
      out[name] = *color;
    } else if (d.contains("font")) {
      auto font = gfx::Font::named(d["font"].stringValue(), d["size"].doubleValue());
      if (!font) return std::nullopt;
      out[name] = *font;
    } else if (d.contains("paragraph")) {
      out[name] = decodeParagraph(d["paragraph"]);
    }
  }
  return out;
}

base::Value encodeAttributedString(const gfx::AttributedString& text) {
  // Runs are written in order with only their lengths. Each run's position is the sum of the
  // lengths before it.
  base::Array runs;
  for (const auto& run : text.runs()) {
    runs.push_back(
        base::Dictionary{{"length", run.length}, {"attributes", encodeAttributes(run.attributes)}});
  }
  return base::Dictionary{{"string", text.string()}, {"runs", std::move(runs)}};
}

std::optional<gfx::AttributedString> decodeAttributedString(const base::Value& v) {
  if (!v.isDictionary() || !v["string"].isString()) return std::nullopt;
  auto text = gfx::AttributedString::fromUTF16(gfx::toUTF16(v["string"].string()));
  const base::Value& runs = v["runs"];
  // A missing or non-array "runs" entry yields the plain string with no attributes.
  if (!runs.isArray()) return text;
  std::int64_t at = 0;
  for (const auto& run : runs.array()) {
    std::int64_t length = run["length"].integerValue();
    // Each run must be positive and fit in what remains. For example, with a text length of 5,
    // runs of 3 and 2 cover 0–3 and 3–5, and a further run of 1 fails because 1 > 5 - 5. Runs that
    // stop short leave the tail unattributed.
    if (length <= 0 || length > text.length() - at) return std::nullopt;
    auto attributes = decodeAttributes(run["attributes"]);
    if (!attributes) return std::nullopt;
    text.setAttributes(*attributes, {at, length});
    at += length;
  }
  return text;
}

base::Value encodeLink(const AttributedLabelLink& link) {
  base::Dictionary d{{"resultType", static_cast<std::int64_t>(link.resultType)},
                     {"location", link.range.location},
                     {"length", link.range.length}};
  // Optional fields are written only when set, so a link archive holds just the keys its type
  // uses.
  if (!link.url.empty()) d.set("url", link.url);
  if (!link.phoneNumber.empty()) d.set("phoneNumber", link.phoneNumber);
  if (!link.addressComponents.empty()) d.set("addressComponents", link.addressComponents);
  if (link.date) d.set("date", *link.date);
  if (link.timeZone) d.set("timeZone", *link.timeZone);
  if (link.duration != 0) d.set("duration", link.duration);
  return d;
}

AttributedLabelLinkPtr decodeLink(const base::Value& v) {
  if (!v.isDictionary()) return nullptr;
  auto link = std::make_shared<AttributedLabelLink>();
  // Only these four result types are accepted. Any other integer, or a missing one, yields a null
  // link.
  switch (v["resultType"].integerValue()) {
    case base::kTextCheckingDate:
      link->resultType = base::kTextCheckingDate;
      break;
    case base::kTextCheckingAddress:
      link->resultType = base::kTextCheckingAddress;
      break;
    case base::kTextCheckingLink:
      link->resultType = base::kTextCheckingLink;
      break;
    case base::kTextCheckingPhoneNumber:
      link->resultType = base::kTextCheckingPhoneNumber;
      break;
    default:
      return nullptr;
  }
  // The range is taken as stored and is not checked against any string.
  link->range = {v["location"].integerValue(), v["length"].integerValue()};
  link->url = v["url"].stringValue();
  link->phoneNumber = v["phoneNumber"].stringValue();
  if (v["addressComponents"].isDictionary()) {
    link->addressComponents = v["addressComponents"].dictionary();
  }
  if (v["date"].isDate()) link->date = v["date"].date();
  if (v["timeZone"].isString()) link->timeZone = v["timeZone"].string();
  link->duration = v["duration"].doubleValue();
  return link;
}

}  // namespace widgets
