/*
 * Creates, compares, hashes and serialises access token records. The dictionary and callback-URL
 * factories both end in createTokenFromString, which rejects an absent or blank token and fills in
 * missing dates. dictionary() writes the same prefixed keys that createTokenFromDictionary reads,
 * so a record can be stored and restored. Equality and hashing treat permissions as a set, so
 * order and duplicates do not matter.
 */
#include "sdk/friendnet/access_token_data.h"

#include <algorithm>
#include <functional>
#include <set>

#include "platform/base/url.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// nullopt and an empty list both give an empty set, so equality and hashing treat "no permissions"
// and "empty list" alike.
std::set<std::string> asSet(const std::optional<std::vector<std::string>>& p) {
  return p ? std::set<std::string>(p->begin(), p->end()) : std::set<std::string>();
}

bool isBlank(const std::string& s) {
  // Only ASCII whitespace counts. An empty string is blank because all_of over an empty range is
  // true.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

// Each key is the settings prefix plus a fixed suffix, computed anew on every call.
std::string FNTokenInformationKeys::token() {
  return FNSettings::prefixed(kFNTokenInformationTokenKeySuffix);
}
std::string FNTokenInformationKeys::expirationDate() {
  return FNSettings::prefixed(kFNTokenInformationExpirationDateKeySuffix);
}
std::string FNTokenInformationKeys::loginType() {
  return FNSettings::prefixed(kFNTokenInformationLoginTypeLoginKeySuffix);
}
std::string FNTokenInformationKeys::refreshDate() {
  return FNSettings::prefixed(kFNTokenInformationRefreshDateKeySuffix);
}
std::string FNTokenInformationKeys::permissions() {
  return FNSettings::prefixed(kFNTokenInformationPermissionsKeySuffix);
}
std::string FNTokenInformationKeys::isFriendnetLogin() {
  return FNSettings::prefixed(kFNTokenInformationIsFriendnetLoginKeySuffix);
}

FNAccessTokenData::FNAccessTokenData(std::string accessToken,
                                     std::optional<std::vector<std::string>> permissions,
                                     base::Date expirationDate, FNSessionLoginType loginType,
                                     std::optional<base::Date> refreshDate)
    : accessToken_(std::move(accessToken)),
      permissions_(std::move(permissions)),
      expirationDate_(expirationDate),
      loginType_(loginType),
      refreshDate_(refreshDate) {}

std::shared_ptr<FNAccessTokenData> FNAccessTokenData::createTokenFromString(
    const std::optional<std::string>& accessToken,
    std::optional<std::vector<std::string>> permissions, std::optional<base::Date> expirationDate,
    FNSessionLoginType loginType, std::optional<base::Date> refreshDate) {
  // A missing expiration becomes the distant future, and a missing refresh date becomes the time
  // this record is created.
  if (!accessToken || isBlank(*accessToken)) return nullptr;
  return std::make_shared<FNAccessTokenData>(*accessToken, std::move(permissions),
                                             expirationDate.value_or(base::Date::distantFuture()),
                                             loginType, refreshDate.value_or(rl::now()));
}

std::shared_ptr<FNAccessTokenData> FNAccessTokenData::createTokenFromDictionary(
    const base::Value& dictionary) {
  const base::Value& token = dictionary[FNTokenInformationKeys::token()];
  const base::Value& expiration = dictionary[FNTokenInformationKeys::expirationDate()];
  const base::Value& permissions = dictionary[FNTokenInformationKeys::permissions()];
  const base::Value& refresh = dictionary[FNTokenInformationKeys::refreshDate()];
  int storedType = dictionary[FNTokenInformationKeys::loginType()].intValue();
  bool legacyMarker = dictionary[FNTokenInformationKeys::isFriendnetLogin()].boolValue();

  // The stored integer is cast straight to the enum. A record with type 0 and the isFriendnetLogin
  // marker set is read as FriendnetApplication; type 0 without the marker stays 0.
  auto loginType = static_cast<FNSessionLoginType>(storedType);
  if (storedType == 0 && legacyMarker) loginType = FNSessionLoginType::FriendnetApplication;

  std::optional<std::vector<std::string>> permissionList;
  // A non-array leaves permissions absent. Inside an array, entries that are not strings are
  // dropped, so ["email", 5] becomes ["email"].
  if (permissions.isArray()) {
    permissionList.emplace();
    for (const auto& p : permissions.array()) {
      if (p.isString()) permissionList->push_back(p.string());
    }
  }
  // Wrong-typed entries count as absent. A non-string token makes the result null, and non-date
  // dates fall back to the defaults of createTokenFromString.
  std::optional<std::string> tokenText;
  if (token.isString()) tokenText = token.string();
  std::optional<base::Date> expirationDate;
  if (expiration.isDate()) expirationDate = expiration.date();
  std::optional<base::Date> refreshDate;
  if (refresh.isDate()) refreshDate = refresh.date();
  return createTokenFromString(tokenText, std::move(permissionList), expirationDate, loginType,
                               refreshDate);
}

std::shared_ptr<FNAccessTokenData> FNAccessTokenData::createTokenFromFriendnetURL(
    const std::string& url, const std::optional<std::string>& appID,
    const std::optional<std::string>& urlSchemeSuffix) {
  auto parsed = base::URL::fromString(url);
  if (!parsed) return nullptr;
  std::string base = FNUtility::stringAppBaseUrlFromAppId(appID, urlSchemeSuffix);
  // Only URLs that start with the app's base URL are accepted.
  if (!parsed->absoluteString().starts_with(base)) return nullptr;
  // The fragment wins over the query, even when the fragment is present but empty. With neither,
  // the empty part yields no token and the result is null.
  std::string part = parsed->fragment().value_or(parsed->query().value_or(""));
  base::Dictionary params = FNUtility::dictionaryByParsingURLQueryPart(part);
  std::optional<std::string> token;
  if (params["access_token"].isString()) token = params["access_token"].string();
  std::optional<std::string> expiresIn;
  if (params["expires_in"].isString()) expiresIn = params["expires_in"].string();
  // URL tokens carry no permissions, and their refresh date becomes the current time.
  return createTokenFromString(token, std::nullopt,
                               FNUtility::expirationDateFromExpirationTimeString(expiresIn),
                               FNSessionLoginType::FriendnetApplication, std::nullopt);
}

base::Dictionary FNAccessTokenData::dictionary() const {
  base::Dictionary d;
  d.set(FNTokenInformationKeys::token(), base::Value(accessToken_));
  // The isFriendnetLogin marker is never written here; the login type integer carries the type.
  d.set(FNTokenInformationKeys::expirationDate(), base::Value(expirationDate_));
  d.set(FNTokenInformationKeys::loginType(), base::Value(static_cast<int>(loginType_)));
  // Optional fields are written only when present. On reading back, an absent refresh date is
  // filled with the time of reading, and absent permissions stay absent.
  if (refreshDate_) d.set(FNTokenInformationKeys::refreshDate(), base::Value(*refreshDate_));
  if (permissions_) {
    base::Array list;
    for (const auto& p : *permissions_) list.emplace_back(p);
    d.set(FNTokenInformationKeys::permissions(), base::Value(std::move(list)));
  }
  return d;
}

bool FNAccessTokenData::isEqualToAccessTokenData(const FNAccessTokenData& other) const {
  if (this == &other) return true;
  // Permissions compare as sets, so ["a","b","a"] equals ["b","a"]. Dates must match exactly.
  return accessToken_ == other.accessToken_ && asSet(permissions_) == asSet(other.permissions_) &&
         expirationDate_ == other.expirationDate_ && loginType_ == other.loginType_ &&
         refreshDate_ == other.refreshDate_;
}

std::uint32_t FNAccessTokenData::hash() const {
  // Folds a size_t hash to 32 bits by XORing the upper half into the lower.
  auto h32 = [](std::size_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); };
  // The permissions hash is taken over the sorted set, so equal tokens hash alike.
  std::uint32_t permissionsHash = 0;
  for (const auto& p : asSet(permissions_))
    permissionsHash = permissionsHash * 31u + h32(std::hash<std::string>{}(p));
  // Combines with the multiplier 31 over the same fields equality uses, with permissions hashed
  // over the same set, so records that compare equal hash equal. An absent refresh date
  // contributes 0.
  std::uint32_t result = 1;
  result = 31u * result + h32(std::hash<std::string>{}(accessToken_));
  result = 31u * result + permissionsHash;
  result =
      31u * result + h32(std::hash<double>{}(expirationDate_.timeIntervalSinceReferenceDate()));
  result = 31u * result +
           (refreshDate_ ? h32(std::hash<double>{}(refreshDate_->timeIntervalSinceReferenceDate()))
                         : 0u);
  result = 31u * result + static_cast<std::uint32_t>(loginType_);
  return result;
}

std::shared_ptr<FNAccessTokenData> FNAccessTokenData::copy() const {
  // Builds a new, independent object with the same field values. The permissions vector is copied
  // because the member holds it by value.
  return std::make_shared<FNAccessTokenData>(accessToken_, permissions_, expirationDate_,
                                             loginType_, refreshDate_);
}

// Returns a fixed replacement string instead of the token text, so printing the record does not
// show the token.
std::string FNAccessTokenData::description() const { return kFNAccessTokenReplacement; }
