/*
 * Tests navigation and modal presentation by the appearance callbacks that each Screen writes into
 * the fixture's shared log_. Each test makes controllers with screen(), puts one in a fresh key
 * window with show(), then pushes, pops, presents, rotates or sends memory warnings and compares
 * the log and the links between controllers. show() clears log_ last, so the root's own load and
 * appear entries are never checked. With animated transitions the will-callbacks come at once, and
 * the did-callbacks only after run(1) advances the fixture.
 */
#include "platform/ui/navigation_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::ModalPresentationStyle;
using ui::NavigationController;
using ui::ViewController;

// Records every appearance callback as "<name>.<callback>".
class Screen : public ViewController {
 public:
  // Screen holds a raw pointer to a log it does not own. In the fixture, window_ is declared after
  // log_ and so is destroyed first, keeping the log alive while the window lets go of its screens.
  Screen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_->push_back(name_ + ".load"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class NavigationTest : public uitest::UiTest {
 protected:
  // A new window replaces any earlier one, so each pass of a loop starts from its own root.
  void show(const std::shared_ptr<ViewController>& root) {
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    log_.clear();
  }
  std::shared_ptr<Screen> screen(const std::string& name) {
    return std::make_shared<Screen>(name, &log_);
  }
  std::vector<std::string> log_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(NavigationTest, PushAndPopRunAppearanceInPlatformOrder) {
  auto a = screen("A");
  auto nav = NavigationController::withRootViewController(a);
  int changes = 0;
  // Counts every change to the viewControllers key. The total of 6 checked at the end shows that
  // the refused push and the refused pop add nothing.
  nav->addObserver("viewControllers", 0,
                   [&](const std::string&, const base::Dictionary&) { ++changes; });
  show(nav);

  auto b = screen("B");
  // B loads before A is told it will disappear. Only the will-callbacks have run until run(1).
  ASSERT_TRUE(nav->pushViewController(b, true));
  EXPECT_EQ(log_, (std::vector<std::string>{"B.load", "A.willDisappear", "B.willAppear"}));
  run(1);
  EXPECT_EQ(log_, (std::vector<std::string>{"B.load", "A.willDisappear", "B.willAppear",
                                            "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->navigationController(), nav);
  // Once covered by B, A's view is taken out of the window.
  EXPECT_FALSE(a->view()->window());
  // A controller already in the stack is refused and returns false.
  EXPECT_FALSE(nav->pushViewController(b, false)) << "already in the stack";

  log_.clear();
  // The bar's back button pops, through the device input.
  ASSERT_TRUE(nav->navigationBar()->backButton()->window());
  EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Back");
  // The pop is reached by tapping the bar's button, not by calling pop directly.
  ui::DeviceInput().tap(*nav->navigationBar()->backButton());
  run(1);
  EXPECT_EQ(log_, (std::vector<std::string>{"B.willDisappear", "A.willAppear", "B.didDisappear",
                                            "A.didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(b->parentViewController());
  // A stack holding only its root refuses to pop.
  EXPECT_FALSE(nav->popViewControllerAnimated(false)) << "the root stays";

  auto c = screen("C");
  auto d = screen("D");
  nav->setViewControllers({a, c, d}, false);
  // From the stack {a, c, d}, popping to the root returns the two controllers it removed, c and d.
  EXPECT_EQ(nav->popToRootViewControllerAnimated(false).size(), 2u);
  nav->pushViewController(c, false);
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(changes, 6) << "push, pop, set, pop to root, push, pop";
  // The key's value is read as a count, 1 here for the single root left after the last pop.
  EXPECT_EQ(nav->valueForKey("viewControllers").integerValue(), 1);
}

TEST_F(NavigationTest, ModalFullScreenHidesThePresenterButAFormSheetDoesNot) {
  // On the tablet the form sheet leaves A in place, so A gets no callbacks. On the phone the same
  // sheet covers A and A disappears and reappears.
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "tablet" : "phone");
    kit::Sandbox::setPad(pad);
    auto a = screen("A");
    show(NavigationController::withRootViewController(a));
    auto m = screen("M");
    m->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    bool done = false;
    ASSERT_TRUE(a->presentViewController(m, true, [&] { done = true; }));
    EXPECT_FALSE(done);
    run(1);
    EXPECT_TRUE(done);
    // Presenting from A inside a navigation controller makes the navigation controller the
    // presenter, not A.
    EXPECT_EQ(m->presentingViewController(), a->navigationController());
    if (pad) {
      EXPECT_EQ(log_, (std::vector<std::string>{"M.load", "M.willAppear", "M.didAppear"}));
      EXPECT_EQ(m->view()->frame(), ui::Rect(114, 202, 540, 620));
    } else {
      EXPECT_EQ(log_, (std::vector<std::string>{"M.load", "A.willDisappear", "M.willAppear",
                                                "A.didDisappear", "M.didAppear"}));
    }
    log_.clear();
    m->dismissViewControllerAnimated(false);
    if (pad) {
      EXPECT_EQ(log_, (std::vector<std::string>{"M.willDisappear", "M.didDisappear"}));
    } else {
      EXPECT_EQ(log_, (std::vector<std::string>{"M.willDisappear", "A.willAppear", "M.didDisappear",
                                                "A.didAppear"}));
    }
    // After dismissal M's view has left the window and the presenter no longer holds it.
    EXPECT_FALSE(m->view()->window());
    EXPECT_FALSE(a->navigationController()->presentedViewController());
  }
}

TEST_F(NavigationTest, PresentingTwiceFromOneContextIsRefused) {
  auto a = screen("A");
  show(a);
  // One controller presents one modal at a time; N is refused until M is dismissed.
  ASSERT_TRUE(a->presentModalViewController(screen("M"), false));
  EXPECT_FALSE(a->presentModalViewController(screen("N"), false));
  a->dismissModalViewControllerAnimated(false);
  EXPECT_TRUE(a->presentModalViewController(screen("N"), false));
}

TEST_F(NavigationTest, MemoryWarningUnloadsOnlyViewsOffScreen) {
  auto a = screen("A");
  auto b = screen("B");
  auto nav = NavigationController::withRootViewController(a);
  show(nav);
  nav->pushViewController(b, false);
  // Only A's view, covered by B, is unloaded; B's view stays because it is on screen.
  ui::Application::sharedApplication()->receiveMemoryWarning();
  EXPECT_FALSE(a->isViewLoaded());
  EXPECT_TRUE(b->isViewLoaded());
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(a->isViewLoaded()) << "reloaded when shown again";
}

TEST_F(NavigationTest, RotationFollowsTheSupportedMask) {
  auto a = screen("A");
  show(a);
  EXPECT_TRUE(a->rotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
  // Upside-down portrait is refused on the phone, so the orientation stays LandscapeLeft.
  EXPECT_FALSE(a->rotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown))
      << "not on the phone by default";
  EXPECT_EQ(a->interfaceOrientation(), ui::InterfaceOrientation::LandscapeLeft);
}

}  // namespace
