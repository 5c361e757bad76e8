/*
 * Shown as the centre panel after a failed config reload, with a background, an error picture, a
 * message and a retry button laid out by the screen kit. Retry shows the overlay and asks this
 * screen's own config service to reload. On success or an unchanged config it rebuilds the
 * container's menu and centre itself; on failure it only dismisses the overlay, so retry stays
 * available.
 */
#include "shell/config/kvt_config_reload_view_controller.h"

#include "foundation/widgets/progress_overlay.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "shell/kit/analytics.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

void KVTConfigReloadViewController::loadView() { setView(std::make_shared<ui::View>()); }

void KVTConfigReloadViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double h = app.size.height;
  // Content is centred on the height minus 44 points: a height of 480 gives a middle of 218.
  const double middle = (h - 44) / 2;
  view()->setBackgroundColor(ui::Color::blackColor());

  auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, h));
  background->setImage(screen_kit::image(KVTBackgroundImageName()));

  std::weak_ptr<ui::ViewController> weak = sharedController();
  screen_kit::LoadErrorLayout layout;
  layout.width = w;
  layout.middle = middle;
  layout.message = screen_kit::localizedText("config_reloading_error_text");
  layout.target = this;
  // The button holds the screen weakly, so it does not keep it alive, and a press after the screen
  // is gone does nothing.
  layout.retry = [weak] {
    auto self = std::dynamic_pointer_cast<KVTConfigReloadViewController>(weak.lock());
    if (self) self->doReloadConfig();
  };
  auto parts = screen_kit::makeLoadErrorParts(layout);
  auto error = parts.picture;
  messageLabel_ = parts.message;
  retryButton_ = parts.retry;

  view()->addSubview(background);
  view()->addSubview(error);
  view()->addSubview(retryButton_);
  view()->addSubview(messageLabel_);

  configService_ = KVTConfigService::init();
  configService_->setDelegate(
      std::dynamic_pointer_cast<KVTConfigReloadViewController>(sharedController()));
  KVTSendView("reloadConfigError");
}

void KVTConfigReloadViewController::doReloadConfig() {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  // Relies on view() loading the view, whose viewDidLoad makes the service, when retry comes
  // first.
  if (!configService_) view();
  configService_->reloadConfig();
}

std::shared_ptr<KVTNavigationController> KVTConfigReloadViewController::initializeNavController() {
  // Unlike the delegate, this always takes the first-launch path, whatever the event name.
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
  // An unchanged config rebuilds the panels just as a new one does.
  successfullyReloadedConfig(nullptr);
}

void KVTConfigReloadViewController::failedReloadingConfig(const std::string& errorText) {
  (void)errorText;
  ProgressOverlay::dismiss();
}
