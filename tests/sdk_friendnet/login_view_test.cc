/*
 * Tests the login button view and the user settings screen through their login and logout flows
 * against the fixture's loopback Graph server. A test either caches an access token before the
 * view appears, so the session opens without any browser step, or taps the view and then completes
 * the browser login by passing a built redirect URL to the active session's handleOpenURL.
 * LoginEvents and SettingsEvents record delegate callbacks as short tags, so tests can assert the
 * order in which state changes are reported. URLs the device opened are read back from the shared
 * device log, which SetUp clears before each test.
 */
#include "sdk/friendnet/login_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/device_log.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/user_settings_view_controller.h"
#include "tests/sdk_friendnet/fn_graph_fixture.h"

namespace {

using fntest::FNGraphTest;

// Turns each login view delegate callback into a tag. The fetched-user tag carries the user's
// name, so a test can check that the /me answer reached the delegate.
class LoginEvents : public FNLoginViewDelegate {
 public:
  void loginViewShowingLoggedInUser(FNLoginView&) override { events.push_back("in"); }
  void loginViewFetchedUserInfo(FNLoginView&, const std::shared_ptr<FNGraphObject>& user) override {
    // value() assumes the user object has a name; the /me stub in SetUp always gives one.
    events.push_back("user:" + user->objectForKey("name").value().stringValue());
  }
  void loginViewShowingLoggedOutUser(FNLoginView&) override { events.push_back("out"); }
  void loginViewHandleError(FNLoginView&, const base::Error&) override {
    events.push_back("error");
  }
  // Tags in arrival order. Tests compare whole sequences or exact counts, so a repeated report
  // fails them.
  std::vector<std::string> events;
};

// The login flows of these screens against the loopback Graph server: a
// cached token, or a browser login answered through handleOpenURL.
class LoginViewTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    // The redirect URLs built in answerBrowserLogin use the scheme fn123, which matches this app
    // ID.
    FNSession::setDefaultAppID("123");
    // Every session opened in these tests fetches /me from this stub. Its id 4 is later expected
    // as the profile picture ID.
    graph_.get("/me", json("{\"id\":\"4\",\"name\":\"Elin Marrow\"}"));
    // After this clear, entries("openURL") holds only the URLs opened by the current test.
    ui::DeviceLog::shared().clear();
  }
  void cacheToken() {
    // No permissions and a distantFuture expiry, so the token never expires during a test; the
    // last field is set to now.
    FNAccessTokenData token("cached-token", std::vector<std::string>{}, base::Date::distantFuture(),
                            FNSessionLoginType::FriendnetViaSafari, rl::now());
    // Stored through the default caching strategy, where a session created later in the test finds
    // it.
    FNSessionTokenCachingStrategy::defaultInstance()->cacheFNAccessTokenData(token);
  }
  // Answers the browser login the last tap started.
  bool answerBrowserLogin() {
    // Returns false when no tap has opened a URL yet, so callers can ASSERT on it.
    auto opened = ui::DeviceLog::shared().entries("openURL");
    if (opened.empty()) return false;
    auto query = opened.back().substr(opened.back().find('?') + 1);
    auto params = FNUtility::dictionaryByParsingURLQueryPart(query);
    std::string state = params["state"].stringValue();
    auto session = FNSession::activeSessionIfAny();
    // The redirect echoes the session's own state value and puts the token in the fragment, valid
    // for 3600 s. The result is false when no session exists or when handleOpenURL does not accept
    // the URL.
    return session && session->handleOpenURL(
                          "fn123://authorize#access_token=fresh-token"
                          "&expires_in=3600&state=" +
                          state);
  }
  std::shared_ptr<LoginEvents> events_ = std::make_shared<LoginEvents>();
};

