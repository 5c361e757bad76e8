#include "liveshow/screens/kvt_live_time_disabled_view_controller.h"

#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"

void KVTLiveTimeDisabledViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  // The tablet opens the page in a sheet over the centre screen, which only
  // its close button takes away; the phone shows it in the centre.
  if (ui::isPad())
    setCustomBackButtoniPad();
  else
    setMenuButton();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double e = app.size.height - 44;

  auto container = container_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, e));
  container->setBackgroundColor(ui::Color::clearColor());

  auto image = image_ = std::make_shared<ui::ImageView>(ui::Rect(32.5, e / 2 - 222.5, 255, 255).integral());
  image->setImage(gfx::Image::named("img_error_site.png", ui::Screen::mainScreen().scale()));
  container->addSubview(image);

  auto label = label_ = std::make_shared<ui::Label>(ui::Rect(w / 2 - 125, e / 2 + 24, 250, 88));
  label->setNumberOfLines(4);
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setFont(screen_kit::font(screen_kit::kFontLight, 18));
  const char* key = "live_time_disabled_error_text";
  label->setText(screen_kit::localizedText(key));
  container->addSubview(label);

  view()->addSubview(container);
}

void KVTLiveTimeDisabledViewController::viewDidLayoutSubviews() {
  KVTBaseContentViewController::viewDidLayoutSubviews();
  // The tablet's sheet is narrower and lower than the screen the page is
  // laid out for: the picture and the text stay centred in it.
  if (!ui::isPad() || !container_) return;
  const ui::Rect bounds = view()->bounds();
  const double w = bounds.size.width;
  const double e = bounds.size.height;
  container_->setFrame(ui::Rect(0, 0, w, e));
  image_->setFrame(ui::Rect(w / 2 - 127.5, e / 2 - 222.5, 255, 255).integral());
  label_->setFrame(ui::Rect(w / 2 - 125, e / 2 + 24, 250, 88));
}
