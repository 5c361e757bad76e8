#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "sdk/friendnet/access_token_data.h"

// Where a session keeps its token between launches. The base class keeps
// the token's non-secret fields in the standard user defaults (under
// "FNAccessTokenInformationKey" unless told otherwise) and the token string
// itself in the keychain. Thread of the session that uses it.
class FNSessionTokenCachingStrategy {
 public:
  static constexpr const char* kDefaultKeyName = "FNAccessTokenInformationKey";

  FNSessionTokenCachingStrategy() : FNSessionTokenCachingStrategy(std::nullopt) {}
  explicit FNSessionTokenCachingStrategy(
      std::optional<std::string> userDefaultTokenInformationKeyName);
  virtual ~FNSessionTokenCachingStrategy() = default;

  const std::string& accessTokenInformationKeyName() const { return keyName_; }

  // The three operations subclasses override.
  virtual void cacheTokenInformation(const base::Dictionary& tokenInformation);
  // The stored dictionary, or absent.
  virtual base::Value fetchTokenInformation();
  virtual void clearToken();

  void cacheFNAccessTokenData(const FNAccessTokenData& accessToken);
  // Null when nothing valid is stored.
  std::shared_ptr<FNAccessTokenData> fetchFNAccessTokenData();

  // A non-empty token string and a date expiry; whether it has passed is
  // the session's concern.
  static bool isValidTokenInformation(const base::Value& tokenInformation);

  // Shared instances, made once per process; any thread.
  static std::shared_ptr<FNSessionTokenCachingStrategy> defaultInstance();
  static std::shared_ptr<FNSessionTokenCachingStrategy> nullCacheInstance();

 private:
  std::string keyName_;
};

// Keeps nothing.
class FNSessionTokenCachingStrategyNoOpInstance : public FNSessionTokenCachingStrategy {
 public:
  void cacheTokenInformation(const base::Dictionary&) override {}
  base::Value fetchTokenInformation() override { return base::Value(base::Dictionary{}); }
  void clearToken() override {}
};

// Keeps only the token and its expiry, in memory, for a session made around
// a token obtained elsewhere. The two values may be read from any thread.
class FNSessionManualTokenCachingStrategy : public FNSessionTokenCachingStrategy {
 public:
  std::optional<std::string> accessToken() const;
  void setAccessToken(std::optional<std::string> token);
  std::optional<base::Date> expirationDate() const;
  void setExpirationDate(std::optional<base::Date> date);

  void cacheTokenInformation(const base::Dictionary& tokenInformation) override;
  base::Value fetchTokenInformation() override;
  void clearToken() override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> accessToken_;
  std::optional<base::Date> expirationDate_;
};
