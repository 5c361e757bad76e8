/*
 * Persists a session's token information between launches: the token string goes into a keychain
 * generic password, the other fields into the standard user defaults, both keyed by the same name.
 * Caching splits the dictionary across the two stores, and fetching joins them again, first moving
 * any token still sitting in the defaults into the keychain. The no-op subclass keeps nothing, and
 * the manual subclass keeps only a token and expiry in memory behind a mutex. The typed wrappers
 * convert between these dictionaries and token data objects, returning null unless the token and
 * its expiry are both present.
 */
#include "sdk/friendnet/session_token_caching_strategy.h"

#include "platform/base/user_defaults.h"
#include "platform/security/keychain.h"
#include "sdk/friendnet/settings.h"

namespace {

// The token string lives in the keychain, one generic password per key name.
sec::Query tokenQuery(const std::string& keyName) {
  // The service is built from the SDK prefix, so changing the prefix later points at different
  // keychain items; the account is the strategy's key name.
  sec::Query q;
  q.itemClass = sec::ItemClass::GenericPassword;
  q.service = FNSettings::prefixed(":TokenCache");
  q.account = keyName;
  return q;
}

// Does nothing when no keychain is available. Otherwise it replaces whatever matches the lookup
// query with a new item carrying the token bytes, readable after the first unlock and only on this
// device.
void storeSecret(const std::string& keyName, const std::string& token) {
  auto keychain = sec::defaultKeychain();
  if (!keychain) return;
  sec::Query item = tokenQuery(keyName);
  item.data = base::Data(token.begin(), token.end());
  item.accessible = sec::Accessibility::AfterFirstUnlockThisDeviceOnly;
  keychain->replace(tokenQuery(keyName), item);
}

// Any keychain status other than success, or zero matches, gives nullopt; otherwise the first
// match's bytes become the string.
std::optional<std::string> loadSecret(const std::string& keyName) {
  auto keychain = sec::defaultKeychain();
  if (!keychain) return std::nullopt;
  sec::Query q = tokenQuery(keyName);
  q.returnData = true;
  std::vector<sec::Match> matches;
  if (keychain->copyMatching(q, &matches) != sec::kSuccess || matches.empty()) return std::nullopt;
  return std::string(matches[0].data.begin(), matches[0].data.end());
}

void removeSecret(const std::string& keyName) {
  if (auto keychain = sec::defaultKeychain()) keychain->remove(tokenQuery(keyName));
}

}  // namespace

// nullopt selects kDefaultKeyName. The one name keys both the defaults entry and the keychain
// account, so strategies with different names never share storage.
FNSessionTokenCachingStrategy::FNSessionTokenCachingStrategy(
    std::optional<std::string> userDefaultTokenInformationKeyName)
    : keyName_(userDefaultTokenInformationKeyName.value_or(kDefaultKeyName)) {}

void FNSessionTokenCachingStrategy::cacheTokenInformation(
    const base::Dictionary& tokenInformation) {
  // Example: {token: "abc", expiry: D} puts "abc" in the keychain and writes {expiry: D} to the
  // defaults. A missing or non-string token instead deletes the keychain item, so a later fetch
  // cannot reattach an older token.
  base::Dictionary stored = tokenInformation;
  const std::string tokenKey = FNTokenInformationKeys::token();
  if (const base::Value* token = stored.find(tokenKey); token && token->isString()) {
    storeSecret(keyName_, token->string());
  } else {
    removeSecret(keyName_);
  }
  stored.remove(tokenKey);
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->setObject(keyName_, base::Value(std::move(stored)));
  defaults->synchronize();
}

base::Value FNSessionTokenCachingStrategy::fetchTokenInformation() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  base::Value stored = defaults->objectForKey(keyName_);
  // An absent or non-dictionary entry comes back unchanged, without looking in the keychain.
  if (!stored.isDictionary()) return stored;
  const std::string tokenKey = FNTokenInformationKeys::token();
  if (const base::Value* inDefaults = stored.dictionary().find(tokenKey)) {
    // An entry written before tokens moved to the keychain: move it now.
    if (inDefaults->isString()) storeSecret(keyName_, inDefaults->string());
    // The token key is stripped from the defaults copy even when its value was not a string, so
    // the migration runs only once.
    base::Dictionary rest = stored.dictionary();
    rest.remove(tokenKey);
    defaults->setObject(keyName_, base::Value(rest));
    defaults->synchronize();
    stored = base::Value(std::move(rest));
  }
  // The keychain token overrides anything else under the token key, so the result carries the
  // token only when the keychain still holds one.
  if (auto token = loadSecret(keyName_)) stored.set(tokenKey, base::Value(*token));
  return stored;
}

