#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "shell/config/kvt_config_service.h"
#include "shell/menu/kvt_navigation_controller.h"

class SidePanelControllerCustomization;

// Fills the container's centre when a configuration reload failed with
// nothing stored: an error picture, a message and a retry button. A retry
// that yields a configuration installs the menu and the timeline itself.
// Main thread.
class KVTConfigReloadViewController : public ui::ViewController, public KVTConfigServiceDelegate {
 public:
  std::shared_ptr<SidePanelControllerCustomization> sidePanelViewController() const {
    return sidePanelViewController_.lock();
  }
  void setSidePanelViewController(std::weak_ptr<SidePanelControllerCustomization> panel) {
    sidePanelViewController_ = std::move(panel);
  }
  const std::shared_ptr<KVTConfigService>& configService() const { return configService_; }
  const std::shared_ptr<ui::Button>& retryButton() const { return retryButton_; }
  const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }

  // The retry: shows the overlay and reloads through the screen's service.
  void doReloadConfig();
  // The timeline in a styled navigation controller.
  std::shared_ptr<KVTNavigationController> initializeNavController();

  void successfullyReloadedConfig(const std::shared_ptr<KVTConfig>& config) override;
  void notReloadedConfig(const std::shared_ptr<KVTConfig>& config) override;
  void failedReloadingConfig(const std::string& errorText) override;

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::weak_ptr<SidePanelControllerCustomization> sidePanelViewController_;
  std::shared_ptr<KVTConfigService> configService_;
  std::shared_ptr<ui::Button> retryButton_;
  std::shared_ptr<ui::Label> messageLabel_;
};
