#pragma once

#include <memory>

#include "platform/ui/alert_view.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

// The application's container on the tablet: the same menu button, but the
// side menu opens in a popover (a new menu each time) instead of sliding
// the centre, so the container stays in state 1; portrait only. Main thread.
class SidePanelControllerCustomizationiPad : public SidePanelControllerCustomization {
 public:
  const std::shared_ptr<ui::PopoverController>& menuPopOver() const { return menuPopOver_; }
  void setMenuPopOver(std::shared_ptr<ui::PopoverController> p) { menuPopOver_ = std::move(p); }

  // Dismisses a visible menu popover, else presents a new one from `sender`.
  void toggleLeftPanel(ui::View* sender) override;
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
  bool shouldAutorotate() override { return false; }
  unsigned supportedInterfaceOrientations() override {
    return ui::kInterfaceOrientationMaskPortrait;
  }

 private:
  std::shared_ptr<ui::PopoverController> menuPopOver_;
};
