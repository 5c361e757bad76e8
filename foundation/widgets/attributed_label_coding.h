#pragma once

#include <optional>

#include "foundation/widgets/attributed_label.h"
#include "platform/base/value.h"
#include "platform/gfx/attributed_string.h"

// Value forms of what an attributed label archives. Decoding checks types
// and ranges, so a damaged archive gives nothing rather than a bad object.
// Any thread.
namespace widgets {

base::Value encodeColor(const gfx::Color& color);
std::optional<gfx::Color> decodeColor(const base::Value& v);

base::Value encodeFont(const gfx::Font& font);
std::optional<gfx::Font> decodeFont(const base::Value& v);

base::Value encodeAttributes(const gfx::Attributes& attributes);
std::optional<gfx::Attributes> decodeAttributes(const base::Value& v);

base::Value encodeAttributedString(const gfx::AttributedString& text);
std::optional<gfx::AttributedString> decodeAttributedString(const base::Value& v);

base::Value encodeLink(const AttributedLabelLink& link);
AttributedLabelLinkPtr decodeLink(const base::Value& v);

}  // namespace widgets
