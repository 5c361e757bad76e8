#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/navigation_bar.h"
#include "platform/ui/view_controller.h"

namespace ui {

class NavigationController;

// Told around every change of the shown controller. Main thread.
class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void willShowViewController(NavigationController& nav, ViewController& vc,
                                      bool animated) {
    (void)nav;
    (void)vc;
    (void)animated;
  }
  virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {
    (void)nav;
    (void)vc;
    (void)animated;
  }
};

// A stack of screens under a navigation bar (and an optional toolbar). The
// top controller's view fills the content area; push and pop run the
// appearance callbacks in the platform's order (old will-disappear, new
// will-appear, old did-disappear, new did-appear). Observable key
// "viewControllers" (the stack's size) is announced on every stack change.
// Main thread.
class NavigationController : public ViewController {
 public:
  NavigationController();
  static std::shared_ptr<NavigationController> withRootViewController(
      const ViewControllerPtr& root);

  const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
  // Refuses controllers that are already in a stack or have another parent.
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
  ViewControllerPtr topViewController() const;
  // The modal screen over the top one, else the top one.
  ViewControllerPtr visibleViewController() const;
  bool pushViewController(const ViewControllerPtr& vc, bool animated);
  // Null (and nothing happens) at the root.
  ViewControllerPtr popViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& vc, bool animated);

  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

  const std::shared_ptr<NavigationBar>& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  const std::shared_ptr<Toolbar>& toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  // The toolbar shows the top controller's items.
  void setToolbarItems(const ViewController& vc, std::vector<BarButtonItemPtr> items);

  // Where the top controller's view goes, in the navigation view's space.
  Rect contentFrame();

  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
  void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) override;
  base::Value valueForKey(std::string_view key) const override;

 private:
  void change(std::vector<ViewControllerPtr> next, bool animated);
  void layout();
  void syncBar();

  std::vector<ViewControllerPtr> stack_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<Toolbar> toolbar_;
  std::map<const ViewController*, std::vector<BarButtonItemPtr>> toolbarItems_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
};

}  // namespace ui
