#include "liveshow/screens/kvt_live_time_disabled_view_controller.h"

#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "shell/localization/string_localization.h"

void KVTLiveTimeDisabledViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setMenuButton();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double e = app.size.height - 44;

  auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, e));
  container->setBackgroundColor(ui::Color::clearColor());

  auto image = std::make_shared<ui::ImageView>(ui::Rect(32.5, e / 2 - 222.5, 255, 255).integral());
  image->setImage(gfx::Image::named("img_error_site.png", ui::Screen::mainScreen().scale()));
  container->addSubview(image);

  auto label = std::make_shared<ui::Label>(ui::Rect(w / 2 - 125, e / 2 + 24, 250, 88));
  label->setNumberOfLines(4);
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setFont(ui::Font::named("HelveticaNeue-Light", 18).value_or(ui::Font::systemFont(18)));
  const char* key = "live_time_disabled_error_text";
  label->setText(languageSelectedStringForKey(key).value_or(key));
  container->addSubview(label);

  view()->addSubview(container);
}
