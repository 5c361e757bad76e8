/*
 * Checks FNAccessTokenData and the token caching strategies. The data is built from strings,
 * dictionaries and login return URLs, and the tests pin down its equality, hash and description.
 * The default strategy must keep the token out of the user defaults file and in the fixture's
 * keychain, and must move a token left in the defaults into the keychain. The null and manual
 * strategies have their own narrower storage rules. Dates come from a manual clock where "now"
 * matters.
 */
#include <gtest/gtest.h>

#include "platform/base/file_manager.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/access_token_data.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;
using Keys = FNTokenInformationKeys;

// Two fixed dates, with the refresh date before the expiry date, so round trips compare exact
// values.
const base::Date kExpiry = base::Date::fromTimeIntervalSinceReferenceDate(500000000);
const base::Date kRefresh = base::Date::fromTimeIntervalSinceReferenceDate(400000000);

class AccessTokenTest : public FNTest {};

TEST_F(AccessTokenTest, FactoryRefusesBlankTokensAndFillsDates) {
  // The manual clock fixes now(), so the filled-in refresh date can be compared exactly.
  kit::ManualClockScope clock;
  EXPECT_FALSE(FNAccessTokenData::createTokenFromString(std::nullopt, {}, {}, {}, {}));
  EXPECT_FALSE(FNAccessTokenData::createTokenFromString("   ", {}, {}, {}, {}));
  EXPECT_FALSE(FNAccessTokenData::createTokenFromString("", {}, {}, {}, {}));
  // Surrounding spaces do not make a token blank and are kept as given. A missing expiry becomes
  // distantFuture and a missing refresh date becomes the current time.
  auto token = FNAccessTokenData::createTokenFromString(" abc ", std::nullopt, std::nullopt,
                                                        FNSessionLoginType::WebView, std::nullopt);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->accessToken(), " abc ");
  EXPECT_EQ(token->expirationDate(), base::Date::distantFuture());
  EXPECT_EQ(token->refreshDate(), clock.now());
  EXPECT_EQ(token->loginType(), FNSessionLoginType::WebView);
}

