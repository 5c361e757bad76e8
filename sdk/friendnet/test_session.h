#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/friendnet/session.h"

// A session for automated tests of code that uses the SDK: it logs in as a
// test user of a testing application (created, or found by name, through
// the Graph API with the application's own token) instead of a real user.
// The testing application's id and secret come from the environment only.
// Private mode gives every session a new user, deleted when the session
// closes; shared mode reuses one user per permissions and tags. Main thread.
class FNTestSession : public FNSession {
 public:
  enum Mode : int { Private = 0, Shared = 1 };
  // The login type of test users, beyond the platform's own.
  static constexpr FNSessionLoginType kTestUserLoginType = static_cast<FNSessionLoginType>(5);

  // Each reads FN_SDK_TEST_APP_ID (digits only), FN_SDK_TEST_APP_SECRET and
  // FN_SDK_MACHINE_UNIQUE_USER_KEY, and raises the SDK's invalid-operation
  // exception when the id or the secret is missing or unusable. No
  // permissions means "email" and "publish_actions". Not yet open.
  static std::shared_ptr<FNTestSession> sessionWithPrivateUserWithPermissions(
      std::optional<std::vector<std::string>> permissions);
  static std::shared_ptr<FNTestSession> sessionWithSharedUserWithPermissions(
      std::optional<std::vector<std::string>> permissions,
      std::optional<std::string> uniqueUserTag = std::nullopt);
  static std::shared_ptr<FNTestSession> sessionForUnitTestingWithPermissions(
      std::optional<std::vector<std::string>> permissions, Mode mode,
      std::optional<std::string> sessionUniqueUserTag);

  FNTestSession(std::string appID, std::string appSecret,
                std::optional<std::string> machineUniqueUserTag,
                std::optional<std::string> sessionUniqueUserTag, Mode mode,
                std::vector<std::string> permissions,
                std::shared_ptr<FNSessionTokenCachingStrategy> tokenCachingStrategy);

  bool forceAccessTokenRefresh() const { return forceAccessTokenRefresh_; }
  void setForceAccessTokenRefresh(bool f) { forceAccessTokenRefresh_ = f; }
  std::string appAccessToken() const;
  std::optional<std::string> testUserID() const;
  std::string testAppID() const;
  std::string testAppSecret() const;
  Mode mode() const;
  std::optional<std::string> machineUniqueUserTag() const;
  std::optional<std::string> sessionUniqueUserTag() const;
  // The token's permissions, or those asked for, joined with ",".
  std::string permissionsString() const;
  // "Perm" and one letter per digit of the permissions' and tags' hash.
  std::string sharedTestUserIdentifier() const;
  static std::string validNameStringFromInteger(unsigned long long n);

  void authorizeWithPermissions(const std::vector<std::string>& permissions,
                                FNSessionLoginBehavior behavior,
                                FNSessionDefaultAudience defaultAudience,
                                bool isReauthorize) override;
  bool transitionToState(FNSessionState state, const std::optional<std::string>& accessToken,
                         std::optional<base::Date> expirationDate, bool shouldCache,
                         FNSessionLoginType loginType) override;
  bool shouldExtendAccessToken() override;

  void createNewTestUser();
  void retrieveTestUsersForApp();
  static void populateTestUsers(const base::Array& users, const base::Array& testAccounts);
  void findOrCreateSharedUser();
  void transitionToOpenWithToken(const std::string& token);
  [[noreturn]] static void raiseException(const base::Error* innerError);
  // Deletes a test user; true only when the server answered true.
  static bool deleteUnitTestUser(const std::optional<std::string>& userID,
                                 const std::optional<std::string>& accessToken);

  // Forgets the known test users (tests).
  static void resetTestUsersForTesting();

 private:
  void setTestUserID(std::optional<std::string> id);

  mutable std::mutex mutex_;
  bool forceAccessTokenRefresh_ = false;
  std::string appAccessToken_;
  std::optional<std::string> testUserID_;
  std::string testAppID_;
  std::string testAppSecret_;
  Mode mode_;
  std::optional<std::string> machineUniqueUserTag_;
  std::optional<std::string> sessionUniqueUserTag_;
};
