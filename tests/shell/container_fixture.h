#pragma once

#include <memory>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "platform/ui/device_input.h"
#include "platform/ui/navigation_controller.h"
#include "shell/menu/ipad/kvt_menu_view_controller_ipad.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/sidepanel/ipad/side_panel_controller_customization_ipad.h"
#include "shell/sidepanel/side_panel_controller_customization.h"
#include "tests/shell/shell_ui_fixture.h"

namespace shelltest {

// A stored configuration ("pre-event") and a window whose root is the
// container of an idiom, built as the application builds it.
class ContainerTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    useStore();
    config_ = std::dynamic_pointer_cast<KVTConfig>(
        ST_createInContext(KVTConfig::kEntityName, ST_defaultContext()));
    config_->setValue("etag", "v1");
    config_->setValue("secondScreenMode", "pre-event");
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    ShellUiTest::TearDown();
  }

  // A window whose root is the container of the idiom: the menu on the left,
  // a content screen in the centre; bounces as the application sets them.
  void build(bool pad, bool bounce = false) {
    setPad(pad);
    if (pad) {
      container_ = std::make_shared<SidePanelControllerCustomizationiPad>();
      container_->recognizesPanGesture = false;
    } else {
      container_ = std::make_shared<SidePanelControllerCustomization>();
    }
    container_->bounceOnSidePanelOpen = bounce;
    container_->bounceOnSidePanelClose = false;
    menu_ = std::make_shared<KVTMenuViewController>();
    container_->setLeftPanel(KVTNavigationController::initWithRootViewController(menu_));
    screen_ = std::make_shared<TimelineScreen>();
    container_->setCenterPanel(KVTNavigationController::initWithRootViewController(screen_));
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(container_);
    window_->makeKeyAndVisible();
    idle();
  }

  double centerX() const { return container_->centerPanelContainer()->frame().origin.x; }
  double tableX() const {
    menu_->view();
    return menu_->tableView()->frame().origin.x;
  }
  ui::View& menuButton() const {
    return *screen_->navigationItem()->leftBarButtonItem()->customView();
  }
  ui::Point inWindow(double x, double y) const {
    return container_->view()->convertPointTo({x, y}, nullptr);
  }
  // Drags horizontally across the centre by `dx` points.
  void drag(double fromX, double dx) {
    ui::DeviceInput input(window_.get());
    ASSERT_TRUE(input.drag(inWindow(fromX, 240), inWindow(fromX + dx, 240), 0.3, 10));
    run(1);
  }

  std::shared_ptr<KVTConfig> config_;
  std::shared_ptr<SidePanelControllerCustomization> container_;
  std::shared_ptr<KVTMenuViewController> menu_;
  std::shared_ptr<TimelineScreen> screen_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace shelltest