TEST_F(AccessTokenTest, DictionaryHoldsOnlyWhatIsSet) {
  // With no permissions and no refresh date the dictionary has just three keys: token, expiry and
  // login type. None is stored as 0.
  FNAccessTokenData bare("tok", std::nullopt, kExpiry, FNSessionLoginType::None, std::nullopt);
  base::Dictionary d = bare.dictionary();
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(d[Keys::token()].string(), "tok");
  EXPECT_EQ(d[Keys::expirationDate()].date(), kExpiry);
  EXPECT_EQ(d[Keys::loginType()].integerValue(), 0);
  // Every information key carries the SDK prefix followed by a colon.
  EXPECT_TRUE(Keys::token().starts_with(FNSettings::sdkPrefix() + ":"));

  FNAccessTokenData full("tok", std::vector<std::string>{"email"}, kExpiry,
                         FNSessionLoginType::SystemAccount, kRefresh);
  // With all fields set, a dictionary round trip must give back an equal token.
  auto back = FNAccessTokenData::createTokenFromDictionary(base::Value(full.dictionary()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == full);
}

TEST_F(AccessTokenTest, LegacyMarkerMeansNativeApplicationOnlyWithoutALoginType) {
  struct Case {
    int stored;
    int expected;
  };
  // With the legacy marker set, a stored login type of 0 is read as 2. A nonzero stored type such
  // as 3 is kept as it is.
  for (Case c : {Case{0, 2}, Case{3, 3}}) {
    base::Dictionary d{{Keys::token(), "t"},
                       {Keys::expirationDate(), kExpiry},
                       {Keys::loginType(), c.stored},
                       {Keys::isFriendnetLogin(), true}};
    auto token = FNAccessTokenData::createTokenFromDictionary(base::Value(d));
    ASSERT_TRUE(token);
    EXPECT_EQ(static_cast<int>(token->loginType()), c.expected);
  }
}

// Permissions compare as a set. {"a","b"} equals {"b","a","b"} but not {"a"}, and absent
// permissions equal an empty list. The hash must agree wherever equality holds.
TEST_F(AccessTokenTest, EqualityIgnoresPermissionOrderAndRepeatsAndHashAgrees) {
  FNAccessTokenData a("t", std::vector<std::string>{"a", "b"}, kExpiry, FNSessionLoginType::WebView,
                      kRefresh);
  FNAccessTokenData b("t", std::vector<std::string>{"b", "a", "b"}, kExpiry,
                      FNSessionLoginType::WebView, kRefresh);
  FNAccessTokenData c("t", std::vector<std::string>{"a"}, kExpiry, FNSessionLoginType::WebView,
                      kRefresh);
  FNAccessTokenData d("t", std::nullopt, kExpiry, FNSessionLoginType::WebView, kRefresh);
  FNAccessTokenData e("t", std::vector<std::string>{}, kExpiry, FNSessionLoginType::WebView,
                      kRefresh);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(d == e);
  EXPECT_EQ(d.hash(), e.hash());
  // copy() must return a separate object that is equal to the original.
  auto copy = a.copy();
  EXPECT_TRUE(*copy == a);
  EXPECT_NE(copy.get(), &a);
}

TEST_F(AccessTokenTest, DescriptionHidesTheToken) {
  FNAccessTokenData a("SECRET123", std::nullopt, kExpiry, FNSessionLoginType::None, std::nullopt);
  // The token text must not appear anywhere in the description.
  EXPECT_EQ(a.description().find("SECRET123"), std::string::npos);
}

TEST_F(AccessTokenTest, TokenFromLoginReturnURL) {
  kit::ManualClockScope clock;
  // The scheme must be "fn" + app ID + suffix. The fragment is read and percent-decoded, so %2B
  // becomes '+'. expires_in counts seconds from now.
  auto token = FNAccessTokenData::createTokenFromFriendnetURL(
      "fn123suffix://authorize#expires_in=3600&access_token=abc%2Bd", "123", "suffix");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->accessToken(), "abc+d");
  EXPECT_EQ(token->expirationDate(), clock.now().addingTimeInterval(3600));
  EXPECT_EQ(token->loginType(), FNSessionLoginType::FriendnetApplication);
  // Parameters are also read from the query. An expires_in of 0 means the token never expires.
  auto fromQuery = FNAccessTokenData::createTokenFromFriendnetURL(
      "fn123://authorize?access_token=q&expires_in=0", "123", std::nullopt);
  ASSERT_TRUE(fromQuery);
  EXPECT_EQ(fromQuery->expirationDate(), base::Date::distantFuture());
  // A scheme built from another app ID yields no token.
  EXPECT_FALSE(FNAccessTokenData::createTokenFromFriendnetURL("fn999://authorize#access_token=abc",
                                                              "123", std::nullopt));
}

TEST_F(AccessTokenTest, DefaultStrategyKeepsTheTokenInTheKeychainOnly) {
  auto strategy = FNSessionTokenCachingStrategy::defaultInstance();
  // defaultInstance() returns the same instance on every call.
  EXPECT_EQ(strategy, FNSessionTokenCachingStrategy::defaultInstance());
  EXPECT_EQ(strategy->accessTokenInformationKeyName(), "FNAccessTokenInformationKey");
  FNAccessTokenData token("SECRET", std::vector<std::string>{"email"}, kExpiry,
                          FNSessionLoginType::WebView, kRefresh);
  strategy->cacheFNAccessTokenData(token);

  // The defaults file on disk carries no token.
  auto path = base::UserDefaults::standardUserDefaults()->path();
  base::UserDefaults::resetStandardUserDefaults();
  auto bytes = base::FileManager::contentsAtPath(path);
  ASSERT_TRUE(bytes);
  std::string file(bytes->begin(), bytes->end());
  EXPECT_EQ(file.find("SECRET"), std::string::npos);
  // The information key is still written to the defaults; only the token text is kept out.
  EXPECT_NE(file.find("FNAccessTokenInformationKey"), std::string::npos);

  auto fetched = strategy->fetchFNAccessTokenData();
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(*fetched == token);

  strategy->clearToken();
  EXPECT_FALSE(strategy->fetchFNAccessTokenData());
  std::vector<sec::Match> left;
  sec::Query all;
  all.matchAll = true;
  // After clearToken() the keychain holds no items at all.
  EXPECT_EQ(keychain_->copyMatching(all, &left), sec::kItemNotFound);
}

