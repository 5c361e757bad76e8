/*
 * Drives FNSession through its state table, token caching, opening and closing with completion
 * handlers, active-session switching, observers, thread affinity and token-extension timing.
 * TableSession forces a starting state with no cache behind it, so transitions can be tried in
 * isolation. Sessions built through the public constructors instead load from the default
 * FNSessionTokenCachingStrategy, which cacheToken fills. The fixture sets a default app ID and
 * turns on state-transition and developer-error logging, so logged() can count refused transitions
 * and warnings. fntest::SessionHandlerCall records how often a completion handler ran and the last
 * state and error it received.
 */
#include "sdk/friendnet/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/notification_center.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;

// A session put straight into a state, with no cache behind it.
class TableSession : public FNSession {
 public:
  // BareTag takes the app id directly, and setState places the session in the given state without
  // going through transitionToState.
  explicit TableSession(FNSessionState s) : FNSession(BareTag{}, std::string("app")) {
    setState(s);
  }
};

using Call = fntest::SessionHandlerCall;

class SessionTest : public FNTest {
 protected:
  // The default app ID must be set before any test constructs a session without an ID or calls
  // activeSession; CreationNeedsAnApplicationID shows the throw otherwise.
  void SetUp() override {
    FNTest::SetUp();
    FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorSessionStateTransitions,
                                                         kFNLoggingBehaviorDeveloperErrors});
    FNSession::setDefaultAppID("4711");
  }
  // Stores a token named cached-token that expires expiresIn seconds from now (negative means
  // already expired) and was refreshed now. A nullopt list stores no permissions at all, which
  // loads differently from an empty list.
  static void cacheToken(std::optional<std::vector<std::string>> permissions, double expiresIn,
                         FNSessionLoginType type = FNSessionLoginType::FriendnetViaSafari) {
    FNAccessTokenData token("cached-token", std::move(permissions),
                            rl::now().addingTimeInterval(expiresIn), type, rl::now());
    FNSessionTokenCachingStrategy::defaultInstance()->cacheFNAccessTokenData(token);
  }
  // True while the default strategy still returns a token.
  static bool cached() {
    return FNSessionTokenCachingStrategy::defaultInstance()->fetchFNAccessTokenData() != nullptr;
  }
};

TEST_F(SessionTest, EveryTransitionOfTheTableIsAllowedOrRefusedAsSpecified) {
  using S = FNSessionState;
  const std::vector<S> states = {
      S::Created, S::CreatedTokenLoaded, S::CreatedOpening, S::ClosedLoginFailed, S::Closed,
      S::Open,    S::OpenTokenExtended};
  // Keyed by target: each set lists the sources from which that target may be reached. Created is
  // reachable from nothing, not even itself, and OpenTokenExtended is the only state that may be
  // re-entered.
  const std::map<S, std::set<S>> allowedFrom = {
      {S::Created, {}},
      {S::CreatedTokenLoaded, {S::Created}},
      {S::CreatedOpening, {S::Created}},
      {S::ClosedLoginFailed, {S::CreatedOpening}},
      {S::Closed, {S::CreatedTokenLoaded, S::Open, S::OpenTokenExtended}},
      {S::Open, {S::CreatedTokenLoaded, S::CreatedOpening}},
      {S::OpenTokenExtended, {S::Open, S::OpenTokenExtended}},
  };
  int refused = 0;
  for (S from : states) {
    for (S to : states) {
      // A pair is allowed exactly when the source is in the target's set; all 7x7 pairs are tried.
      const bool allowed = allowedFrom.at(to).count(from) > 0;
      // A fresh session per pair keeps one accepted or refused move from affecting the next.
      auto session = std::make_shared<TableSession>(from);
      const bool made =
          session->transitionToState(to, std::string("tok"), rl::now().addingTimeInterval(60),
                                     false, FNSessionLoginType::WebView);
      EXPECT_EQ(made, allowed) << FNSession::sessionStateDescription(from) << " -> "
                               << FNSession::sessionStateDescription(to);
      // A refused transition must leave the state untouched.
      EXPECT_EQ(session->state(), allowed ? to : from);
      refused += !allowed;
    }
    // A value outside the table is never reached.
    auto session = std::make_shared<TableSession>(from);
    // The out-of-table value is refused from every one of the seven sources and counted with the
    // other refusals.
    EXPECT_FALSE(session->transitionToState(static_cast<S>(3), std::nullopt, std::nullopt, false,
                                            FNSessionLoginType::None));
    EXPECT_EQ(session->state(), from);
    ++refused;
  }
  // Every refusal logs one INVALID line, so the log count equals refused, which already includes
  // the seven out-of-table attempts.
  EXPECT_EQ(logged("FNSession **INVALID** transition from"), refused);
  // Created to CreatedTokenLoaded and Created to CreatedOpening share this text as a prefix, but
  // both are allowed and log nothing, so exactly one line matches.
  EXPECT_EQ(logged("FNSession **INVALID** transition from FNSessionStateCreated to "
                   "FNSessionStateCreated"),
            1);
  // Values outside the enumerators are described as "[Unknown]".
  EXPECT_EQ(FNSession::sessionStateDescription(static_cast<S>(3)), "[Unknown]");
}