TEST_F(LoginViewTest, CachedTokenOpensWithoutLoginInterfaceAndShowsTheUser) {
  cacheToken();
  auto view = FNLoginView::create();
  window_->addSubview(view);
  view->setDelegate(events_);
  idle();
  // No URL was opened, so the cached token opened the session without a browser login.
  EXPECT_TRUE(ui::DeviceLog::shared().entries("openURL").empty());
  ASSERT_TRUE(FNSession::activeSessionIfOpen());
  EXPECT_EQ(view->label()->text(), "Log Out");
  // Logged in is told once (after the delegate's short delay), then the user.
  ASSERT_GE(events_->events.size(), 2u);
  EXPECT_EQ(std::count(events_->events.begin(), events_->events.end(), "in"), 1);
  // "in" comes exactly once and just before the user tag, whatever came earlier.
  EXPECT_EQ(events_->events[events_->events.size() - 2], "in");
  EXPECT_EQ(events_->events.back(), "user:Elin Marrow");
  // /me was fetched exactly once, even though the delegate was set after the view joined the
  // window.
  EXPECT_EQ(graph_.countOf("/me"), 1);
  expectMatchesReference(*view, "login_view_logged_in.png");

  // Log-out sheet: Cancel keeps the session, Log Out closes it.
  view->buttonPressed();
  // While logged in, a tap shows an action sheet instead of starting a login.
  ASSERT_TRUE(view->actionSheet());
  EXPECT_EQ(view->actionSheet()->title(), "Logged in as Elin Marrow");
  auto cancel = ui::buttonWithTitle(*window_, "Cancel");
  ASSERT_TRUE(cancel);
  cancel->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  idle();
  // Cancel only dismisses the sheet; the session stays open.
  EXPECT_TRUE(FNSession::activeSessionIfOpen());
  view->buttonPressed();
  auto logOut = ui::buttonWithTitle(*window_, "Log Out");
  ASSERT_TRUE(logOut);
  logOut->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  idle();
  EXPECT_FALSE(FNSession::activeSessionIfOpen());
  EXPECT_EQ(view->label()->text(), "Log In");
  // Logging out is reported last, after the earlier "in" and user tags.
  EXPECT_EQ(events_->events.back(), "out");
}

TEST_F(LoginViewTest, LoggedOutTapLogsInThroughTheBrowserWithTheUnionOfPermissions) {
  auto view = FNLoginView::create();
  // Read and publish permissions are set before the view joins the window and before the tap that
  // uses them.
  view->setReadPermissions({"email", "user_likes"});
  view->setPublishPermissions({"publish_actions"});
  view->setDefaultAudience(FNSessionDefaultAudience::Friends);
  window_->addSubview(view);
  view->setDelegate(events_);
  idle();
  EXPECT_EQ(view->label()->text(), "Log In");
  // With no cached token, only the logged-out state is reported.
  EXPECT_EQ(events_->events, std::vector<std::string>{"out"});
  expectMatchesReference(*view, "login_view_logged_out.png");

  view->buttonPressed();
  auto opened = ui::DeviceLog::shared().entries("openURL");
  ASSERT_EQ(opened.size(), 1u);
  // The scope is the union of both permission lists in sorted order, joined by commas encoded as
  // %2C: email, publish_actions, user_likes.
  EXPECT_NE(opened[0].find("scope=email%2Cpublish_actions%2Cuser_likes"), std::string::npos)
      << opened[0];
  ASSERT_TRUE(answerBrowserLogin());
  idle();
  EXPECT_EQ(view->label()->text(), "Log Out");
  // The tags after the login follow the single "out" from the start.
  EXPECT_EQ(events_->events, (std::vector<std::string>{"out", "in", "user:Elin Marrow"}));
}

