#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

// The application's action button: a stretched background image, a small
// white title and, optionally, a 13-point icon left of it, the pair centred;
// a second icon may replace the first while selected. The colour form has
// a coloured title and no icon. Main thread.
class KVTIconButton : public ui::Button {
 public:
  // Icon form; `selectedIcon` may be empty for none.
  KVTIconButton(const ui::Rect& frame, const std::string& background,
                const std::optional<std::string>& title, const std::string& icon,
                const std::optional<std::string>& selectedIcon = std::nullopt);
  // Colour form: title only.
  KVTIconButton(const ui::Rect& frame, const std::string& background,
                const std::optional<std::string>& title, const ui::Color& color);

  std::optional<std::string> icon() const { return icon_; }
  std::optional<std::string> selectedIcon() const { return selectedIcon_; }
  const std::shared_ptr<ui::ImageView>& iconImageView() const { return iconImageView_; }
  const std::shared_ptr<ui::Label>& iconTitleLabel() const { return label_; }

  // The platform's selection, then the icon swap when there is a selected icon.
  void setSelected(bool selected) override;

  // The width of a title in the button's font within `maxWidth`, rounded up.
  static double titleWidth(const std::optional<std::string>& title, double maxWidth);

 private:
  void setUp(const ui::Rect& frame, const std::string& background);
  std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame,
                                       const std::optional<std::string>& title,
                                       const ui::Color& color);

  std::optional<std::string> icon_;
  std::optional<std::string> selectedIcon_;
  std::shared_ptr<ui::ImageView> iconImageView_;
  std::shared_ptr<ui::Label> label_;
};
