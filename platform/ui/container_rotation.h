#pragma once

#include <functional>

#include "platform/ui/application.h"

namespace ui {

class NavigationController;
class TabBarController;

// Answers an application gives in place of every navigation and tab bar
// controller's own rotation answers (a category on both containers). An
// unset answer keeps the container's default: the navigation controller asks
// its top screen, the tab bar controller its supported orientations.
struct ContainerRotationAnswers {
  std::function<bool(NavigationController&, InterfaceOrientation)> navigationShouldAutorotate;
  std::function<void(NavigationController&, InterfaceOrientation, double)> navigationWillRotate;
  std::function<bool(TabBarController&, InterfaceOrientation)> tabBarShouldAutorotate;
  std::function<void(TabBarController&, InterfaceOrientation, double)> tabBarWillRotate;
};
// The process-wide answers; main thread only.
ContainerRotationAnswers& containerRotationAnswers();

}  // namespace ui
