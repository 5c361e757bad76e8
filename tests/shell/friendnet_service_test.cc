/*
 * Exercises KVTFriendnetService's login, session-state and automatic-posting logic against a fresh
 * Friendnet SDK from FriendnetScope, whose Graph, REST and login-page addresses point at a
 * loopback server. Recorder is installed as the service's delegate and turns each callback into a
 * string, so each test can compare the exact sequence of calls. Sessions are either opened from a
 * token cached with FriendnetScope::cacheToken or driven through the login page and its answer
 * URL.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/user_defaults.h"
#include "shell/social/kvt_friendnet_service.h"
#include "tests/shell/friendnet_fixture.h"
#include "tests/shell/shell_ui_fixture.h"

namespace shelltest {
namespace {

// Used as the SDK's default app ID and to build the login answer; the forged answer below
// hard-codes the same ID, so the two must change together.
constexpr const char* kAppID = "4711";

// Records what the service tells its delegate.
class Recorder : public KVTFriendnetServiceDelegate {
 public:
  void successfullyLoggedIntoFriendnet() override { calls.push_back("logged in"); }
  void failedLoggingIntoFriendnet(const std::string& text) override {
    calls.push_back("failed: " + text);
  }
  std::vector<std::string> calls;
};

// SetUp builds the base UI, then the SDK scope, then the app ID, defaults and delegate; TearDown
// undoes them in reverse order.
class FriendnetServiceTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    // The scope's constructor resets the SDK's class state, so the app ID is set only after it.
    friendnet_ = std::make_unique<FriendnetScope>();
    FNSession::setDefaultAppID(std::string(kAppID));
    defaults().setBool(kFriendnetAutoPostingKey, false);
    // Starts each test with automatic posting off and the first-auto-post flag on, which
    // LoginStateAndAutomaticPosting reads back.
    defaults().setBool(kFriendnetFirstAutoPostingKey, true);
    service_->setDelegate(recorder_);
  }
  void TearDown() override {
    // The delegate is detached before the scope resets the SDK, so that teardown does not reach
    // the recorder.
    service_->setDelegate({});
    friendnet_.reset();
    ShellUiTest::TearDown();
  }
  // The tests expect activeSession() to return a session even right after
  // setActiveSession(nullptr); with a cached token it comes back as CreatedTokenLoaded.
  static FNSessionState state() { return FNSession::activeSession()->state(); }
  static std::string failure() { return "failed: Friendnet login failed. Please try again."; }

  std::unique_ptr<FriendnetScope> friendnet_;
  std::shared_ptr<KVTFriendnetService> service_ = KVTFriendnetService::create();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// Without a token the launch leaves the session Created and silent; with one it opens it and
// reports a single login.
TEST_F(FriendnetServiceTest, LaunchLogsInOnlyWithACachedToken) {
  service_->openSessionOnLaunch();
  EXPECT_EQ(state(), FNSessionState::Created);
  EXPECT_TRUE(FriendnetScope::openedLoginPages().empty()) << "no login page without a token";
  EXPECT_TRUE(recorder_->calls.empty());

  FNSession::setActiveSession(nullptr);
  FriendnetScope::cacheToken("cached");
  EXPECT_EQ(state(), FNSessionState::CreatedTokenLoaded);
  service_->openSessionOnLaunch();
  EXPECT_EQ(state(), FNSessionState::Open);
  EXPECT_EQ(FNSession::activeSession()->accessToken(), "cached");
  EXPECT_TRUE(service_->isLoggedIn());
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"logged in"});
  EXPECT_TRUE(FriendnetScope::openedLoginPages().empty());
}

// The 10.0 case checks that the version is compared as a number: as text, "10.0" sorts before
// "6.0" and would be taken for an old system.
TEST_F(FriendnetServiceTest, LoginAsksForPermissionsByTheSystemVersion) {
  struct Case {
    const char* version;
    const char* scope;  // the permissions the login page is asked for
  };
  for (const Case& c :
       {Case{"6.1", ""}, Case{"6.0", ""}, Case{"5.1", "publish_actions"}, Case{"10.0", ""}}) {
    changeDevice([&](base::DeviceSettings& d) { d.systemVersion = c.version; });
    recorder_->calls.clear();
    service_->login();
    EXPECT_EQ(state(), FNSessionState::CreatedOpening) << c.version;
    ASSERT_FALSE(FriendnetScope::openedLoginPages().empty()) << c.version;
    EXPECT_EQ(FriendnetScope::paramOf(FriendnetScope::openedLoginPages().back(), "scope"), c.scope)
        << c.version;

    // The answer comes back through the application's URL handler.
    EXPECT_FALSE(service_->continueFlowOnURL("fn4711://authorize#access_token=x&state=forged"));
    // A forged state or a foreign URL is refused and leaves the session opening; only the answer
    // carrying the state of the opened page is accepted.
    EXPECT_FALSE(service_->continueFlowOnURL("https://example.org/"));
    EXPECT_TRUE(service_->continueFlowOnURL(FriendnetScope::loginAnswer(kAppID, "fresh")));
    EXPECT_EQ(state(), FNSessionState::Open) << c.version;
    EXPECT_EQ(recorder_->calls, std::vector<std::string>{"logged in"}) << c.version;
    EXPECT_EQ(FriendnetScope::cachedToken(), "fresh");
    // Logs out and drops the session so the next version starts from a fresh, unopened session.
    service_->logout();
    FNSession::setActiveSession(nullptr);
  }
}

// Coming back to the app with no answer URL fails the pending login and also switches automatic
// posting off.
TEST_F(FriendnetServiceTest, ReturningWithoutAnAnswerFailsTheLogin) {
  defaults().setBool(kFriendnetAutoPostingKey, true);
  service_->login();
  service_->continueFlowOnActivation();
  EXPECT_EQ(state(), FNSessionState::ClosedLoginFailed);
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{failure()});
  EXPECT_FALSE(service_->isLoggedIn());
  EXPECT_FALSE(service_->automaticPosting());
}

// Each case feeds one state, with or without an error, straight into the handler. Any case whose
// last call is the failure counts as failed: the token is dropped, automatic posting is switched
// off and the session ends Closed. For example, ClosedLoginFailed with an error reports the
// failure twice, while OpenTokenExtended reports nothing and keeps everything.
TEST_F(FriendnetServiceTest, StateChangesAndTheFailurePath) {
  struct Case {
    FNSessionState state;
    bool error;
    std::vector<std::string> calls;
  };
  const base::Error error("test", 1);
  const std::vector<Case> cases = {
      {FNSessionState::Open, false, {"logged in"}},
      {FNSessionState::OpenTokenExtended, false, {}},
      {FNSessionState::CreatedOpening, false, {}},
      {FNSessionState::Closed, false, {failure()}},
      {FNSessionState::ClosedLoginFailed, true, {failure(), failure()}},
      {FNSessionState::Open, true, {"logged in", failure()}},
  };
  for (const auto& c : cases) {
    // A session with its token loaded and no handler of its own.
    FNSession::setActiveSession(nullptr);
    FriendnetScope::cacheToken("cached");
    ASSERT_EQ(state(), FNSessionState::CreatedTokenLoaded);
    defaults().setBool(kFriendnetAutoPostingKey, true);
    recorder_->calls.clear();
    service_->sessionStateChanged(FNSession::activeSession(), c.state, c.error ? &error : nullptr);
    const bool failed = c.calls.size() > 0 && c.calls.back() == failure();
    EXPECT_EQ(recorder_->calls, c.calls) << static_cast<int>(c.state);
    EXPECT_EQ(!FriendnetScope::cachedToken(), failed) << static_cast<int>(c.state);
    EXPECT_EQ(service_->automaticPosting(), !failed) << static_cast<int>(c.state);
    EXPECT_EQ(state() == FNSessionState::Closed, failed) << static_cast<int>(c.state);
  }
}

// While logged out, switching automatic posting on has no effect, whereas the first-auto-post flag
// is written to the defaults at once.
TEST_F(FriendnetServiceTest, LoginStateAndAutomaticPosting) {
  // Logged out: automatic posting cannot be switched on.
  service_->setAutomaticPosting(true);
  EXPECT_FALSE(service_->automaticPosting());
  EXPECT_TRUE(service_->firstAutoPost());
  service_->setFirstAutoPost(false);
  EXPECT_FALSE(defaults().boolForKey(kFriendnetFirstAutoPostingKey));

  FNSession::setActiveSession(nullptr);
  FriendnetScope::cacheToken("cached");
  service_->openSessionOnLaunch();
  // Other instances see the same session and settings.
  auto other = KVTFriendnetService::create();
  EXPECT_TRUE(other->isLoggedIn());
  other->setAutomaticPosting(true);
  EXPECT_TRUE(service_->automaticPosting());
  EXPECT_FALSE(service_->firstAutoPost());

  // A token extension keeps the user logged in.
  recorder_->calls.clear();
  // A nullopt token only moves the expiry forward; the state becomes OpenTokenExtended and the
  // delegate is not told.
  FNSession::activeSession()->refreshAccessToken(std::nullopt, rl::now().addingTimeInterval(7200));
  EXPECT_EQ(state(), FNSessionState::OpenTokenExtended);
  EXPECT_TRUE(other->isLoggedIn());
  EXPECT_TRUE(recorder_->calls.empty());

  // Logging out clears the token and switches automatic posting off.
  other->logout();
  EXPECT_FALSE(service_->isLoggedIn());
  EXPECT_FALSE(service_->automaticPosting());
  EXPECT_FALSE(FriendnetScope::cachedToken());
}

// Termination closes the session but keeps the cached token and automatic posting, and the
// delegate hears nothing.
TEST_F(FriendnetServiceTest, ClosingAtTerminationKeepsTheLogin) {
  FriendnetScope::cacheToken("cached");
  service_->openSessionOnLaunch();
  service_->setAutomaticPosting(true);
  recorder_->calls.clear();
  service_->closeSessionOnTermination();
  EXPECT_EQ(state(), FNSessionState::Closed);
  EXPECT_TRUE(recorder_->calls.empty());
  EXPECT_EQ(FriendnetScope::cachedToken(), "cached");
  EXPECT_TRUE(service_->automaticPosting());

  // The next run logs in from the kept token.
  FNSession::setActiveSession(nullptr);
  service_->openSessionOnLaunch();
  EXPECT_EQ(state(), FNSessionState::Open);
}

}  // namespace
}  // namespace shelltest
