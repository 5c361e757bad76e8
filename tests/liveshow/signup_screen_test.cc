/*
 * Tests the sign-up screen and the first-launch sign-up screen against the loopback voting
 * platform of the SignupTest fixture. The sign-up screen is checked for starting enrolment when it
 * appears, for showing one error overlay that hides the page, for retrying, and for shifting aside
 * for the menu. It is also checked for filling its screen on phone and tablet and for reporting
 * failures while offline or after a modal screen. The first-launch screen is checked for its
 * layout and links, its teaser, and the screens it leads to by configuration. The app delegate's
 * first-launch clean-up must remove a completed enrolment.
 */
#include <gtest/gtest.h>

#include "content/video/kvt_video_view_controllers.h"
#include "foundation/keychain/keychain_store.h"
#include "liveshow/live_show_support.h"
#include "liveshow/signup/kvt_first_launch_signup_view_controller.h"
#include "liveshow/signup/kvt_signup_module.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "liveshow/signup/kvt_signup_view_controller.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/button.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/app/kvt_app_delegate.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/liveshow/signup_fixture.h"

namespace signuptest {
namespace {

class SignupScreenTest : public SignupTest {
 protected:
  // A bare screen becomes the window's root; the drain lets it appear, which starts the sign-up.
  std::shared_ptr<KVTSignupViewController> show() {
    auto screen = std::make_shared<KVTSignupViewController>();
    window_->setRootViewController(screen);
    drain();
    return screen;
  }
  void TearDown() override {
    // Detaches the screen before the shared teardown drains the loop and drops the window, web
    // view and sandbox.
    if (window_) window_->setRootViewController(nullptr);
    SignupTest::TearDown();
  }
  // Frames are compared as text, so a failing check prints both rectangles, e.g.
  // "0.000000,0.000000 320.000000x436.000000".
  static std::string text(const ui::Rect& r) {
    return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " +
           std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
  }
  // Looks only at direct subviews, not deeper ones.
  static std::vector<std::shared_ptr<ui::Label>> labelsIn(const ui::ViewPtr& view) {
    std::vector<std::shared_ptr<ui::Label>> out;
    for (const auto& v : view->subviews())
      if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) out.push_back(label);
    return out;
  }
};

TEST_F(SignupScreenTest, EnrolsOnAppearanceAndShowsOneOverlayForFailures) {
  // Re-registering through the module checks that the registry builds this class by name.
  ui::ClassRegistry::unregisterClass("KVTSignupViewController");
  KVTSignupModule().registerClasses();
  auto made = ui::ClassRegistry::makeAs<KVTSignupViewController>("KVTSignupViewController");
  ASSERT_TRUE(made);

  auto screen = show();
  EXPECT_EQ(screen->title(), "Sign up to vote");
  // State 2 is the point the fixture's enrol also waits for, with the certificate installed.
  ASSERT_TRUE(waitFor([&] { return screen->registrationService()->state() == 2; }));
  drain();
  EXPECT_FALSE(screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag));

  // Two failures in a row must leave a single overlay that shows the first message.
  screen->failedToSignupOrLogIn("first");
  screen->failedToSignupOrLogIn("second");
  auto overlay = screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag);
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(screen->registrationWebView()->isHidden());
  auto labels = labelsIn(overlay);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->text(), "first");
  int overlays = 0;
  for (const auto& v : screen->view()->subviews())
    if (v->tag() == KVTSignupViewController::kErrorOverlayTag) ++overlays;
  EXPECT_EQ(overlays, 1);

  // The retry removes the overlay and loads the page again.
  int loads = platform_.server().countOf("/signup/");
  screen->doRegister();
  EXPECT_FALSE(screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag));
  EXPECT_FALSE(screen->registrationWebView()->isHidden());
  ASSERT_TRUE(waitFor([&] { return platform_.server().countOf("/signup/") > loads; }));

  // The menu moves the page aside and back.
  screen->adjustWhenMenuOpens(true);
  EXPECT_EQ(screen->registrationWebView()->frame().origin.x, 20);
  screen->adjustWhenMenuOpens(false);
  EXPECT_EQ(screen->registrationWebView()->frame().origin.x, 0);
}

