/*
 * Declares the tab container. tabs_ holds the children and selected_ indexes into it; past the
 * end, selectedViewController() is null. tabBar() creates its bar lazily, loadView builds the host
 * view that frames the bar and the selected view, and show() performs the swaps.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

namespace ui {

// Screens switched by a tab bar at the bottom. Main thread.
class TabBarController : public ViewController {
 public:
  TabBarController() = default;
  const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
  ViewControllerPtr selectedViewController() const;
  size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(size_t index);
  void setSelectedViewController(const ViewControllerPtr& vc);
  const ViewPtr& tabBar();

  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) override;

 private:
  void show(const ViewControllerPtr& from, const ViewControllerPtr& to);
  std::vector<ViewControllerPtr> tabs_;
  size_t selected_ = 0;
  ViewPtr tabBar_;
};

}  // namespace ui
