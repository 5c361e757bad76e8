/*
 * Opens the side menu as a popover on the tablet and fixes the container to portrait.
 */
#include "shell/sidepanel/ipad/side_panel_controller_customization_ipad.h"

#include "shell/menu/ipad/kvt_menu_view_controller_ipad.h"

void SidePanelControllerCustomizationiPad::toggleLeftPanel(ui::View* sender) {
  // A second tap while the popover is visible closes it.
  if (menuPopOver_ && menuPopOver_->isPopoverVisible()) {
    menuPopOver_->dismissPopoverAnimated(true);
    return;
  }
  // Each call makes a new menu and popover, and links them both ways.
  auto menu = std::make_shared<KVTMenuViewControlleriPad>();
  menu->setSidePanel(std::static_pointer_cast<SidePanelControllerCustomization>(sharedPanel()));
  menuPopOver_ = std::make_shared<ui::PopoverController>(menu);
  menu->setPopOverController(menuPopOver_);
  // With no sender the popover is built but not shown.
  if (!sender) return;
  auto anchor = ui::BarButtonItem::withCustomView(sender->shared());
  menuPopOver_->presentFromBarButtonItem(*anchor, ui::kPopoverArrowDirectionUp, true);
}

bool SidePanelControllerCustomizationiPad::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) {
  (void)o;
  // Rejects every orientation.
  return false;
}
