/*
 * Checks how errors are sorted into a category, a user message and a notify flag by
 * `fnerrorCategory`, `fnerrorUserMessage` and `fnerrorShouldNotifyUser`. The input is the error's
 * domain, its HTTP code and subcode, its login-failure reason, and the login type of the session
 * attached to it. The fixture helper builds an HTTP error the way a Graph answer would look and
 * attaches a session with the chosen login type. The table-driven test then checks all three
 * outputs for each case, and the other tests cover login failures, foreign domains, synthetic
 * errors and batch answers.
 */
#include "sdk/friendnet/error.h"

#include <gtest/gtest.h>

#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;
using fntest::TestSession;
using Cat = FNErrorCategory;

class ErrorTest : public FNTest {
 protected:
  // Without a code, no parsed response is stored at all, and a subcode is only stored next to a
  // code. The response has the shape body → error → {code, error_subcode}.
  static base::Error httpError(std::optional<int> code, std::optional<int> subcode,
                               FNSessionLoginType loginType = FNSessionLoginType::WebView) {
    base::Error error(FNErrorKeys::domain(), kFNErrorHTTPError);
    if (code) {
      base::Dictionary inner{{"code", *code}};
      if (subcode) inner.set("error_subcode", *subcode);
      base::Value parsed(
          base::Dictionary{{"body", base::Value(base::Dictionary{{"error", base::Value(inner)}})}});
      error.mutableUserInfo().set(FNErrorKeys::parsedJSONResponse(), parsed);
    }
    // The session is open, its token string is "t", and only its login type varies between cases.
    // It is attached with no inner error.
    TestSession session(FNSessionState::Open,
                        FNAccessTokenData::createTokenFromString("t", {}, {}, loginType, {}));
    FNErrorAttach(error, &session, nullptr);
    return error;
  }
};

TEST_F(ErrorTest, HTTPErrorsByCodeAndSubcode) {
  const std::string webLogIn =
      "Your Friendnet account is locked. Please log into www.friendnet.com to continue.";
  // A message of nullopt means the case expects no user message.
  struct Case {
    std::optional<int> code, subcode;
    FNSessionLoginType login;
    Cat category;
    std::optional<std::string> message;
    bool notify;
  };
  const auto web = FNSessionLoginType::WebView;
  const auto sys = FNSessionLoginType::SystemAccount;
  // Worked reading: 190 alone reopens the session, and only a SystemAccount login adds the
  // Settings message and a notice. Subcode 459 turns 190 into Retry with the web log-in text.
  // Codes 1 and 17 map to Server and Throttling, 200 and 299 to Permissions, and 300 to
  // FriendnetOther.
  const Case cases[] = {
      {std::nullopt, std::nullopt, web, Cat::FriendnetOther, std::nullopt, false},
      {190, std::nullopt, web, Cat::AuthenticationReopenSession, std::nullopt, false},
      {190, std::nullopt, sys, Cat::AuthenticationReopenSession,
       "To use your Friendnet account with this app, open Settings > Friendnet and make sure this "
       "app is turned on.",
       true},
      {102, std::nullopt, sys, Cat::AuthenticationReopenSession, std::nullopt, false},
      {190, 458, web, Cat::AuthenticationReopenSession,
       "Please log into this app again to reconnect your Friendnet account.", false},
      {190, 459, web, Cat::Retry, webLogIn, true},
      {190, 460, sys, Cat::AuthenticationReopenSession,
       "Your Friendnet password has changed. To confirm your password, open Settings > Friendnet "
       "and tap your name.",
       true},
      {190, 460, web, Cat::AuthenticationReopenSession,
       "Your Friendnet password has changed. Please log into this app again to reconnect your "
       "Friendnet account.",
       false},
      {190, 463, sys, Cat::AuthenticationReopenSession, std::nullopt, false},
      {102, 463, web, Cat::AuthenticationReopenSession,
       "Please log into this app again to reconnect your Friendnet account.", false},
      {190, 464, web, Cat::AuthenticationReopenSession, webLogIn, true},
      {1, std::nullopt, web, Cat::Server, std::nullopt, false},
      {17, std::nullopt, web, Cat::Throttling, std::nullopt, false},
      {200, std::nullopt, web, Cat::Permissions,
       "This app doesn\u2019t have permission to do this. To change permissions, try logging into "
       "the app again.",
       false},
      {299, std::nullopt, web, Cat::Permissions, std::nullopt, false},
      {300, std::nullopt, web, Cat::FriendnetOther, std::nullopt, false},
  };
  for (const auto& c : cases) {
    base::Error error = httpError(c.code, c.subcode, c.login);
    // An absent code or subcode prints as -1, so a failure reads like "190/-1".
    std::string label =
        std::to_string(c.code.value_or(-1)) + "/" + std::to_string(c.subcode.value_or(-1));
    EXPECT_EQ(fnerrorCategory(error), c.category) << label;
    // The message is not asserted for a Permissions case that expects none, which is case 299.
    // Every other case, including 200 with its text, is checked.
    if (c.message || c.category != Cat::Permissions) {
      EXPECT_EQ(fnerrorUserMessage(error), c.message) << label;
    }
    EXPECT_EQ(fnerrorShouldNotifyUser(error), c.notify) << label;
  }
}

