#pragma once

#include <memory>

#include "platform/base/observable.h"
#include "platform/gfx/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

// Container states.
enum SidePanelState : int {
  kSidePanelCenterVisible = 1,
  kSidePanelLeftVisible = 2,
  kSidePanelRightVisible = 3,
};
// Container styles.
enum SidePanelStyle : int { kSidePanelSingleActive = 0, kSidePanelMultipleActive = 1 };

// A container of up to three panels: the centre lies on top and fills the
// view; a side panel is revealed by sliding the centre aside (menu button,
// a horizontal pan on the centre, or a call), and a tap on the uncovered
// strip or a pan back slides it home. Slides run on the run loop clock.
// Main thread.
class SidePanelController : public ui::ViewController, public ui::GestureRecognizerDelegate {
 public:
  SidePanelController();
  ~SidePanelController() override;

  std::shared_ptr<SidePanelController> sharedPanel() {
    return std::static_pointer_cast<SidePanelController>(sharedController());
  }

  // --- Panels ---
  const ui::ViewControllerPtr& leftPanel() const { return leftPanel_; }
  void setLeftPanel(const ui::ViewControllerPtr& panel);
  const ui::ViewControllerPtr& centerPanel() const { return centerPanel_; }
  void setCenterPanel(const ui::ViewControllerPtr& panel);
  const ui::ViewControllerPtr& rightPanel() const { return rightPanel_; }
  void setRightPanel(const ui::ViewControllerPtr& panel);
  ui::ViewControllerPtr visiblePanel() const { return visiblePanel_.lock(); }

  // --- State ---
  int state() const { return state_; }
  void setState(int state);
  int style() const { return style_; }
  void setStyle(int style);
  bool centerPanelHidden() const { return centerPanelHidden_; }

  // --- Containers ---
  const ui::ViewPtr& leftPanelContainer() const { return leftPanelContainer_; }
  const ui::ViewPtr& rightPanelContainer() const { return rightPanelContainer_; }
  const ui::ViewPtr& centerPanelContainer() const { return centerPanelContainer_; }
  const ui::ViewPtr& tapView() const { return tapView_; }
  void setTapView(ui::ViewPtr view);

  // --- Geometry and behaviour (defaults as set at construction) ---
  double leftGapPercentage = 0.8;
  double leftFixedWidth = 0;
  double rightGapPercentage = 0.8;
  double rightFixedWidth = 0;
  double minimumMovePercentage = 0.15;
  double maximumAnimationDuration = 0.2;
  double bounceDuration = 0.1;
  double bouncePercentage = 0.075;
  bool panningLimitedToTopViewController = true;
  bool recognizesPanGesture = true;
  bool canUnloadRightPanel = false;
  bool canUnloadLeftPanel = false;
  bool shouldResizeLeftPanel = false;
  bool shouldResizeRightPanel = false;
  bool allowLeftOverpan = true;
  bool allowRightOverpan = true;
  bool bounceOnSidePanelOpen = true;
  bool bounceOnSidePanelClose = false;
  bool shouldDelegateAutorotateToVisiblePanel = true;

  double leftVisibleWidth();
  double rightVisibleWidth();

  // --- Showing ---
  void showLeftPanel(bool animated);
  void showRightPanel(bool animated);
  virtual void showCenterPanel(bool animated);
  // Left: state 2 shows the centre, state 1 the left panel, state 3 nothing.
  virtual void toggleLeftPanel(ui::View* sender);
  virtual void toggleRightPanel(ui::View* sender);
  void setCenterPanelHidden(bool hidden);
  void setCenterPanelHidden(bool hidden, bool animated, double duration);

  // --- Hooks for subclasses ---
  virtual ui::BarButtonItemPtr leftButtonForCenterPanel();
  // The shared three-bar menu image, drawn once.
  static std::shared_ptr<const gfx::Image> defaultImage();
  virtual void styleContainer(ui::View& container, bool animate, double duration);
  virtual void stylePanel(ui::View& panel);
  virtual void placeButtonForLeftPanel();
  virtual void centerPanelTapped();
  virtual void addPanGestureToView(ui::View& view);
  void handlePan(ui::GestureRecognizer& recognizer);

  // --- View controller ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
  void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                 double duration) override;
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

 protected:
  // The resting frame of the centre container in the current state.
  ui::Rect adjustCenterFrame();
  ui::Rect centerPanelRestingFrame() const { return centerPanelRestingFrame_; }
  std::shared_ptr<ui::PanGestureRecognizer> makePanRecognizer(
      std::function<void(ui::GestureRecognizer&)> action);

 private:
  void configureContainers();
  void layoutSideContainers(bool animate, double duration);
  void layoutSidePanels();
  void swapCenter(const ui::ViewControllerPtr& from, const ui::ViewControllerPtr& to);
  void loadCenterPanel();
  void loadLeftPanel();
  void loadRightPanel();
  void unloadPanels();
  void showLeftPanel(bool animated, bool bounce);
  void showRightPanel(bool animated, bool bounce);
  // The left or the right panel; the other parts of showing are the same.
  void showSidePanel(bool left, bool animated, bool bounce);
  void showCenterPanel(bool animated, bool bounce);
  void hideCenterPanel();
  void unhideCenterPanel();
  void animateCenterPanel(bool shouldBounce, std::function<void(bool)> completion);
  double calculatedDuration();
  double correctMovement(double movement);
  bool validateThreshold(double movement);
  void completePan(double deltaX);
  void undoPan();
  void addTapGestureToView(ui::View& view);
  void toggleScrollsToTop(bool center, bool left, bool right);
  bool isOnTopLevelViewController(const ui::ViewControllerPtr& root) const;
  void detach(const ui::ViewControllerPtr& panel);
  void attachSide(const ui::ViewControllerPtr& panel);
  std::weak_ptr<SidePanelController> weakSelf() { return sharedPanel(); }

  ui::Rect centerPanelRestingFrame_;
  ui::Point locationBeforePan_;
  ui::ViewPtr leftPanelContainer_;
  ui::ViewPtr rightPanelContainer_;
  ui::ViewPtr centerPanelContainer_;
  ui::ViewPtr tapView_;
  int style_ = kSidePanelSingleActive;
  int state_ = 0;
  ui::ViewControllerPtr leftPanel_;
  ui::ViewControllerPtr centerPanel_;
  ui::ViewControllerPtr rightPanel_;
  std::weak_ptr<ui::ViewController> visiblePanel_;
  bool centerPanelHidden_ = false;
};

// The side-panel container around a screen: its parent, or the parent's
// parent and so on; null when there is none.
std::shared_ptr<SidePanelController> sidePanelController(const ui::ViewController& controller);
