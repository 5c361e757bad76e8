#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/observable.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"

namespace ui {

class NavigationController;
class NavigationItem;
class TabBarController;
class ViewController;

using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class ModalPresentationStyle {
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3
};
enum class ModalTransitionStyle {
  CoverVertical = 0,
  FlipHorizontal = 1,
  CrossDissolve = 2,
  PartialCurl = 3
};

// Bits of the supported orientations: 1 << InterfaceOrientation.
enum InterfaceOrientationMask : unsigned {
  kInterfaceOrientationMaskPortrait = 1u << 1,
  kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
  kInterfaceOrientationMaskLandscapeRight = 1u << 3,
  kInterfaceOrientationMaskLandscapeLeft = 1u << 4,
  kInterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
  kInterfaceOrientationMaskAll = 30,
  kInterfaceOrientationMaskAllButUpsideDown = 26,
};

// Seconds a presentation or navigation transition takes when animated.
inline constexpr double kTransitionDuration = 0.35;

// Manages one screen: its lazily loaded view, the appearance callbacks,
// modal presentation, child controllers and rotation. Observable keys
// "view" (whether loaded) and "title". Main thread only.
class ViewController : public ViewControllerBase, public base::Observable {
 public:
  ViewController();
  ~ViewController() override;

  ViewControllerPtr sharedController() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
  }

  // --- The view ---
  // Loads the view on first use (loadView, then viewDidLoad).
  ViewPtr view() override;
  bool isViewLoaded() const { return view_ != nullptr; }
  // Replaces the view; null unloads it.
  void setView(ViewPtr view);
  // Makes the view; the default is a plain view over the application frame.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillUnload() {}
  virtual void viewDidUnload() {}
  // Default: a loaded view outside any window is released (will/did unload).
  virtual void didReceiveMemoryWarning();

  // --- Appearance ---
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  // Containers drive their children's callbacks with these; they reach the
  // children whose views are inside this view. A repeated call is ignored.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
  // True between did-appear and will-disappear.
  bool isVisible() const { return appearance_ == Appearance::Appeared; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // --- Title and bars ---
  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  void setTitle(std::string title);
  const std::shared_ptr<NavigationItem>& navigationItem();
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  bool wantsFullScreenLayout() const { return fullScreenLayout_; }
  void setWantsFullScreenLayout(bool f) { fullScreenLayout_ = f; }
  Size contentSizeForViewInPopover() const { return popoverSize_; }
  void setContentSizeForViewInPopover(Size s) { popoverSize_ = s; }

  // --- Family ---
  ViewControllerPtr parentViewController() const { return parent_.lock(); }
  // The nearest navigation or tab bar controller above (itself excluded).
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;
  const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
  // Adds a child (willMoveToParentViewController: this is sent); the caller
  // adds its view and sends didMoveToParentViewController.
  void addChildViewController(const ViewControllerPtr& child);
  // Detaches from the parent (didMoveToParentViewController: null is sent).
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

  // --- Modal presentation ---
  ViewControllerPtr presentedViewController() const { return presented_; }
  ViewControllerPtr presentingViewController() const { return presenting_.lock(); }
  // The older name of presentedViewController.
  ViewControllerPtr modalViewController() const { return presented_; }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  bool definesPresentationContext() const { return definesContext_; }
  void setDefinesPresentationContext(bool d) { definesContext_ = d; }
  // Presents over this controller's context (the root of its hierarchy
  // unless current-context). Refused (false) while that context already
  // presents one or `controller` is already shown somewhere.
  bool presentViewController(const ViewControllerPtr& controller, bool animated,
                             std::function<void()> completion = nullptr);
  bool presentModalViewController(const ViewControllerPtr& controller, bool animated) {
    return presentViewController(controller, animated);
  }
  // Dismisses what this controller presents, or, when it presents nothing,
  // itself from its presenter (with everything it presents on top).
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
  void dismissModalViewControllerAnimated(bool animated) {
    dismissViewControllerAnimated(animated);
  }

  // --- Rotation ---
  // Older per-orientation question; default: whether the supported mask has it.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
  virtual bool shouldAutorotate() { return true; }
  // Default: all but upside down on the phone, all on the tablet.
  virtual unsigned supportedInterfaceOrientations();
  virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() {
    return InterfaceOrientation::Portrait;
  }
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
    (void)o;
    (void)duration;
  }
  virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration) {
    (void)o;
    (void)duration;
  }
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  // Turns this controller and its children to `o` when shouldAutorotate, the
  // supported mask and the older question all allow it; returns whether it turned.
  bool rotateToInterfaceOrientation(InterfaceOrientation o, double duration = 0.3);

  // Window root hook.
  void didMoveToWindow(Window* window) override;
  std::shared_ptr<Responder> nextResponder() const override;
  base::Value valueForKey(std::string_view key) const override;

 protected:
  // The children that take part in appearance (default: those whose view is
  // loaded and inside this view).
  virtual std::vector<ViewControllerPtr> appearanceChildren() const;

 private:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  void presentNow(const ViewControllerPtr& controller, bool animated,
                  std::function<void()> completion);
  ViewController* presentationContext();
  Rect presentedFrame(Window* window) const;

  ViewPtr view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::vector<ViewControllerPtr> children_;
  ViewControllerPtr presented_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<View> dimmingView_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool definesContext_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool coversContext_ = false;  // the presenter's view is hidden while presented
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  bool hidesBottomBar_ = false;
  bool fullScreenLayout_ = false;
  Size popoverSize_{320, 1100};
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  friend class NavigationController;
};

// Runs `block` on the main loop after `seconds` in the common modes (so a
// drag does not hold transitions back), or at once for 0.
void afterTransition(double seconds, std::function<void()> block);

}  // namespace ui