TEST_F(ErrorTest, LoginFailuresByReason) {
  // The reason is passed through `FNSettings::prefixed`. With nullopt the error carries no reason
  // key.
  auto loginError = [](std::optional<std::string> suffix) {
    base::Error error(FNErrorKeys::domain(), kFNErrorLoginFailedOrCancelled);
    if (suffix)
      error.mutableUserInfo().set(FNErrorKeys::loginFailedReason(), FNSettings::prefixed(*suffix));
    return error;
  };
  // All five cancellation reasons, whether inline, system or reauthorization, count as the user
  // cancelling.
  for (const char* s : {":InlineLoginCancelled", ":SystemLoginCancelled", ":UserLoginCancelled",
                        ":ErrorReauthorizeFailedReasonUserCancelled",
                        ":ErrorReauthorizeFailedReasonUserCancelledSystem"}) {
    EXPECT_EQ(fnerrorCategory(loginError(s)), Cat::UserCancelled) << s;
  }
  // A login failure without a reason is treated as retryable.
  EXPECT_EQ(fnerrorCategory(loginError(std::nullopt)), Cat::Retry);
  auto disallowed = loginError(":SystemLoginDisallowedWithoutError");
  EXPECT_EQ(fnerrorCategory(disallowed), Cat::Server);
  EXPECT_TRUE(fnerrorShouldNotifyUser(disallowed));

  // Before an inner error is attached, a system login error gets the generic connectivity message.
  auto systemError = loginError(":SystemLoginError");
  EXPECT_EQ(
      fnerrorUserMessage(systemError),
      "Something went wrong. Please make sure you're connected to the internet and try again.");
  base::Error inner = base::Error::withDescription(kFNSystemAccountErrorDomain, 6, "No account");
  // Once an inner error from the system account domain is attached (with no session), its
  // description replaces the generic message. The error is then also recognised as coming from the
  // system session.
  FNErrorAttach(systemError, nullptr, &inner);
  EXPECT_EQ(fnerrorUserMessage(systemError), "No account");
  EXPECT_TRUE(FNErrorUtility::fnerrorIsErrorFromSystemSession(systemError));
}

TEST_F(ErrorTest, OtherDomainsAndSyntheticErrors) {
  // An error outside the SDK's domain is Invalid, has no message and raises no notice.
  base::Error other("SomewhereElse", 5);
  EXPECT_EQ(fnerrorCategory(other), Cat::Invalid);
  EXPECT_EQ(fnerrorUserMessage(other), std::nullopt);
  EXPECT_FALSE(fnerrorShouldNotifyUser(other));
  EXPECT_EQ(fnerrorCategory(base::Error(FNErrorKeys::domain(), kFNErrorProtocolMismatch)),
            Cat::FriendnetOther);

  base::Error cause("net", 1);
  // The retry error reuses the HTTP error code and keeps the cause as its inner error, which here
  // is domain "net".
  base::Error retry = FNErrorUtility::fnerrorForRetry(&cause);
  EXPECT_EQ(retry.code(), kFNErrorHTTPError);
  EXPECT_EQ(fnerrorCategory(retry), Cat::Retry);
  EXPECT_EQ(fnerrorUserMessage(retry), std::nullopt);
  ASSERT_TRUE(FNErrorInnerError(retry));
  EXPECT_EQ(FNErrorInnerError(retry)->domain(), "net");
  // A password-change error is built here without an inner error, and it still asks to reopen the
  // session and notify.
  base::Error changed = FNErrorUtility::fnerrorForSystemPasswordChange(nullptr);
  EXPECT_EQ(fnerrorCategory(changed), Cat::AuthenticationReopenSession);
  EXPECT_TRUE(fnerrorShouldNotifyUser(changed));
}

// The parsed response here is an array, as from a batch, and the index picks one answer. Entry 0
// is a plain string with no body, so `code` keeps its -1. Entry 1 yields code 4. Its subcode is
// the string "x" rather than a number, so `subcode` reads -1. Index 9 is past the end, so `code`
// stays 4, and a null subcode pointer is accepted.
TEST_F(ErrorTest, CodeValuesFromABatchAnswer) {
  base::Error error(FNErrorKeys::domain(), kFNErrorHTTPError);
  base::Value second(base::Dictionary{
      {"body",
       base::Value(base::Dictionary{
           {"error", base::Value(base::Dictionary{{"code", 4}, {"error_subcode", "x"}})}})}});
  error.mutableUserInfo().set(FNErrorKeys::parsedJSONResponse(),
                              base::Value(base::Array{base::Value("no body"), second}));
  int code = -1, subcode = -1;
  FNErrorUtility::fnerrorGetCodeValueForError(error, 0, &code, &subcode);
  EXPECT_EQ(code, -1);
  FNErrorUtility::fnerrorGetCodeValueForError(error, 1, &code, &subcode);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(subcode, -1);  // not a number
  FNErrorUtility::fnerrorGetCodeValueForError(error, 9, &code, nullptr);
  EXPECT_EQ(code, 4);
}

}  // namespace
