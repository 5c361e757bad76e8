#include "shell/config/kvt_config_reload_view_controller.h"

#include <cmath>

#include "foundation/widgets/progress_overlay.h"
#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "sdk/analytics/ana.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

namespace {

constexpr std::uint32_t kReloadMaskBlack = 3;

std::shared_ptr<gfx::Image> reloadImage(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

std::string reloadText(const char* key) { return languageSelectedStringForKey(key).value_or(key); }

ui::Font fontNamed(const char* name, double size) {
  return ui::Font::named(name, size).value_or(ui::Font::systemFont(size));
}

}  // namespace

void KVTConfigReloadViewController::loadView() { setView(std::make_shared<ui::View>()); }

void KVTConfigReloadViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double h = app.size.height;
  const double middle = (h - 44) / 2;
  view()->setBackgroundColor(ui::Color::blackColor());

  auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, h));
  background->setImage(reloadImage(KVTBackgroundImageName()));

  const double errorX = w / 2 - 127.5;
  const double errorY = middle - 212.5;
  auto error = std::make_shared<ui::ImageView>(
      ui::Rect(std::floor(errorX), std::floor(errorY), std::ceil(errorX + 255) - std::floor(errorX),
               std::ceil(errorY + 255) - std::floor(errorY)));
  error->setImage(reloadImage("img_error.png"));

  messageLabel_ = std::make_shared<ui::Label>(ui::Rect(w / 2 - 125, middle, 250, 88));
  messageLabel_->setBackgroundColor(ui::Color::clearColor());
  messageLabel_->setTextColor(ui::Color::whiteColor());
  messageLabel_->setText(reloadText("config_reloading_error_text"));
  messageLabel_->setTextAlignment(gfx::TextAlignment::Center);
  messageLabel_->setFont(fontNamed("HelveticaNeue-Light", 18));
  messageLabel_->setNumberOfLines(0);

  retryButton_ = ui::Button::withType(ui::ButtonType::Custom);
  retryButton_->setBackgroundImage(reloadImage("btn_blue.png"), ui::kControlStateNormal);
  retryButton_->setFrame({w / 2 - 50, middle + 88, 100, 44});
  retryButton_->setTitle(reloadText("config_reloading_button_title"), ui::kControlStateNormal);
  retryButton_->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  retryButton_->titleLabel()->setFont(fontNamed("HelveticaNeue-Medium", 12));
  std::weak_ptr<ui::ViewController> weak = sharedController();
  retryButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        auto self = std::dynamic_pointer_cast<KVTConfigReloadViewController>(weak.lock());
        if (self) self->doReloadConfig();
      },
      ui::kControlEventTouchUpInside);

  view()->addSubview(background);
  view()->addSubview(error);
  view()->addSubview(retryButton_);
  view()->addSubview(messageLabel_);

  configService_ = KVTConfigService::init();
  configService_->setDelegate(
      std::dynamic_pointer_cast<KVTConfigReloadViewController>(sharedController()));
  if (auto tracker = ANA::sharedInstance()->defaultTracker()) {
    tracker->sendView(std::string("reloadConfigError"));
  }
}

void KVTConfigReloadViewController::doReloadConfig() {
  ProgressOverlay::showWithMaskType(kReloadMaskBlack);
  if (!configService_) view();
  configService_->reloadConfig();
}

std::shared_ptr<KVTNavigationController> KVTConfigReloadViewController::initializeNavController() {
  auto nav = KVTNavigationController::initWithFirstLaunchAsRootIfNecessary();
  KVTStyleNavigationBar(*nav->navigationBar());
  return nav;
}

void KVTConfigReloadViewController::successfullyReloadedConfig(
    const std::shared_ptr<KVTConfig>& config) {
  (void)config;
  ProgressOverlay::dismiss();
  auto container = sidePanelViewController();
  if (!container) return;
  // Keeps this screen alive while it replaces itself.
  auto keep = sharedController();
  container->setLeftPanel(KVTNavigationController::initWithRootViewController(
      std::make_shared<KVTMenuViewController>()));
  container->setCenterPanel(initializeNavController());
}

void KVTConfigReloadViewController::notReloadedConfig(const std::shared_ptr<KVTConfig>& config) {
  (void)config;
  successfullyReloadedConfig(nullptr);
}

void KVTConfigReloadViewController::failedReloadingConfig(const std::string& errorText) {
  (void)errorText;
  ProgressOverlay::dismiss();
}