TEST_F(AccessTokenTest, TokenLeftInTheDefaultsMovesToTheKeychain) {
  base::Dictionary old{{Keys::token(), "OLDSECRET"}, {Keys::expirationDate(), kExpiry}};
  auto defaults = base::UserDefaults::standardUserDefaults();
  // A whole token dictionary is planted straight in the defaults under the default key.
  defaults->setObject("FNAccessTokenInformationKey", base::Value(old));
  FNSessionTokenCachingStrategy strategy;
  auto fetched = strategy.fetchFNAccessTokenData();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->accessToken(), "OLDSECRET");
  // The first fetch returns the old token and strips the token entry from the defaults. The second
  // fetch still succeeds, so the token now lives elsewhere.
  EXPECT_FALSE(defaults->dictionaryForKey("FNAccessTokenInformationKey").contains(Keys::token()));
  EXPECT_TRUE(strategy.fetchFNAccessTokenData());
}

TEST_F(AccessTokenTest, MalformedCacheReadsAsNoToken) {
  // A strategy with its own key name reads and writes the defaults under "custom".
  FNSessionTokenCachingStrategy strategy("custom");
  // Each entry breaks one rule: the token is not a string, the expiry is a string rather than a
  // date, or the token is empty.
  const base::Dictionary bad[] = {
      {{Keys::token(), 42}, {Keys::expirationDate(), kExpiry}},
      {{Keys::token(), "t"}, {Keys::expirationDate(), "2014-01-01"}},
      {{Keys::token(), ""}, {Keys::expirationDate(), kExpiry}},
  };
  for (const auto& d : bad) {
    EXPECT_FALSE(FNSessionTokenCachingStrategy::isValidTokenInformation(base::Value(d)));
    base::UserDefaults::standardUserDefaults()->setObject("custom", base::Value(d));
    EXPECT_FALSE(strategy.fetchFNAccessTokenData());
  }
}

TEST_F(AccessTokenTest, NullAndManualStrategies) {
  auto null = FNSessionTokenCachingStrategy::nullCacheInstance();
  FNAccessTokenData token("t", std::vector<std::string>{"email"}, kExpiry,
                          FNSessionLoginType::WebView, kRefresh);
  // The null strategy ignores caching and always reports an empty dictionary and no token.
  null->cacheFNAccessTokenData(token);
  EXPECT_TRUE(null->fetchTokenInformation().isDictionary());
  EXPECT_EQ(null->fetchTokenInformation().size(), 0u);
  EXPECT_FALSE(null->fetchFNAccessTokenData());

  FNSessionManualTokenCachingStrategy manual;
  // The manual strategy keeps only the token string. A fetched token has login type None and no
  // permissions, and clearing leaves an empty dictionary.
  manual.cacheFNAccessTokenData(token);
  EXPECT_EQ(manual.accessToken(), "t");
  auto fetched = manual.fetchFNAccessTokenData();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->loginType(), FNSessionLoginType::None);
  EXPECT_FALSE(fetched->permissions());
  manual.clearToken();
  EXPECT_EQ(manual.fetchTokenInformation().size(), 0u);
  EXPECT_TRUE(manual.fetchTokenInformation().isDictionary());
}

}  // namespace
