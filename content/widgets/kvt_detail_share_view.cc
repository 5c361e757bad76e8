/*
 * Builds the share bar. It has a black background, a one-point grey rule across the top, a thin
 * grey divider at the centre, and two 25-point icon buttons, one in each half. Each button runs
 * the action its maker passed in. The bar keeps both buttons so they can be reached through its
 * accessors.
 */
#include "content/widgets/kvt_detail_share_view.h"

#include "content/content_support.h"
#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "shell/kit/text.h"

namespace {

// Makes a custom button with separate normal and highlighted images and an accessibility label. On
// touch-up-inside it calls `action`, and an empty action is skipped rather than called.
std::shared_ptr<ui::Button> iconButton(const ui::Rect& frame, const char* normal,
                                       const char* active, const char* label, const void* target,
                                       KVTDetailShareView::Action action) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  // Rounds the frame to whole points.
  button->setFrame(frame.integral());
  button->setImage(screen_kit::image(normal), ui::kControlStateNormal);
  button->setImage(screen_kit::image(active), ui::kControlStateHighlighted);
  button->setAccessibilityLabel(label);
  button->addTarget(
      target,
      [action = std::move(action)](ui::Control&, const ui::Event*) {
        if (action) action();
      },
      ui::kControlEventTouchUpInside);
  return button;
}

}  // namespace

std::shared_ptr<KVTDetailShareView> KVTDetailShareView::create(const ui::Rect& frame,
                                                               const void* target, Action twitter,
                                                               Action friendnet) {
  auto bar = std::make_shared<KVTDetailShareView>(frame);
  const double w = frame.size.width, h = frame.size.height;
  // A mid grey made from a white level of 75 out of 255, shared by the rule and the divider.
  const ui::Color grey = ui::Color::white(75.0 / 255.0);
  bar->setBackgroundColor(ui::Color::blackColor());
  auto rule = std::make_shared<ui::View>(ui::Rect(0, 0, w, 1));
  rule->setBackgroundColor(grey);
  // Half a point wide, centred on the middle of the bar, and starting one point down so it sits
  // below the rule.
  auto divider = std::make_shared<ui::View>(ui::Rect(w * 0.5 - 0.5, 1, 0.5, h - 1).integral());
  divider->setBackgroundColor(grey);
  // x is a quarter of the width less 17.5. For w = 320 that is 62.5, so the 25-point button spans
  // 62.5 to 87.5, and the Friendnet button at 160 + 62.5 = 222.5 sits the same way in the right
  // half.
  bar->twitter_ = iconButton({w * 0.5 * 0.5 - 17.5, 9.5, 25, 25}, "news_twitter_inactiv.png",
                             "news_twitter_activ.png", "Twitter", target, std::move(twitter));
  bar->friendnet_ =
      iconButton({w * 0.5 + w * 0.5 * 0.5 - 17.5, 9.5, 25, 25}, "news_friendnet_inactiv.png",
                 "news_friendnet_activ.png", "Friendnet", target, std::move(friendnet));
  bar->addSubview(bar->twitter_);
  bar->addSubview(bar->friendnet_);
  bar->addSubview(rule);
  bar->addSubview(divider);
  return bar;
}