TEST_F(LoginViewTest, SizeNeverBelowTheButtonImage) {
  // The requested 10x10 frame is smaller than the button image, and the width is raised to the
  // image's width.
  auto view = FNLoginView::create(ui::Rect(0, 0, 10, 10));
  auto image =
      ui::Image::named("FriendnetSDKResources.bundle/FNLoginView/images/login-button-small.png", 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(view->frame().size.width, image->size().width);
  // Even for a 1x1 request the size never drops below the image: its width is at least the
  // image's, its height exactly equal.
  ui::Size fit = view->sizeThatFits(ui::Size{1, 1});
  EXPECT_GE(fit.width, image->size().width);
  EXPECT_EQ(fit.height, image->size().height);
}

// --- User settings screen --------------------------------------------------

class SettingsEvents : public FNUserSettingsDelegate {
 public:
  // Records each settings screen delegate callback as a tag, in arrival order.
  void loginViewControllerWillAttemptToLogUserIn(FNUserSettingsViewController&) override {
    events.push_back("will-in");
  }
  void loginViewControllerDidLogUserIn(FNUserSettingsViewController&) override {
    events.push_back("did-in");
  }
  void loginViewControllerWillLogUserOut(FNUserSettingsViewController&) override {
    events.push_back("will-out");
  }
  void loginViewControllerDidLogUserOut(FNUserSettingsViewController&) override {
    events.push_back("did-out");
  }
  void loginViewControllerReceivedError(FNUserSettingsViewController&,
                                        const base::Error&) override {
    events.push_back("error");
  }
  std::vector<std::string> events;
};

TEST_F(LoginViewTest, SettingsScreenLogsInAndOutAndShowsTheUser) {
  auto screen = std::make_shared<FNUserSettingsViewController>();
  auto settingsEvents = std::make_shared<SettingsEvents>();
  screen->setDelegate(settingsEvents);
  ASSERT_TRUE(screen->bundle());
  // A screen used as the window's root has no cancel button.
  EXPECT_EQ(screen->cancelButton(), nullptr);
  window_->setRootViewController(screen);
  idle();
  EXPECT_EQ(screen->doneButton(), nullptr);  // not presented
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
  EXPECT_EQ(screen->loginLogoutButton()->currentTitle(), "Log In...");
  EXPECT_TRUE(screen->profilePicture()->isHidden());
  // The phone's portrait background; the phone turns only to the portraits.
  ASSERT_TRUE(screen->backgroundImageView()->image());
  // The background image is 320 points wide.
  EXPECT_EQ(screen->backgroundImageView()->image()->size().width, 320);
  EXPECT_FALSE(
      screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
  EXPECT_TRUE(
      screen->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
  expectMatchesReference(*window_, "user_settings_logged_out.png");

  screen->loginLogoutButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // attemptingLogin stays true from the tap until the browser answer is handled.
  EXPECT_TRUE(screen->attemptingLogin());
  ASSERT_TRUE(answerBrowserLogin());
  idle();
  EXPECT_FALSE(screen->attemptingLogin());
  // "did-in" is reported only after the redirect is handled and the pending work has run.
  EXPECT_EQ(settingsEvents->events, (std::vector<std::string>{"will-in", "did-in"}));
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Elin Marrow");
  // The profile picture shows id 4 from the /me stub.
  EXPECT_EQ(screen->profilePicture()->profileID(), "4");
  EXPECT_EQ(screen->loginLogoutButton()->currentTitle(), "Log Out");

  screen->loginLogoutButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  idle();
  // A tap while logged in logs out, reporting "will-out" then "did-out".
  EXPECT_EQ(settingsEvents->events,
            (std::vector<std::string>{"will-in", "did-in", "will-out", "did-out"}));
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
}

TEST_F(LoginViewTest, SettingsScreenReportsAFailedLogin) {
  auto screen = std::make_shared<FNUserSettingsViewController>();
  auto settingsEvents = std::make_shared<SettingsEvents>();
  screen->setDelegate(settingsEvents);
  window_->setRootViewController(screen);
  idle();
  screen->loginLogoutButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  ASSERT_TRUE(screen->attemptingLogin());
  // The user refuses in the browser.
  auto opened = ui::DeviceLog::shared().entries("openURL");
  ASSERT_FALSE(opened.empty());
  auto params = FNUtility::dictionaryByParsingURLQueryPart(
      opened.back().substr(opened.back().find('?') + 1));
  // The redirect carries error parameters in the query instead of a token in the fragment;
  // handleOpenURL still accepts it.
  ASSERT_TRUE(FNSession::activeSessionIfAny()->handleOpenURL(
      "fn123://authorize?error=access_denied&error_code=200&state=" +
      params["state"].stringValue()));
  idle();
  EXPECT_FALSE(screen->attemptingLogin());
  // The failure replaces "did-in" with "error", and the screen returns to its logged-out labels.
  EXPECT_EQ(settingsEvents->events, (std::vector<std::string>{"will-in", "error"}));
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Not logged in");
  EXPECT_EQ(screen->loginLogoutButton()->currentTitle(), "Log In...");
}

TEST_F(LoginViewTest, SettingsScreenFollowsASessionOpenedElsewhereWithoutTellingTheDelegate) {
  auto screen = std::make_shared<FNUserSettingsViewController>();
  auto settingsEvents = std::make_shared<SettingsEvents>();
  screen->setDelegate(settingsEvents);
  window_->setRootViewController(screen);
  idle();
  cacheToken();
  // The session is opened directly with the cached token, not through the screen.
  FNSession::openActiveSessionWithReadPermissions(std::nullopt, false, nullptr);
  // The label changes before idle(), while /me is still being fetched, and shows the user's name
  // once the answer arrives.
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Logged in");  // "me" on its way
  idle();
  EXPECT_EQ(screen->connectedStateLabel()->text(), "Elin Marrow");
  // The screen did not start this login, so none of its delegate callbacks fire.
  EXPECT_TRUE(settingsEvents->events.empty());
  // The profile picture request gets a 404 answer instead of an image before the snapshot.
  graph_.get("/4/picture", kit::TestServer::text("", 404));
  expectMatchesReference(*window_, "user_settings_logged_in.png");
}

}  // namespace
