#pragma once

#include <memory>

#include "platform/ui/navigation_controller.h"

// The application's one navigation controller class: the menu and every
// content screen in the centre panel are wrapped in it. Main thread.
class KVTNavigationController : public ui::NavigationController {
 public:
  // A controller with `root` (null: an empty stack), styled.
  static std::shared_ptr<KVTNavigationController> initWithRootViewController(
      const ui::ViewControllerPtr& root);
  // A controller whose root is a new timeline screen (the tablet class on
  // the tablet); empty while no class bears that name.
  static std::shared_ptr<KVTNavigationController> initWithFirstLaunchAsRootIfNecessary();

  // The bar background "navbar.png" in the black style, and the title look
  // of every navigation bar made from now on.
  void setStyle();
};

// Gives a navigation bar the application's background and black style.
void KVTStyleNavigationBar(ui::NavigationBar& bar);
