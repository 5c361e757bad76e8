/*
 * Builds the application's action buttons. A title is measured in a medium 12-point font, and then
 * the icon and title are placed as a centred pair on a stretched background image. The colour form
 * centres a coloured title alone. setSelected swaps the icon when a second icon was given.
 */
#include "content/widgets/kvt_icon_button.h"

#include <cmath>

#include "content/content_support.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"

namespace {

ui::Font titleFont() { return screen_kit::font(screen_kit::kFontMedium, 12); }

}  // namespace

// Width is 0 for no title. Otherwise the text is measured word-wrapped within maxWidth and rounded
// up to a whole point.
double KVTIconButton::titleWidth(const std::optional<std::string>& title, double maxWidth) {
  if (!title) return 0;
  return std::ceil(
      gfx::sizeWithFont(*title, titleFont(), maxWidth, gfx::LineBreakMode::WordWrap).width);
}

void KVTIconButton::setUp(const ui::Rect& frame, const std::string& background) {
  setFrame(frame);
  setBackgroundImage(screen_kit::image(background), ui::kControlStateNormal);
}

std::shared_ptr<ui::Label> KVTIconButton::makeLabel(const ui::Rect& frame,
                                                    const std::optional<std::string>& title,
                                                    const ui::Color& color) {
  auto label = std::make_shared<ui::Label>(frame.integral());
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(color);
  label->setFont(titleFont());
  label->setText(title.value_or(""));
  addSubview(label);
  return label;
}

KVTIconButton::KVTIconButton(const ui::Rect& frame, const std::string& background,
                             const std::optional<std::string>& title, const std::string& icon,
                             const std::optional<std::string>& selectedIcon)
    : ui::Button(ui::ButtonType::Custom), icon_(icon) {
  // An empty selected-icon name counts as none, so setSelected then leaves the icon alone.
  if (selectedIcon && !selectedIcon->empty()) selectedIcon_ = selectedIcon;
  setUp(frame, background);
  const double w = frame.size.width;
  const double h = frame.size.height;
  const double t = titleWidth(title, w);
  // Centres the title width plus 16 points. For w = 100 and t = 40, x = 22, the 13-point icon
  // spans 22 to 35, and the label starts at 39 with width 100 - 39 - 2.5 = 58.5.
  const double x = (w - (t + 4 + 12)) / 2;
  // Vertically centred: half the icon's 13 points above the middle.
  iconImageView_ = std::make_shared<ui::ImageView>(ui::Rect(x, h / 2 - 6.5, 13, 13));
  iconImageView_->setImage(screen_kit::image(icon));
  addSubview(iconImageView_);
  const double labelX = x + 4 + 13;
  label_ = makeLabel(ui::Rect(labelX, h / 2 - 7, w - labelX - 2.5, 14), title,
                     ui::Color::whiteColor());
}

KVTIconButton::KVTIconButton(const ui::Rect& frame, const std::string& background,
                             const std::optional<std::string>& title, const ui::Color& color)
    : ui::Button(ui::ButtonType::Custom) {
  setUp(frame, background);
  const double w = frame.size.width;
  const double h = frame.size.height;
  const double t = titleWidth(title, w);
  // For w = 100 and t = 40, x = (100 - 57) / 2 + 8 = 29.5, and the label is 100 - 29.5 - 2.5 = 68
  // wide.
  const double x = (w - (t + 4 + 13)) / 2 + 8;
  label_ = makeLabel(ui::Rect(x, h / 2 - 7, w - x - 2.5, 14), title, color);
}

void KVTIconButton::setSelected(bool selected) {
  ui::Button::setSelected(selected);
  // Only the icon form with a selected icon has anything to swap; the colour form has neither
  // field.
  if (!selectedIcon_ || !iconImageView_) return;
  iconImageView_->setImage(screen_kit::image(selected ? *selectedIcon_ : icon_.value_or("")));
}