// Removes both halves: the defaults entry first, then the keychain item.
void FNSessionTokenCachingStrategy::clearToken() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(keyName_);
  defaults->synchronize();
  removeSecret(keyName_);
}

void FNSessionTokenCachingStrategy::cacheFNAccessTokenData(const FNAccessTokenData& accessToken) {
  cacheTokenInformation(accessToken.dictionary());
}

std::shared_ptr<FNAccessTokenData> FNSessionTokenCachingStrategy::fetchFNAccessTokenData() {
  base::Value information = fetchTokenInformation();
  // The no-op strategy returns an empty dictionary, which fails this check, so it always yields
  // null here.
  if (!isValidTokenInformation(information)) return nullptr;
  return FNAccessTokenData::createTokenFromDictionary(information);
}

bool FNSessionTokenCachingStrategy::isValidTokenInformation(const base::Value& tokenInformation) {
  const base::Value& token = tokenInformation[FNTokenInformationKeys::token()];
  const base::Value& expiration = tokenInformation[FNTokenInformationKeys::expirationDate()];
  // Example: a token "" or an expiry stored as a string both make this false.
  return token.isString() && !token.string().empty() && expiration.isDate();
}

std::shared_ptr<FNSessionTokenCachingStrategy> FNSessionTokenCachingStrategy::defaultInstance() {
  // A function-local static is created once, on first call, and C++ makes that initialization
  // thread-safe.
  static const auto instance = std::make_shared<FNSessionTokenCachingStrategy>();
  return instance;
}

std::shared_ptr<FNSessionTokenCachingStrategy> FNSessionTokenCachingStrategy::nullCacheInstance() {
  static const std::shared_ptr<FNSessionTokenCachingStrategy> instance =
      std::make_shared<FNSessionTokenCachingStrategyNoOpInstance>();
  return instance;
}

std::optional<std::string> FNSessionManualTokenCachingStrategy::accessToken() const {
  std::lock_guard lock(mutex_);
  return accessToken_;
}

void FNSessionManualTokenCachingStrategy::setAccessToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  accessToken_ = std::move(token);
}

std::optional<base::Date> FNSessionManualTokenCachingStrategy::expirationDate() const {
  std::lock_guard lock(mutex_);
  return expirationDate_;
}

void FNSessionManualTokenCachingStrategy::setExpirationDate(std::optional<base::Date> date) {
  std::lock_guard lock(mutex_);
  expirationDate_ = date;
}

void FNSessionManualTokenCachingStrategy::cacheTokenInformation(
    const base::Dictionary& tokenInformation) {
  const base::Value& token = tokenInformation[FNTokenInformationKeys::token()];
  const base::Value& expiration = tokenInformation[FNTokenInformationKeys::expirationDate()];
  // A value of the wrong type clears the field instead of keeping the old one; each setter takes
  // the mutex on its own.
  setAccessToken(token.isString() ? std::optional<std::string>(token.string()) : std::nullopt);
  setExpirationDate(expiration.isDate() ? std::optional<base::Date>(expiration.date())
                                        : std::nullopt);
}

base::Value FNSessionManualTokenCachingStrategy::fetchTokenInformation() {
  base::Dictionary d;
  auto token = accessToken();
  // Built like a nil-terminated list that starts with the token: no token, nothing.
  if (token) {
    d.set(FNTokenInformationKeys::token(), base::Value(*token));
    // A token without an expiry yields a dictionary that isValidTokenInformation rejects.
    if (auto expiry = expirationDate())
      d.set(FNTokenInformationKeys::expirationDate(), base::Value(*expiry));
  }
  return base::Value(std::move(d));
}

// Only the in-memory fields are reset; nothing in the defaults or keychain is touched.
void FNSessionManualTokenCachingStrategy::clearToken() {
  setAccessToken(std::nullopt);
  setExpirationDate(std::nullopt);
}