TEST_F(SessionTest, TokenTravelsWithTheStatesAndIsDroppedOnLeavingOpen) {
  auto session = std::make_shared<TableSession>(FNSessionState::CreatedOpening);
  // Entering Open stores the token and login type passed with the transition.
  ASSERT_TRUE(session->transitionToState(FNSessionState::Open, std::string("abc"),
                                         base::Date::distantFuture(), false,
                                         FNSessionLoginType::WebView));
  EXPECT_TRUE(session->isOpen());
  EXPECT_EQ(session->accessToken(), "abc");
  EXPECT_EQ(session->loginType(), FNSessionLoginType::WebView);
  // An extension without a token keeps the current one.
  ASSERT_TRUE(session->transitionToState(FNSessionState::OpenTokenExtended, std::nullopt,
                                         std::nullopt, false, FNSessionLoginType::None));
  EXPECT_EQ(session->accessToken(), "abc");
  // Moving to Closed drops the token even though one is passed in.
  ASSERT_TRUE(session->transitionToState(FNSessionState::Closed, std::string("ignored"),
                                         base::Date::distantFuture(), false,
                                         FNSessionLoginType::None));
  EXPECT_FALSE(session->accessToken());
  EXPECT_FALSE(session->isOpen());
}

TEST_F(SessionTest, CreationNeedsAnApplicationID) {
  // Clears the default app ID set in SetUp, so the default constructor has no ID and must throw.
  FNSession::resetClassStateForTesting();
  try {
    FNSession session;
    // Reached only if construction did not throw.
    FAIL() << "created without an id";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), FNSettings::sdkPrefix() + ":InvalidOperationException");
    EXPECT_EQ(e.reason(),
              "FNSession: No AppID provided; either pass an AppID to init, or add a string "
              "valued key with the appropriate id named FriendnetAppID to the bundle *.plist");
  }
}

TEST_F(SessionTest, CachedTokenLoadsOnlyWhenValidAndCoveringThePermissions) {
  struct Case {
    std::optional<std::vector<std::string>> stored;
    double expiresIn;
    std::vector<std::string> asked;
    bool loads;
  };
  // A cached token loads only when it has not expired and its stored permissions include every
  // asked one. A token with no stored list loads only when nothing is asked.
  const std::vector<Case> cases = {
      {std::vector<std::string>{"email", "publish_actions"}, 3600, {"publish_actions"}, true},
      {std::vector<std::string>{"email"}, -1, {}, false},  // expired
      {std::vector<std::string>{"email"}, 3600, {"publish_actions"}, false},
      {std::nullopt, 3600, {}, true},
      {std::nullopt, 3600, {"email"}, false},
  };
  for (const auto& c : cases) {
    cacheToken(c.stored, c.expiresIn);
    FNSession session(std::nullopt, c.asked);
    EXPECT_EQ(session.state(),
              c.loads ? FNSessionState::CreatedTokenLoaded : FNSessionState::Created);
    // A token that fails to load is also removed from the cache, so cached() follows loads in
    // every case.
    EXPECT_EQ(cached(), c.loads);
    if (c.loads) {
      EXPECT_EQ(session.accessToken(), "cached-token");
    }
    // Clearing the cache keeps each case independent of the one before.
    FNSessionTokenCachingStrategy::defaultInstance()->clearToken();
  }
}

