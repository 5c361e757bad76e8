#pragma once

#include <memory>

#include "platform/ui/alert_view.h"
#include "shell/menu/kvt_menu_view_controller.h"

class SidePanelControllerCustomization;

// The tablet's side menu, shown in a popover: the timeline, countdown and
// live show go to the container's centre, every other section opens as a
// form sheet over the container; the popover is then dismissed. Main thread.
class KVTMenuViewControlleriPad : public KVTMenuViewController {
 public:
  // Held weakly: the container keeps the popover that keeps this menu.
  std::shared_ptr<SidePanelControllerCustomization> sidePanel() const { return sidePanel_.lock(); }
  void setSidePanel(std::weak_ptr<SidePanelControllerCustomization> panel) {
    sidePanel_ = std::move(panel);
  }
  std::shared_ptr<ui::PopoverController> popOverController() const {
    return popOverController_.lock();
  }
  void setPopOverController(std::weak_ptr<ui::PopoverController> p) {
    popOverController_ = std::move(p);
  }

  void viewDidLoad() override;
  void hideTable(bool hide, bool fast) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 protected:
  ui::TableViewCellPtr configuredCell(ui::TableView& table, ui::IndexPath indexPath) override;

 private:
  std::weak_ptr<SidePanelControllerCustomization> sidePanel_;
  std::weak_ptr<ui::PopoverController> popOverController_;
};