// The page fills the screen under its navigation bar, the phone's and the
// tablet's wider one alike, also while the menu moves it aside.
TEST_F(SignupScreenTest, ThePageFillsItsScreen) {
  // Each pass switches the device idiom and makes a new full-screen window, since the screen size
  // changes with it.
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "tablet" : "phone");
    kit::Sandbox::setPad(pad);
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->makeKeyAndVisible();
    auto screen = std::make_shared<KVTSignupViewController>();
    window_->setRootViewController(KVTNavigationController::initWithRootViewController(screen));
    drain();
    const ui::Rect bounds = screen->view()->bounds();
    EXPECT_EQ(bounds.size.width, ui::Screen::mainScreen().applicationFrame().size.width);
    EXPECT_EQ(text(screen->registrationWebView()->frame()), text(bounds));
    screen->adjustWhenMenuOpens(true);
    EXPECT_EQ(text(screen->registrationWebView()->frame()),
              text({20, 0, bounds.size.width, bounds.size.height}));
    screen->adjustWhenMenuOpens(false);
    EXPECT_EQ(text(screen->registrationWebView()->frame()), text(bounds));
    // The screen is detached and the loop drained before the next idiom.
    window_->setRootViewController(nullptr);
    drain();
  }
}

TEST_F(SignupScreenTest, WithoutNetworkTheOverlayOffersARetry) {
  // Reachability flags of 0 make the network look unreachable, so the overlay shows the
  // registration error text without any request to the platform.
  net::setReachabilitySource([](const net::ReachabilityTarget&) {
    return std::optional<std::uint32_t>(0);
  });
  auto screen = show();
  auto overlay = screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(labelsIn(overlay).at(0)->text(), screen_kit::localizedText("registration_error_text"));
  EXPECT_EQ(platform_.server().countOf("/signup/"), 0);
}

TEST_F(SignupScreenTest, AfterAModalScreenCoveredItFailuresStillShow) {
  auto screen = show();
  ASSERT_TRUE(waitFor([&] { return screen->registrationService()->state() == 2; }));
  drain();
  auto modal = std::make_shared<ui::ViewController>();
  // The modal covers the screen; dismissing it makes the screen appear a second time and start the
  // sign-up again.
  ASSERT_TRUE(screen->presentViewController(modal, false));
  drain();
  // The second appearance fails at once, offline: the screen must hear it.
  net::setReachabilitySource([](const net::ReachabilityTarget&) {
    return std::optional<std::uint32_t>(0);
  });
  modal->dismissViewControllerAnimated(false);
  drain();
  auto overlay = screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(labelsIn(overlay).at(0)->text(), screen_kit::localizedText("registration_error_text"));
  EXPECT_TRUE(screen->registrationWebView()->isHidden());
}

// Stands in for a screen the first-launch screen leads to.
class LeadsTo : public KVTBaseContentViewController {
 public:
  // Answers isKindOfClass only for the name it was made with, so a check can tell which registered
  // target got built.
  explicit LeadsTo(std::string name) : name_(std::move(name)) {}
  bool isKindOfClass(std::string_view name) const override { return name == name_; }
  std::string name_;
};