TEST_F(SessionTest, OpeningFromACachedTokenNeedsNoLoginAndTellsTheHandler) {
  cacheToken(std::vector<std::string>{"email"}, 3600);
  // activeSession() builds a session that picks up the cached token, hence CreatedTokenLoaded
  // before opening.
  auto session = FNSession::activeSession();
  ASSERT_EQ(session->state(), FNSessionState::CreatedTokenLoaded);
  Call call;
  // From CreatedTokenLoaded the handler runs once, synchronously, with Open and no error, and no
  // openURL entry reaches the device log.
  session->openWithCompletionHandler(call.handler());
  EXPECT_EQ(call.count, 1);
  EXPECT_EQ(call.state, FNSessionState::Open);
  EXPECT_FALSE(call.error);
  EXPECT_EQ(session->accessToken(), "cached-token");
  EXPECT_EQ(session->permissions(), std::vector<std::string>{"email"});
  EXPECT_TRUE(ui::DeviceLog::shared().entries("openURL").empty());
  FNSession::setActiveSession(nullptr);  // before the handler's state goes
}

TEST_F(SessionTest, OpeningAnOpenedOrClosedSessionRaises) {
  // Created and CreatedTokenLoaded are left out; from every other state, opening throws and leaves
  // the state as it was.
  for (auto s : {FNSessionState::CreatedOpening, FNSessionState::ClosedLoginFailed,
                 FNSessionState::Closed, FNSessionState::Open, FNSessionState::OpenTokenExtended}) {
    auto session = std::make_shared<TableSession>(s);
    EXPECT_THROW(session->openWithCompletionHandler(nullptr), base::Exception);
    EXPECT_EQ(session->state(), s);
  }
}

TEST_F(SessionTest, CloseEndsInTheStateItsStartCalls) {
  struct Case {
    FNSessionState from;
    FNSessionState to;
  };
  // close() picks its target by the current state: a session still opening ends in
  // ClosedLoginFailed, while a loaded or open one ends in Closed.
  for (auto c : {Case{FNSessionState::CreatedOpening, FNSessionState::ClosedLoginFailed},
                 Case{FNSessionState::CreatedTokenLoaded, FNSessionState::Closed},
                 Case{FNSessionState::Open, FNSessionState::Closed},
                 Case{FNSessionState::OpenTokenExtended, FNSessionState::Closed}}) {
    auto session = std::make_shared<TableSession>(c.from);
    session->close();
    EXPECT_EQ(session->state(), c.to);
  }
  // The login handler lives until the first change into a closed state.
  cacheToken(std::nullopt, 3600);
  // Built through the public constructor, this session loads the cached token, so opening needs no
  // login.
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithCompletionHandler(call.handler());  // 1 -> 513
  session->close();                                    // 513 -> 258, handler dropped
  // One call for the open and one for the close.
  EXPECT_EQ(call.count, 2);
  EXPECT_EQ(call.state, FNSessionState::Closed);
  // Closed to Closed is refused, and the handler was already dropped, so the count stays at 2.
  session->close();
  EXPECT_EQ(call.count, 2);

  // Created cannot move to Closed, so close() is refused and logged, leaving the state as it was.
  auto created = std::make_shared<TableSession>(FNSessionState::Created);
  created->close();
  EXPECT_EQ(created->state(), FNSessionState::Created);
  EXPECT_GE(logged("**INVALID** transition from FNSessionStateCreated to FNSessionStateClosed"), 1);
}

TEST_F(SessionTest, HandlerOfARefusedCloseHearsTheUnchangedState) {
  // A handler kept while still created: the close is refused, the handler
  // is called with state 0 and no error.
  class Kept : public FNSession {
   public:
    Kept() : FNSession(BareTag{}, std::string("app")) {}
    // Stubbing authorizeWithPermissions leaves the opened session waiting for a login that never
    // comes; setState is made public so the test can force the state back.
    void authorizeWithPermissions(const std::vector<std::string>&, FNSessionLoginBehavior,
                                  FNSessionDefaultAudience, bool) override {}
    using FNSession::setState;
  };
  auto session = std::make_shared<Kept>();
  Call call;
  session->openWithCompletionHandler(call.handler());  // 0 -> 2, login stubbed
  // Forcing Created turns the following close into a refused transition, and the kept handler is
  // still called once, reporting Created.
  session->setState(FNSessionState::Created);
  session->close();
  EXPECT_EQ(call.count, 1);
  EXPECT_EQ(call.state, FNSessionState::Created);
  EXPECT_FALSE(call.error);
}

