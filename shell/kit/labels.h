#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/label.h"
#include "shell/kit/fonts.h"

namespace screen_kit {

// How a label looks; the defaults are the screens' usual white medium text
// on clear.
struct LabelStyle {
  const char* font = kFontMedium;
  double size = 12;
  gfx::Color color = gfx::Color::whiteColor();
  std::optional<int> lines = std::nullopt;
  std::optional<gfx::LineBreakMode> lineBreak = std::nullopt;
  // Whether the frame is rounded out to whole points first.
  bool integral = false;
};

// A label of `style` in `frame`, showing `text` when given. Main thread.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const LabelStyle& style = {},
                                     const std::optional<std::string>& text = std::nullopt);

}  // namespace screen_kit