TEST_F(SignupScreenTest, TheFirstLaunchScreenLaysOutItsTextsAndLeadsOn) {
  const std::vector<std::string> targets = {"KVTTimelineViewController", "KVTTermsViewController",
                                            "KVTLiveTimeDisabledViewController",
                                            "KVTSignupViewController"};
  // Registering these names replaces their factories; the end of the test removes them and
  // registers the module again.
  for (const auto& name : targets)
    ui::ClassRegistry::registerClass(name, [name] { return std::make_shared<LeadsTo>(name); });
  // True only when the stack holds exactly one controller of that kind, meaning the navigation
  // replaced the stack instead of pushing.
  auto shows = [](const std::shared_ptr<ui::NavigationController>& nav, const std::string& name) {
    return nav->viewControllers().size() == 1u &&
           KVTIsKindOfClass(nav->viewControllers().front(), name);
  };
  // Each call builds a fresh first-launch screen inside its own navigation controller as the
  // window's root.
  auto open = [&] {
    auto screen = std::make_shared<KVTFirstLaunchSignupViewController>();
    auto nav = KVTNavigationController::initWithRootViewController(screen);
    window_->setRootViewController(nav);
    drain();
    return std::make_pair(screen, std::static_pointer_cast<ui::NavigationController>(nav));
  };
  auto [screen, nav] = open();
  EXPECT_EQ(screen->title(), "Sign up to vote");
  EXPECT_EQ(screen->teaserImageView()->frame(), ui::Rect(20, 12, 280, 187));
  EXPECT_EQ(screen->playImageView()->center(), ui::Point(140, 93));
  // Texts measured at 280 points: the description and the button follow them.
  auto height = [](const char* key, const char* font) {
    return gfx::sizeWithFont(screen_kit::localizedText(key), screen_kit::font(font, 12), 280,
                             gfx::LineBreakMode::WordWrap)
        .height;
  };
  const double headline = height("first_launch_headline_text", "HelveticaNeue-Medium");
  const double description = height("first_launch_description_text", "HelveticaNeue-Light");
  // The headline starts at 209 (12 + 187 + 10), below the teaser. With a headline of 30 and a
  // description of 60, the description starts at 249, the button at 328, and the content height is
  // 378.
  EXPECT_EQ(screen->headlineLabel()->frame(), ui::Rect(20, 209, 280, headline + 5).integral());
  const double top = 209 + headline + 10;
  EXPECT_EQ(screen->descriptionLabel()->frame(), ui::Rect(20, top, 280, description + 5).integral());
  EXPECT_EQ(screen->signUpButton()->frame(), ui::Rect(20, top + description + 19, 280, 38));
  EXPECT_EQ(screen->scrollView()->contentSize(), ui::Size(320, top + description + 19 + 50));
  EXPECT_EQ(screen->signUpButton()->currentTitle(), "Sign up to vote");
  ASSERT_EQ(screen->headlineLabel()->links().size(), 1u);
  EXPECT_EQ(screen->headlineLabel()->links()[0]->url, kFirstLaunchSkipURL);
  // The link range picks the words "skip this step" out of the headline.
  EXPECT_EQ(screen->headlineLabel()->attributedText()->string().substr(
                static_cast<std::size_t>(screen->headlineLabel()->links()[0]->range.location),
                static_cast<std::size_t>(screen->headlineLabel()->links()[0]->range.length)),
            "skip this step");
  ASSERT_EQ(screen->descriptionLabel()->links().size(), 1u);
  EXPECT_EQ(screen->descriptionLabel()->links()[0]->url, kFirstLaunchTermsURL);

  // The tile plays the teaser; the mark goes when the screen shows again.
  screen->startMovie();
  drain();
  EXPECT_TRUE(screen->playImageView()->isHighlighted());
  EXPECT_TRUE(std::dynamic_pointer_cast<KVTTeaserVideoViewController>(
      nav->presentedViewController()));
  nav->dismissViewControllerAnimated(false);
  drain();
  EXPECT_FALSE(screen->playImageView()->isHighlighted());

  // The terms link pushes the terms, marked as opened from another screen.
  screen->attributedLabelDidSelectLinkWithURL(*screen->descriptionLabel(), kFirstLaunchTermsURL);
  drain();
  auto terms = std::dynamic_pointer_cast<LeadsTo>(nav->topViewController());
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->name_, "KVTTermsViewController");
  EXPECT_TRUE(terms->displayedFromVC());
  nav->popViewControllerAnimated(false);
  drain();

  // The skip link leaves for the timeline.
  auto& defaults = *base::UserDefaults::standardUserDefaults();
  // The key is set first, so the check sees that leaving the screen clears it.
  defaults.setBool(kFirstLaunchScreenKey, true);
  screen->attributedLabelDidSelectLinkWithURL(*screen->headlineLabel(), kFirstLaunchSkipURL);
  drain();
  EXPECT_FALSE(defaults.boolForKey(kFirstLaunchScreenKey));
  EXPECT_TRUE(shows(nav, "KVTTimelineViewController"));

  // The button leaves for the sign-up screen the configuration names.
  for (bool allowed : {false, true}) {
    // allowConnectRegistration picks where the button leads: true to the sign-up screen, false to
    // the live-time-disabled screen.
    config_->setValue("allowConnectRegistration", base::Value(allowed));
    auto [again, againNav] = open();
    defaults.setBool(kFirstLaunchScreenKey, true);
    // Sending touch-up-inside stands for a tap on the button.
    again->signUpButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    drain();
    EXPECT_FALSE(defaults.boolForKey(kFirstLaunchScreenKey));
    EXPECT_TRUE(shows(againNav, allowed ? "KVTSignupViewController"
                                        : "KVTLiveTimeDisabledViewController"))
        << allowed;
  }
  // Detaches the screen and puts the module's own classes back, so later tests build the real
  // screens.
  window_->setRootViewController(nullptr);
  for (const auto& name : targets) ui::ClassRegistry::unregisterClass(name);
  KVTSignupModule().registerClasses();
}

TEST_F(SignupScreenTest, FirstLaunchCleanUpWipesTheSignUp) {
  // A full enrolment leaves a stored email, a certificate file and tagged keys for the clean-up to
  // remove.
  enrol();
  ui::ClassRegistry::unregisterClass("KVTSignupViewController");
  KVTSignupModule().registerClasses();
  // With firstLaunch set, doFirstLaunchAdjustments runs the clean-up; afterwards no stored email,
  // certificate file or tagged key may remain.
  base::UserDefaults::standardUserDefaults()->setBool("firstLaunch", true);
  KVTAppDelegate delegate;
  delegate.doFirstLaunchAdjustments();
  EXPECT_FALSE(KeychainStore::passwordForService("KVT", "KVTEmail"));
  EXPECT_FALSE(fileThere(KVTSignupService::kClientCertFile));
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 0u);
  // Hands the delegate class an empty clean-up, so its setting does not carry into later tests.
  KVTAppDelegate::setFirstLaunchCleanUp({});
}

}  // namespace
}  // namespace signuptest
