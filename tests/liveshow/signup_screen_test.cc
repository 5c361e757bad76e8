#include <gtest/gtest.h>

#include "foundation/keychain/keychain_store.h"
#include "liveshow/signup/kvt_signup_module.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "liveshow/signup/kvt_signup_view_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/label.h"
#include "shell/app/kvt_app_delegate.h"
#include "tests/liveshow/signup_fixture.h"

namespace signuptest {
namespace {

class SignupScreenTest : public SignupTest {
 protected:
  std::shared_ptr<KVTSignupViewController> show() {
    auto screen = std::make_shared<KVTSignupViewController>();
    window_->setRootViewController(screen);
    drain();
    return screen;
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    SignupTest::TearDown();
  }
  static std::vector<std::shared_ptr<ui::Label>> labelsIn(const ui::ViewPtr& view) {
    std::vector<std::shared_ptr<ui::Label>> out;
    for (const auto& v : view->subviews())
      if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) out.push_back(label);
    return out;
  }
};

TEST_F(SignupScreenTest, EnrolsOnAppearanceAndShowsOneOverlayForFailures) {
  ui::ClassRegistry::unregisterClass("KVTSignupViewController");
  KVTSignupModule().registerClasses();
  auto made = ui::ClassRegistry::makeAs<KVTSignupViewController>("KVTSignupViewController");
  ASSERT_TRUE(made);

  auto screen = show();
  EXPECT_EQ(screen->title(), "Sign up to vote");
  ASSERT_TRUE(waitFor([&] { return screen->registrationService()->state() == 2; }));
  drain();
  EXPECT_FALSE(screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag));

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

TEST_F(SignupScreenTest, WithoutNetworkTheOverlayOffersARetry) {
  net::setReachabilitySource([](const net::ReachabilityTarget&) {
    return std::optional<std::uint32_t>(0);
  });
  auto screen = show();
  auto overlay = screen->view()->viewWithTag(KVTSignupViewController::kErrorOverlayTag);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(labelsIn(overlay).at(0)->text(), KVTLocalized("registration_error_text"));
  EXPECT_EQ(platform_.server().countOf("/signup/"), 0);
}

TEST_F(SignupScreenTest, FirstLaunchCleanUpWipesTheSignUp) {
  enrol();
  ui::ClassRegistry::unregisterClass("KVTSignupViewController");
  KVTSignupModule().registerClasses();
  base::UserDefaults::standardUserDefaults()->setBool("firstLaunch", true);
  KVTAppDelegate delegate;
  delegate.doFirstLaunchAdjustments();
  EXPECT_FALSE(KeychainStore::passwordForService("KVT", "KVTEmail"));
  EXPECT_FALSE(fileThere(KVTSignupService::kClientCertFile));
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 0u);
  KVTAppDelegate::setFirstLaunchCleanUp({});
}

}  // namespace
}  // namespace signuptest
