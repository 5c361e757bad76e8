/*
 * Exercises the side-panel container on phone and tablet through the ContainerTest fixture, whose
 * build() places a container with a menu and a root screen (screen_) in a key window. Touches go
 * through DeviceInput on that window. The fixture's centerX() and tableX() read where the centre
 * panel and the menu table sit after run() advances the manual clock. On a phone the 320-point
 * centre slides to x 256 to show the menu, whose table moves from -252 to 0. On a tablet the menu
 * button opens a popover and the centre never moves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "platform/ui/device_input.h"
#include "platform/ui/navigation_controller.h"
#include "shell/menu/ipad/kvt_menu_view_controller_ipad.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/sidepanel/ipad/side_panel_controller_customization_ipad.h"
#include "shell/sidepanel/side_panel_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"
#include "tests/shell/container_fixture.h"

namespace shelltest {
namespace {

using SidePanelTest = ContainerTest;

TEST_F(SidePanelTest, DefaultsAndGeometryOnAPhone) {
  build(false);
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(container_->view()->bounds().size.width, 320);
  // With the menu open, 256 of the 320 points are menu, and the centre keeps a 64-point strip on
  // the right.
  EXPECT_EQ(container_->leftVisibleWidth(), 256);
  EXPECT_DOUBLE_EQ(container_->minimumMovePercentage, 0.15);
  EXPECT_DOUBLE_EQ(container_->maximumAnimationDuration, 0.2);
  EXPECT_TRUE(container_->leftPanelContainer()->isHidden());
  // The menu button is the application's own, placed on the centre's root screen.
  auto item = screen_->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->customView());
  EXPECT_EQ(item->customView()->frame().size, ui::Size(40, 30));
  // When closed, the menu table sits at -252, off screen to the left.
  EXPECT_EQ(tableX(), -252);
}

TEST_F(SidePanelTest, MenuButtonOpensAndTapOnTheCentreCloses) {
  build(false);
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(menuButton()));
  // The state changes on the tap itself; the slide to 256 completes only after run().
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
  run(1);
  EXPECT_EQ(centerX(), 256);
  EXPECT_FALSE(container_->leftPanelContainer()->isHidden());
  // While the menu shows, the root screen's background image is cleared, and the screen is told
  // once that the menu opened.
  EXPECT_EQ(screen_->background()->image(), nullptr);
  EXPECT_EQ(screen_->adjustments, std::vector<bool>{true});
  EXPECT_EQ(tableX(), 0);
  ASSERT_TRUE(container_->tapView());

  // The tap view covers the whole centre, the menu button included.
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(menuButton()));
  run(1);
  // Closing restores the background, reports false, puts the table back at -252 and removes the
  // tap view.
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
  EXPECT_TRUE(container_->leftPanelContainer()->isHidden());
  EXPECT_NE(screen_->background()->image(), nullptr);
  EXPECT_EQ(screen_->adjustments, (std::vector<bool>{true, false}));
  EXPECT_EQ(tableX(), -252);
  EXPECT_FALSE(container_->tapView());

  // The toggle from code: open, then a tap in the uncovered strip.
  container_->toggleLeftPanel(nullptr);
  run(1);
  // x 300 lies right of 256, in the strip of centre still on screen, so the tap closes the menu.
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(inWindow(300, 300)));
  run(1);
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
}

TEST_F(SidePanelTest, PanOpensOnlyBeyondTheThresholdAndClosesBack) {
  build(false);
  drag(40, 40);  // below 48 points: back home
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
  EXPECT_EQ(tableX(), -252);
  // Every step of a pan from the centre clears the background; the end with
  // the centre visible puts it back.
  EXPECT_NE(screen_->background()->image(), nullptr);
  ASSERT_GE(screen_->adjustments.size(), 2u);
  EXPECT_TRUE(screen_->adjustments.front());
  EXPECT_FALSE(screen_->adjustments.back());

  // A 120-point drag clears the threshold, so the pan ends with the menu open.
  drag(40, 120);
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
  EXPECT_EQ(centerX(), 256);
  EXPECT_EQ(tableX(), 0);
  EXPECT_EQ(screen_->background()->image(), nullptr);

  drag(300, -30);  // too short to close
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
  EXPECT_EQ(centerX(), 256);
  // A 100-point drag back closes the menu and puts the background back.
  drag(300, -100);
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
  EXPECT_EQ(tableX(), -252);
  EXPECT_NE(screen_->background()->image(), nullptr);
}

TEST_F(SidePanelTest, MenuTableFollowsTheFingerDuringAPan) {
  build(false);
  ui::DeviceInput input(window_.get());
  ASSERT_TRUE(input.touchDown({inWindow(40, 240)}));
  input.touchMove({inWindow(60, 240)});
  input.touchMove({inWindow(100, 240)});
  // The centre view's first pan recognizer, found by type, supplies the translation the container
  // follows.
  auto* pan = [&]() -> ui::PanGestureRecognizer* {
    for (const auto& r : container_->centerPanel()->view()->gestureRecognizers()) {
      if (auto* p = dynamic_cast<ui::PanGestureRecognizer*>(r.get())) return p;
    }
    return nullptr;
  }();
  ASSERT_NE(pan, nullptr);
  const double t = pan->translationInView(menu_->view().get()).x;
  EXPECT_GT(t, 0);
  // While the finger is down, the table moves by the translation from its closed spot, and the
  // centre moves by the same translation measured in its own container.
  EXPECT_DOUBLE_EQ(tableX(), -252 + t - 29);
  EXPECT_DOUBLE_EQ(centerX(), pan->translationInView(container_->centerPanelContainer().get()).x);
  input.touchUp();
  // Released after 60 points of movement, above the 48 noted earlier, the pan ends open.
  run(1);
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
}

TEST_F(SidePanelTest, BounceOvershootsAndSettlesOnlyWhenAsked) {
  for (bool bounce : {false, true}) {
    build(false, bounce);
    ui::DeviceInput input(window_.get());
    // A 100-point drag over 0.3 s in 10 steps; centreX is then sampled every 0.01 s for 0.6 s to
    // catch any overshoot.
    ASSERT_TRUE(input.drag(inWindow(40, 240), inWindow(140, 240), 0.3, 10));
    double highest = centerX();
    for (int i = 0; i < 60; ++i) {
      run(0.01);
      highest = std::max(highest, centerX());
    }
    EXPECT_EQ(container_->state(), kSidePanelLeftVisible) << bounce;
    EXPECT_EQ(centerX(), 256) << bounce;
    if (bounce) {
      EXPECT_GT(highest, 256);
    } else {
      EXPECT_EQ(highest, 256);
    }
    // Removes this round's container from the window before the next build.
    window_->setRootViewController(nullptr);
  }
}

TEST_F(SidePanelTest, NoLeftPanelMeansNoButtonAndNoPan) {
  setPad(false);
  // Built by hand with no left panel, unlike build().
  container_ = std::make_shared<SidePanelControllerCustomization>();
  screen_ = std::make_shared<TimelineScreen>();
  container_->setCenterPanel(KVTNavigationController::initWithRootViewController(screen_));
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  window_->setRootViewController(container_);
  window_->makeKeyAndVisible();
  idle();
  // Without a left panel the root gets no menu button, and a 150-point pan leaves the centre where
  // it is.
  EXPECT_FALSE(screen_->navigationItem()->leftBarButtonItem());
  drag(40, 150);
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
}

TEST_F(SidePanelTest, PushedScreenStopsPanningUntilPopped) {
  build(false);
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
  nav->pushViewController(std::make_shared<NamedScreen>("Detail"), false);
  idle();
  // With a pushed screen on top the pan is ignored; after the pop, the same drag opens the menu.
  drag(40, 150);
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  nav->popViewControllerAnimated(false);
  idle();
  drag(40, 150);
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
}

TEST_F(SidePanelTest, ReplacingTheCentreWhileTheMenuShowsSlidesOldOutAndNewIn) {
  build(false);
  container_->toggleLeftPanel(nullptr);
  run(1);
  auto next = std::make_shared<TimelineScreen>();
  container_->setCenterPanel(KVTNavigationController::initWithRootViewController(next));
  // The state switches at once, but the old centre first slides out to x 320, the full width.
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 320);  // the old centre leaves to the right
  // After 0.25 s the new screen is loaded and inside the centre container. After another second it
  // rests at 0 and the old screen is gone from the container.
  run(0.25);
  EXPECT_TRUE(next->isViewLoaded());
  EXPECT_TRUE(next->view()->isDescendantOfView(container_->centerPanelContainer().get()));
  run(1);
  EXPECT_EQ(centerX(), 0);
  EXPECT_FALSE(screen_->isViewLoaded() &&
               screen_->view()->isDescendantOfView(container_->centerPanelContainer().get()));
  // The new root got the menu button.
  EXPECT_TRUE(next->navigationItem()->leftBarButtonItem());
}

TEST_F(SidePanelTest, ToggleWhileTheRightPanelShowsDoesNothingAndHidingNeedsASidePanel) {
  setPad(false);
  auto container = std::make_shared<SidePanelController>();
  container->setLeftPanel(std::make_shared<ui::ViewController>());
  container->setRightPanel(std::make_shared<ui::ViewController>());
  container->setCenterPanel(std::make_shared<ui::ViewController>());
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  window_->setRootViewController(container);
  window_->makeKeyAndVisible();
  // Hiding the centre is refused while the centre is the visible panel.
  container->setCenterPanelHidden(true);
  EXPECT_FALSE(container->centerPanelHidden());
  container->showRightPanel(false);
  // Showing the right panel moves the centre 256 points to the left.
  EXPECT_EQ(container->centerPanelContainer()->frame().origin.x, -256);
  // Toggling the left panel while the right one shows leaves the state unchanged.
  container->toggleLeftPanel(nullptr);
  run(1);
  EXPECT_EQ(container->state(), kSidePanelRightVisible);
  // With a side panel showing, hiding the centre now succeeds and hides its container.
  container->setCenterPanelHidden(true);
  run(1);
  EXPECT_TRUE(container->centerPanelHidden());
  EXPECT_TRUE(container->centerPanelContainer()->isHidden());
  // Showing the centre unhides it and brings it back to x 0.
  container->showCenterPanel(false);
  EXPECT_FALSE(container->centerPanelHidden());
  EXPECT_EQ(container->state(), kSidePanelCenterVisible);
  EXPECT_EQ(container->centerPanelContainer()->frame().origin.x, 0);
}

TEST_F(SidePanelTest, PhoneRotatesOnlyForTheFullScreenGallery) {
  build(false);
  EXPECT_FALSE(container_->shouldAutorotate());
  EXPECT_EQ(container_->supportedInterfaceOrientations(), 2u);
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
  // Only the top screen's class matters here. Pushing the gallery class enables autorotation and
  // changes the supported mask, and popping it restores both.
  nav->pushViewController(std::make_shared<NamedScreen>(kPhotoGalleryViewControllerClass), false);
  EXPECT_TRUE(container_->shouldAutorotate());
  EXPECT_EQ(container_->supportedInterfaceOrientations(), 30u);
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(container_->shouldAutorotate());
  EXPECT_EQ(container_->preferredInterfaceOrientationForPresentation(),
            ui::InterfaceOrientation::Portrait);
}

TEST_F(SidePanelTest, TabletMenuButtonTogglesAPopoverAndNeverSlides) {
  build(true);
  auto pad = std::static_pointer_cast<SidePanelControllerCustomizationiPad>(container_);
  EXPECT_FALSE(pad->shouldAutorotate());
  EXPECT_EQ(pad->supportedInterfaceOrientations(), 2u);
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(menuButton()));
  run(1);
  // The popover is created by the tap, while the centre stays at x 0 and the state stays
  // centre-visible.
  auto first = pad->menuPopOver();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isPopoverVisible());
  EXPECT_EQ(pad->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
  auto menu = std::dynamic_pointer_cast<KVTMenuViewControlleriPad>(first->contentViewController());
  ASSERT_TRUE(menu);
  // The popover's menu points back to this container and to its own popover, and its 320-wide
  // table does not scroll.
  EXPECT_EQ(menu->sidePanel(), container_);
  EXPECT_EQ(menu->popOverController(), first);
  EXPECT_EQ(menu->tableView()->frame().size.width, 320);
  EXPECT_FALSE(menu->tableView()->isScrollEnabled());

  // Toggling with the button closes the open popover, and the next toggle makes a new popover
  // instead of reusing the first.
  pad->toggleLeftPanel(&menuButton());
  run(1);
  EXPECT_FALSE(first->isPopoverVisible());
  pad->toggleLeftPanel(&menuButton());
  run(1);
  ASSERT_TRUE(pad->menuPopOver());
  EXPECT_NE(pad->menuPopOver(), first);
  EXPECT_TRUE(pad->menuPopOver()->isPopoverVisible());

  // No pan on the tablet.
  pad->menuPopOver()->dismissPopoverAnimated(false);
  drag(40, 200);
  EXPECT_EQ(pad->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
}

TEST_F(SidePanelTest, SnapshotsOfThePhoneMenuClosedAndOpen) {
  build(false);
  // Each capture follows a reload of the menu and a run of the loop, so the comparison sees the
  // settled layout.
  menu_->reloadContent();
  idle();
  expectMatchesReference(*window_, "sidepanel_phone_closed.png");
  container_->toggleLeftPanel(nullptr);
  menu_->reloadContent();
  run(1);
  expectMatchesReference(*window_, "sidepanel_phone_open.png");
}

TEST_F(SidePanelTest, SnapshotOfTheTabletMenuPopover) {
  build(true);
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(menuButton()));
  run(1);
  expectMatchesReference(*window_, "sidepanel_tablet_popover.png");
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

TEST_F(SidePanelTest, TheMenuAppearsWithItsEntriesEachTimeItOpens) {
  build(false);
  // Two rounds check that reopening after showCenterPanel still yields all seven entries as
  // visible cells.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(menuButton()));
    run(1);
    EXPECT_EQ(menu_->menuEntries().size(), 7u) << round;
    EXPECT_EQ(menu_->tableView()->visibleCells().size(), 7u) << round;
    container_->showCenterPanel(true);
    run(1);
  }
}

TEST_F(SidePanelTest, ANewCentreAppearsAndTheOldOneDisappears) {
  build(false);
  // After a second of run time, setCenterPanel on a shown container leaves the new root visible
  // and the old one not.
  EXPECT_TRUE(screen_->isVisible());
  auto next = std::make_shared<NamedScreen>("KVTMusicShopViewController");
  container_->setCenterPanel(KVTNavigationController::initWithRootViewController(next));
  run(1);
  EXPECT_TRUE(next->isVisible());
  EXPECT_FALSE(screen_->isVisible());
}

}  // namespace
}  // namespace shelltest