TEST_F(SessionTest, CloseAndClearOfAClosedSessionClearsTheCacheOnly) {
  cacheToken(std::nullopt, 3600);
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithCompletionHandler(call.handler());
  session->close();
  ASSERT_EQ(call.count, 2);
  // close() leaves the token cached; only closeAndClearTokenInformation removes it.
  EXPECT_TRUE(cached());
  session->closeAndClearTokenInformation();
  EXPECT_FALSE(cached());
  // No further handler call: the session was already closed and its handler dropped.
  EXPECT_EQ(call.count, 2);
}

TEST_F(SessionTest, ChangingTheActiveSessionPostsInOrder) {
  cacheToken(std::nullopt, 3600);
  // first loads the cached token through activeSession and opens; second opens from the same
  // cached token.
  auto first = FNSession::activeSession();
  first->openWithCompletionHandler(nullptr);
  auto second = std::make_shared<FNSession>();
  second->openWithCompletionHandler(nullptr);
  ASSERT_TRUE(second->isOpen());

  std::vector<std::pair<std::string, const void*>> posted;
  auto center = base::NotificationCenter::defaultCenter();
  const std::string prefix = FNSettings::sdkPrefix();
  // Observes every notification and keeps only those whose name starts with the SDK prefix
  // followed by :FNSession, recording the name without the prefix and the sender.
  auto token = center->addObserver("", nullptr, [&](const base::Notification& n) {
    if (n.name.rfind(prefix + ":FNSession", 0) == 0)
      posted.emplace_back(n.name.substr(prefix.size()), n.sender());
  });
  FNSession::setActiveSession(second);
  center->removeObserver(token);
  // The old session is closed before it is unset, and the new one is set before its open
  // notification.
  const std::vector<std::pair<std::string, const void*>> expected = {
      {":FNSessionDidBecomeClosedActiveSessionNotification", first.get()},
      {":FNSessionDidUnsetActiveSessionNotification", first.get()},
      {":FNSessionDidSetActiveSessionNotification", second.get()},
      {":FNSessionDidBecomeOpenActiveSessionNotification", second.get()},
  };
  EXPECT_EQ(posted, expected);
  // Switching closes the previous active session.
  EXPECT_EQ(first->state(), FNSessionState::Closed);
  EXPECT_EQ(FNSession::activeSessionIfOpen(), second);
  // The same session again changes nothing.
  FNSession::setActiveSession(second);
  EXPECT_TRUE(second->isOpen());
}

TEST_F(SessionTest, AnObserverChangingTheSessionDuringAChangeRaises) {
  auto session = std::make_shared<TableSession>(FNSessionState::Open);
  // With the prior option the block runs before the state changes, so close() there starts a
  // second change inside the first, which must raise.
  session->addObserver("state", base::kObservingOptionPrior,
                       [&](const std::string&, const base::Dictionary& change) {
                         if (change[base::kChangeNotificationIsPriorKey].boolValue())
                           session->close();
                       });
  try {
    session->transitionToState(FNSessionState::OpenTokenExtended, std::nullopt, std::nullopt, false,
                               FNSessionLoginType::None);
    FAIL() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_NE(e.reason().find("while a change was in flight"), std::string::npos);
  }
}

TEST_F(SessionTest, ObserversHearStateAndOpenChanges) {
  auto session = std::make_shared<TableSession>(FNSessionState::CreatedOpening);
  std::vector<std::string> heard;
  for (const char* key : {"state", "isOpen", "accessToken"})
    session->addObserver(
        key, base::kObservingOptionNew,
        [&](const std::string& k, const base::Dictionary&) { heard.push_back(k); });
  session->transitionToState(FNSessionState::Open, std::string("t"), base::Date::distantFuture(),
                             false, FNSessionLoginType::WebView);
  // Observers fire in the order accessToken, isOpen, state, whatever order they were added in.
  EXPECT_EQ(heard, (std::vector<std::string>{"accessToken", "isOpen", "state"}));
}

