#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/value.h"

// How a token was obtained.
enum class FNSessionLoginType : std::int32_t {
  None = 0,
  SystemAccount = 1,
  FriendnetApplication = 2,
  FriendnetViaSafari = 3,
  WebView = 4,
};

// Suffixes of the token cache dictionary's keys (after the SDK prefix).
inline constexpr const char* kFNTokenInformationTokenKeySuffix = ":TokenInformationTokenKey";
inline constexpr const char* kFNTokenInformationExpirationDateKeySuffix =
    ":TokenInformationExpirationDateKey";
inline constexpr const char* kFNTokenInformationLoginTypeLoginKeySuffix =
    ":TokenInformationLoginTypeLoginKey";
inline constexpr const char* kFNTokenInformationRefreshDateKeySuffix =
    ":TokenInformationRefreshDateKey";
inline constexpr const char* kFNTokenInformationPermissionsKeySuffix =
    ":TokenInformationPermissionsKey";
inline constexpr const char* kFNTokenInformationIsFriendnetLoginKeySuffix =
    ":TokenInformationIsFriendnetLoginKey";

// The full keys, with the current SDK prefix.
struct FNTokenInformationKeys {
  static std::string token();
  static std::string expirationDate();
  static std::string loginType();
  static std::string refreshDate();
  static std::string permissions();
  static std::string isFriendnetLogin();
};

// An access token with its permissions, expiry, login type and refresh
// time. Replaced rather than edited, except permissions and refresh date,
// which a session updates. Thread of its session.
class FNAccessTokenData {
 public:
  // Stores the values as given; no validation.
  FNAccessTokenData(std::string accessToken, std::optional<std::vector<std::string>> permissions,
                    base::Date expirationDate, FNSessionLoginType loginType,
                    std::optional<base::Date> refreshDate);

  // Null for a missing token or one of white space only. A missing expiry
  // becomes the distant future, a missing refresh date now.
  static std::shared_ptr<FNAccessTokenData> createTokenFromString(
      const std::optional<std::string>& accessToken,
      std::optional<std::vector<std::string>> permissions, std::optional<base::Date> expirationDate,
      FNSessionLoginType loginType, std::optional<base::Date> refreshDate);
  // From a token cache dictionary; null when it holds no usable token.
  static std::shared_ptr<FNAccessTokenData> createTokenFromDictionary(
      const base::Value& dictionary);
  // From a login-return URL "fn<app id><suffix>://authorize#access_token=..."
  static std::shared_ptr<FNAccessTokenData> createTokenFromFriendnetURL(
      const std::string& url, const std::optional<std::string>& appID,
      const std::optional<std::string>& urlSchemeSuffix);

  const std::string& accessToken() const { return accessToken_; }
  const std::optional<std::vector<std::string>>& permissions() const { return permissions_; }
  void setPermissions(std::optional<std::vector<std::string>> p) { permissions_ = std::move(p); }
  base::Date expirationDate() const { return expirationDate_; }
  FNSessionLoginType loginType() const { return loginType_; }
  const std::optional<base::Date>& refreshDate() const { return refreshDate_; }
  void setRefreshDate(std::optional<base::Date> d) { refreshDate_ = d; }

  // The token cache dictionary.
  base::Dictionary dictionary() const;

  // Permissions compared as sets (order and repeats ignored).
  bool isEqualToAccessTokenData(const FNAccessTokenData& other) const;
  bool operator==(const FNAccessTokenData& other) const { return isEqualToAccessTokenData(other); }
  // Agrees with isEqualToAccessTokenData.
  std::uint32_t hash() const;
  std::shared_ptr<FNAccessTokenData> copy() const;
  // Names the token without showing it.
  std::string description() const;

 private:
  std::string accessToken_;
  std::optional<std::vector<std::string>> permissions_;
  base::Date expirationDate_;
  FNSessionLoginType loginType_;
  std::optional<base::Date> refreshDate_;
};
