/*
 * Builds the load-error parts around a middle line: a 255-point square picture above, a 250×88
 * multi-line message at the middle, and a 100×44 retry button just below the message.
 * makeLoadErrorView builds the same parts through makeLoadErrorParts and adds them to a clear view
 * carrying a tag.
 */
#include "shell/kit/load_error_view.h"

#include "shell/kit/fonts.h"
#include "shell/kit/text.h"

namespace screen_kit {

LoadErrorParts makeLoadErrorParts(const LoadErrorLayout& layout) {
  const double w = layout.width;
  const double m = layout.middle;
  LoadErrorParts parts;
  // The default centres the 255-wide picture; for example, width 320 gives 160 − 127.5 = 32.5.
  const double pictureX = layout.pictureX.value_or(w / 2 - 127.5);
  parts.picture =
      std::make_shared<ui::ImageView>(ui::Rect(pictureX, m - 212.5, 255, 255).integral());
  parts.picture->setImage(image("img_error.png"));

  parts.retry = ui::Button::withType(ui::ButtonType::Custom);
  parts.retry->setBackgroundImage(image("btn_blue.png"), ui::kControlStateNormal);
  parts.retry->setFrame({w / 2 - 50, m + 88, 100, 44});
  parts.retry->setTitle(localizedText("config_reloading_button_title"), ui::kControlStateNormal);
  parts.retry->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  parts.retry->titleLabel()->setFont(font(kFontMedium, 12));
  // The lambda holds its own copy of the retry function, so taps still work after the layout is
  // gone, and an empty function makes a tap do nothing.
  parts.retry->addTarget(
      layout.target,
      [retry = layout.retry](ui::Control&, const ui::Event*) {
        if (retry) retry();
      },
      ui::kControlEventTouchUpInside);

  parts.message = std::make_shared<ui::Label>(ui::Rect(w / 2 - 125, m, 250, 88));
  parts.message->setBackgroundColor(ui::Color::clearColor());
  parts.message->setTextColor(ui::Color::whiteColor());
  parts.message->setTextAlignment(gfx::TextAlignment::Center);
  parts.message->setFont(font(kFontLight, 18));
  parts.message->setNumberOfLines(0);
  parts.message->setText(layout.message);
  return parts;
}

std::shared_ptr<ui::View> makeLoadErrorView(const ui::Rect& frame, int tag,
                                            const LoadErrorLayout& layout) {
  auto view = std::make_shared<ui::View>(frame);
  view->setBackgroundColor(ui::Color::clearColor());
  view->setTag(tag);
  auto parts = makeLoadErrorParts(layout);
  view->addSubview(parts.picture);
  view->addSubview(parts.retry);
  view->addSubview(parts.message);
  return view;
}

}  // namespace screen_kit