TEST_F(SessionTest, ASessionBelongsToOneThread) {
  auto session = std::make_shared<TableSession>(FNSessionState::Open);
  std::string reason;
  // The session is bound to the test thread, so close() from another thread raises and leaves it
  // open.
  std::thread other([&] {
    try {
      session->close();
    } catch (const base::Exception& e) {
      reason = e.reason();
    }
  });
  other.join();
  EXPECT_EQ(reason, "FNSession: should only be used from a single thread");
  EXPECT_TRUE(session->isOpen());

  // Once the affinity is cleared, the next thread to use the session becomes its owner.
  session->clearAffinitizedThread();
  std::thread adopter([&] { session->close(); });
  adopter.join();
  EXPECT_EQ(session->state(), FNSessionState::Closed);
  // The adopting thread now owns the session, so a call from the test thread raises.
  EXPECT_THROW(session->urlSchemeSuffix(), base::Exception);
}

TEST_F(SessionTest, ActiveSessionOpensWithoutLoginUIOnlyFromACachedToken) {
  // With no cached token and no login UI allowed, opening fails and no active session is kept.
  EXPECT_FALSE(FNSession::openActiveSessionWithAllowLoginUI(false));
  EXPECT_FALSE(FNSession::activeSessionIfAny());
  cacheToken(std::nullopt, 3600);
  // A cached token lets the session open without UI.
  EXPECT_TRUE(FNSession::openActiveSessionWithAllowLoginUI(false));
  EXPECT_TRUE(FNSession::activeSessionIfOpen());
}

TEST_F(SessionTest, PublishPermissionsThroughTheSystemAccountNeedAnAudience) {
  // Publish permissions with audience None raise rather than return false.
  EXPECT_THROW(FNSession::openActiveSessionWithPublishPermissions(
                   std::vector<std::string>{"publish_actions"}, FNSessionDefaultAudience::None,
                   false, nullptr),
               base::Exception);
  // Once an audience is given, the call returns false instead of throwing.
  EXPECT_FALSE(FNSession::openActiveSessionWithPublishPermissions(
      std::vector<std::string>{"publish_actions"}, FNSessionDefaultAudience::Everyone, false,
      nullptr));
  // Publish permissions in a read request raise; read ones in a publish
  // request are only logged.
  EXPECT_THROW(FNSession::openActiveSessionWithReadPermissions(
                   std::vector<std::string>{"email", "publish_actions"}, false, nullptr),
               base::Exception);
  // Read permissions mixed into a publish request log one warning and return false instead of
  // raising.
  EXPECT_FALSE(FNSession::openActiveSessionWithPublishPermissions(
      std::vector<std::string>{"email", "publish_actions"}, FNSessionDefaultAudience::Friends,
      false, nullptr));
  EXPECT_EQ(logged("contains unexpected read permissions"), 1);
}

TEST_F(SessionTest, TokenExtensionIsOfferedAtMostOnceAnHour) {
  // A manual clock lets the test move time forward without waiting.
  kit::ManualClockScope clock;
  struct Case {
    FNSessionLoginType type;
    bool extends;
  };
  // Only SystemAccount, FriendnetApplication and FriendnetViaSafari logins are offered extension;
  // None and WebView never are.
  for (auto c : {Case{FNSessionLoginType::None, false}, Case{FNSessionLoginType::WebView, false},
                 Case{FNSessionLoginType::SystemAccount, true},
                 Case{FNSessionLoginType::FriendnetApplication, true},
                 Case{FNSessionLoginType::FriendnetViaSafari, true}}) {
    auto session = std::make_shared<TableSession>(FNSessionState::CreatedOpening);
    session->transitionToState(FNSessionState::Open, std::string("t"), base::Date::distantFuture(),
                               false, c.type);
    EXPECT_FALSE(session->shouldExtendAccessToken());  // refreshed just now
    // 86401 seconds puts the token one second past a day since its refresh. Once an offer is made,
    // the next call returns false, and 3601 seconds later it is offered again.
    clock.advance(86401);
    EXPECT_EQ(session->shouldExtendAccessToken(), c.extends);
    EXPECT_FALSE(session->shouldExtendAccessToken());
    clock.advance(3601);
    EXPECT_EQ(session->shouldExtendAccessToken(), c.extends);
  }
}

TEST_F(SessionTest, DescriptionNamesStateAndApp) {
  auto session = std::make_shared<TableSession>(FNSessionState::Open);
  // The description names the state and the app ID "app" given by TableSession's constructor.
  const std::string d = session->description();
  EXPECT_NE(d.find("state: FNSessionStateOpen"), std::string::npos);
  EXPECT_NE(d.find("appID: app"), std::string::npos);
}

}  // namespace
