/*
 * Checks the slide-in notification banner and the base screen behaviour built on it. BannerTest
 * hosts the banner and reads its centre y, while run(seconds) lets the scheduled slides and hides
 * happen. The base-screen tests use the container fixture's build, window and run helpers. They
 * check the background view, the single banner a screen reuses for its messages, and button image
 * names that follow the chosen language. They also check back, close and menu buttons driving the
 * navigation stack, the side panel and a presented sheet. The last test compares the reload screen
 * with a reference image.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/user_defaults.h"
#include "platform/ui/button.h"
#include "platform/ui/device_input.h"
#include "shell/config/kvt_config_reload_view_controller.h"
#include "shell/localization/string_localization.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/kvt_notification_view.h"
#include "tests/shell/container_fixture.h"

namespace shelltest {
namespace {

// The 45-point banner centred at -22.5 sits wholly above the host's top edge; centred at 22.5 it
// sits wholly on screen.
class BannerTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    host_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    banner_ = KVTNotificationView::initWithFrame({0, 0, 320, 45});
    host_->addSubview(banner_);
  }
  // Reads the centre as the show and hide calls set it, so right after an animated call it already
  // holds the end position.
  double y() const { return banner_->center().y; }

  std::shared_ptr<ui::View> host_;
  std::shared_ptr<KVTNotificationView> banner_;
};

// A 44-point bar and a 1-point line at y 44 together fill the 45-point frame; image and icon stay
// hidden until a show picks one of them.
TEST_F(BannerTest, StartsHiddenAboveTheTopEdgeWithItsLayout) {
  EXPECT_EQ(y(), -22.5);
  EXPECT_EQ(banner_->subviews().size(), 6u);
  EXPECT_EQ(banner_->subviews()[0]->frame(), ui::Rect(0, 0, 320, 44));
  EXPECT_EQ(banner_->subviews()[1]->frame(), ui::Rect(0, 44, 320, 1));
  EXPECT_EQ(banner_->image()->frame(), ui::Rect(25, 8, 20, 20));
  EXPECT_EQ(banner_->title()->frame(), ui::Rect(55, 8, 250, 14));
  EXPECT_EQ(banner_->text()->frame(), ui::Rect(55, 24, 250, 14));
  EXPECT_TRUE(banner_->image()->isHidden());
  EXPECT_TRUE(banner_->icon()->isHidden());
}

TEST_F(BannerTest, AnimatedShowSlidesInStaysAndSlidesOut) {
  banner_->showAndHideAfter(2.5, true, "ic_app_77.png", "Title", "");
  EXPECT_FALSE(banner_->image()->isHidden());
  EXPECT_TRUE(banner_->image()->image());
  EXPECT_EQ(banner_->title()->text(), "Title");
  EXPECT_EQ(banner_->text()->text(), "");
  EXPECT_EQ(y(), 22.5);
  run(2.7);  // slide in 0.3 s, then 2.5 s up
  EXPECT_EQ(y(), 22.5);
  // The hide starts at 0.3 + 2.5 = 2.8 s, so by 2.9 s the centre is back at -22.5.
  run(0.2);
  EXPECT_EQ(y(), -22.5);

  // The icon variant shows the icon view instead of the image view; with 1 s up, 3 s covers the
  // slide in, the stay and the hide.
  banner_->showAndHideAfterWithIcon(1, true, "*", "T", "x");
  EXPECT_TRUE(banner_->image()->isHidden());
  EXPECT_FALSE(banner_->icon()->isHidden());
  run(3);
  EXPECT_EQ(y(), -22.5);
}

TEST_F(BannerTest, UnanimatedShowJumpsInAndOut) {
  // Without animation the banner stays for exactly the given 2.5 s: still shown at 2.4 s, gone at
  // 2.6 s.
  banner_->showAndHideAfter(2.5, false);
  EXPECT_EQ(y(), 22.5);
  run(2.4);
  EXPECT_EQ(y(), 22.5);
  run(0.2);
  EXPECT_EQ(y(), -22.5);
}

// The checks at 3 s and 6 s fall after the first show's hide, due at 2.8 s, and after the
// second's; the labels keep the last call's texts.
TEST_F(BannerTest, SecondShowWhileVisibleEndsHidden) {
  banner_->showAndHideAfter(2.5, true, "ic_app_77.png", "one", "");
  run(1);
  banner_->showAndHideAfter(2.5, true, "ic_app_77.png", "two", "");
  EXPECT_EQ(y(), -22.5);  // the second show step moves it away
  run(2);
  EXPECT_EQ(y(), 22.5);  // the first show's hide brings it back
  run(3);
  EXPECT_EQ(y(), -22.5);
  EXPECT_EQ(banner_->title()->text(), "two");
}

TEST_F(BannerTest, GoneBannerIsLeftAlone) {
  // A hide is still scheduled at 1 s when the banner is removed and released; the run only checks
  // that its firing does not crash.
  banner_->showAndHideAfter(1, false);
  banner_->removeFromSuperview();
  banner_.reset();
  run(2);
  SUCCEED();
}

using BaseScreenTest = ContainerTest;

// The background is the first subview and the banner, made for the first message, the last; later
// messages reuse that banner and replace both its title and its text.
TEST_F(BaseScreenTest, BackgroundAndOneReusedBanner) {
  auto screen = std::make_shared<NamedScreen>("S");
  screen->view();
  ASSERT_TRUE(screen->background());
  EXPECT_EQ(screen->background()->frame(), ui::Rect(0, 0, 320, 416));
  EXPECT_EQ(screen->view()->subviews().front(), screen->background());
  EXPECT_TRUE(screen->background()->image());
  EXPECT_FALSE(screen->displayedFromVC());

  screen->displayPushNotification("Voting is open");
  auto banner = screen->notificationView();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->frame().size, ui::Size(320, 45));
  EXPECT_EQ(screen->view()->subviews().back(), banner);
  EXPECT_EQ(banner->title()->text(), "News from the contest");
  EXPECT_EQ(banner->text()->text(), "Voting is open");
  run(4);
  // A fixed title, and the text left by the push message is cleared.
  screen->showFriendnetSuccess();
  EXPECT_EQ(screen->notificationView(), banner);
  EXPECT_EQ(banner->title()->text(), "Shared on Friendnet");
  EXPECT_EQ(banner->text()->text(), "");
  screen->showTwitterError("Rate limited");
  EXPECT_EQ(banner->title()->text(), "Twitter");
  EXPECT_EQ(banner->text()->text(), "Rate limited");
}

// Setting 0 follows the device language, setting 1 forces English, and a language without its own
// image falls back to English.
TEST_F(BaseScreenTest, BackAndCloseImagesFollowTheChosenLanguage) {
  struct Case {
    const char* language;
    int setting;
    const char* normal;
    const char* active;
  };
  const Case cases[] = {
      {"de", 0, "btn_back_de.png", "btn_back_active_de.png"},
      {"sv", 0, "btn_back_sv.png", "btn_back_active_sv.png"},
      {"fr", 0, "btn_back_en.png", "btn_back_active_en.png"},  // no French image
      {"de", 1, "btn_back_en.png", "btn_back_active_en.png"},
  };
  for (const auto& c : cases) {
    changeDevice([&](base::DeviceSettings& d) { d.languages = {c.language}; });
    defaults().setInteger(kLanguageSettingSelectionKey, c.setting);
    auto names = KVTLanguageImageNames("btn_back", "btn_back_active");
    EXPECT_EQ(names.normal, c.normal) << c.language << c.setting;
    EXPECT_EQ(names.active, c.active) << c.language << c.setting;
  }
  // The loop's last case left German with setting 1, so this name also resolves to the English
  // file.
  auto close = KVTLanguageImageNames("btn_schliessen", "btn_schliessen_active");
  EXPECT_EQ(close.normal, "btn_schliessen_en.png");
}

TEST_F(BaseScreenTest, BackPopsCloseDismissesMenuTogglesTheContainer) {
  build(false);
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
  auto detail = std::make_shared<NamedScreen>("Detail");
  nav->pushViewController(detail, false);
  detail->setCustomBackButton();
  auto back = std::dynamic_pointer_cast<ui::Button>(
      detail->navigationItem()->leftBarButtonItem()->customView());
  ASSERT_TRUE(back);
  // Sized to its image, whose width follows its word.
  auto image = back->imageForState(ui::kControlStateNormal);
  ASSERT_TRUE(image);
  EXPECT_EQ(back->frame().size, image->size());
  // Only the height is fixed, at 30; the width comes from the image.
  EXPECT_EQ(back->frame().size.height, 30);
  EXPECT_TRUE(back->imageForState(ui::kControlStateSelected));
  back->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  run(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // Cleared first, so the item read below can only be the one setMenuButton installs.
  screen_->navigationItem()->setLeftBarButtonItem(nullptr);
  screen_->setMenuButton();
  auto menu = std::dynamic_pointer_cast<ui::Button>(
      screen_->navigationItem()->leftBarButtonItem()->customView());
  ASSERT_TRUE(menu);
  menu->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
  container_->showCenterPanel(false);

  auto sheetRoot = std::make_shared<NamedScreen>("Sheet");
  auto sheet = KVTNavigationController::initWithRootViewController(sheetRoot);
  container_->presentViewController(sheet, false);
  // The tablet variant's button closes the whole sheet rather than popping inside it.
  sheetRoot->setCustomBackButtoniPad();
  std::dynamic_pointer_cast<ui::Button>(
      sheetRoot->navigationItem()->leftBarButtonItem()->customView())
      ->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  run(1);
  EXPECT_FALSE(container_->presentedViewController());
}

// A screen that makes its menu button while its view loads, as the
// sign-up screen does, before the container has taken it in.
class OwnMenuButtonScreen : public NamedScreen {
 public:
  OwnMenuButtonScreen() : NamedScreen("OwnMenuButton") {}
  // Runs while the view loads, so the button exists before the screen is in any navigation
  // controller or container.
  void viewDidLoad() override {
    NamedScreen::viewDidLoad();
    setMenuButton();
  }
};

TEST_F(BaseScreenTest, AMenuButtonMadeBeforeTheContainerHoldsTheScreenStillOpensTheMenu) {
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "tablet" : "phone");
    build(pad);
    auto screen = std::make_shared<OwnMenuButtonScreen>();
    container_->setCenterPanel(KVTNavigationController::initWithRootViewController(screen));
    container_->showCenterPanel(false);
    run(1);
    auto menu = std::dynamic_pointer_cast<ui::Button>(
        screen->navigationItem()->leftBarButtonItem()->customView());
    ASSERT_TRUE(menu);
    menu->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    run(1);
    if (pad) {
      auto ipad = std::dynamic_pointer_cast<SidePanelControllerCustomizationiPad>(container_);
      ASSERT_TRUE(ipad && ipad->menuPopOver());
      EXPECT_TRUE(ipad->menuPopOver()->isPopoverVisible());
      // Dismissed so no popover stays up into the next pass.
      ipad->menuPopOver()->dismissPopoverAnimated(false);
    } else {
      EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
    }
    // Drops the window's root so the next pass builds on an empty window.
    window_->setRootViewController(nullptr);
  }
}

// The retry button is centred at (320 - 100) / 2 = 110, directly under the label (208 + 88 = 296),
// which is centred at (320 - 250) / 2 = 35.
TEST_F(BaseScreenTest, SnapshotOfTheReloadScreen) {
  setPad(false);
  auto reload = std::make_shared<KVTConfigReloadViewController>();
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  window_->setRootViewController(reload);
  window_->makeKeyAndVisible();
  idle();
  EXPECT_EQ(reload->retryButton()->frame(), ui::Rect(110, 296, 100, 44));
  EXPECT_EQ(reload->messageLabel()->frame(), ui::Rect(35, 208, 250, 88));
  expectMatchesReference(*window_, "reload_screen_phone.png");
}

}  // namespace
}  // namespace shelltest
