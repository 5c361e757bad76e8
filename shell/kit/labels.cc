/*
 * Builds a label on a clear background from a LabelStyle, setting line count and line-break mode
 * only when the style gives them.
 */
#include "shell/kit/labels.h"

namespace screen_kit {

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const LabelStyle& style,
                                     const std::optional<std::string>& text) {
  auto label = std::make_shared<ui::Label>(style.integral ? frame.integral() : frame);
  // The fallback is always the plain system font here, because LabelStyle has no fallback field.
  label->setFont(font(style.font, style.size));
  if (style.lines) label->setNumberOfLines(*style.lines);
  if (style.lineBreak) label->setLineBreakMode(*style.lineBreak);
  label->setTextColor(style.color);
  label->setBackgroundColor(gfx::Color::clearColor());
  if (text) label->setText(*text);
  return label;
}

}  // namespace screen_kit
