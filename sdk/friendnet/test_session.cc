/*
 * Builds sessions that log in as test users of a testing application instead of real users, using
 * an application token made from the id and secret read from the environment.
 * authorizeWithPermissions picks the path: a reauthorisation completes at once, private mode
 * always creates a new user, and shared mode searches a process-wide map of known test users
 * before creating one. That map is filled by one query per process and grows as shared users are
 * created, so later sessions reuse them. A private session deletes its user synchronously once it
 * enters a closed state.
 */
#include "sdk/friendnet/test_session.h"

#include <cstdlib>
#include <map>

#include "platform/base/format.h"
#include "platform/net/url_connection.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// The testing application's id and secret are read only from these variables; the machine key is
// optional and only feeds the shared user's name hash.
constexpr const char* kTestAppIDVariable = "FN_SDK_TEST_APP_ID";
constexpr const char* kTestAppSecretVariable = "FN_SDK_TEST_APP_SECRET";
constexpr const char* kMachineUniqueUserKeyVariable = "FN_SDK_MACHINE_UNIQUE_USER_KEY";
constexpr const char* kAppTokenReplacement = "APP_ACCESS_TOKEN_REMOVED";

// The process-wide known test users: id -> {"id", "access_token", "name"}.
struct TestUsers {
  // Guards every read and write of users, since completion handlers and several sessions all reach
  // the same map.
  std::mutex mutex;
  // Absent means no session has started the fetch yet; an empty map means the fetch was started or
  // has finished with no users.
  std::optional<std::map<std::string, base::Dictionary>> users;
};

TestUsers& testUsers() {
  static TestUsers t;
  return t;
}

// A variable set to the empty string counts as unset, so an empty id or secret raises like a
// missing one.
std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// An empty string is rejected, so "" never passes as an application id.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A hash that stays the same from run to run, so a shared user is found
// again by its name.
std::uint32_t stableHash(const std::optional<std::string>& text) {
  // An absent text hashes to 0, which leaves an XOR of hashes unchanged. Otherwise each byte is
  // XORed in and then multiplied, with wraparound modulo 2^32, so the result depends only on the
  // bytes and is the same on every run.
  if (!text) return 0;
  std::uint32_t h = 2166136261u;
  for (unsigned char c : *text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Ids can come back as numbers or as strings; both become text, so map keys and lookups agree.
std::string idText(const base::Value& v) { return v.isString() ? v.string() : v.stringValue(); }

}  // namespace

std::shared_ptr<FNTestSession> FNTestSession::sessionWithPrivateUserWithPermissions(
    std::optional<std::vector<std::string>> permissions) {
  return sessionForUnitTestingWithPermissions(std::move(permissions), Private, std::nullopt);
}

std::shared_ptr<FNTestSession> FNTestSession::sessionWithSharedUserWithPermissions(
    std::optional<std::vector<std::string>> permissions, std::optional<std::string> tag) {
  return sessionForUnitTestingWithPermissions(std::move(permissions), Shared, std::move(tag));
}

std::shared_ptr<FNTestSession> FNTestSession::sessionForUnitTestingWithPermissions(
    std::optional<std::vector<std::string>> permissions, Mode mode,
    std::optional<std::string> sessionUniqueUserTag) {
  auto appID = environment(kTestAppIDVariable);
  auto appSecret = environment(kTestAppSecretVariable);
  // The id becomes part of Graph paths and queries: digits only.
  if (!appID || !appSecret || !allDigits(*appID)) {
    FNRaiseInvalidOperation(
        "FNTestSession: Missing App ID or Secret; ensure that you have an .xcconfig file at: "
        "${REPO_ROOT}/tests/TestAppIdAndSecret.xcconfig containing your unit-testing Friendnet "
        "Application's ID and Secret in this format:\n"
        "\tFN_SDK_TEST_APP_ID = // your app ID, e.g.: 1234567890\n"
        "\tFN_SDK_TEST_APP_SECRET = // your app secret, e.g.: 1234567890abcdef\n"
        "To create a Friendnet AppID, visit the Apps page of the Friendnet developer site");
  }
  // An empty list is treated like no list, so a session never asks for zero permissions.
  if (!permissions || permissions->empty()) {
    permissions = std::vector<std::string>{"email", "publish_actions"};
  }
  return std::make_shared<FNTestSession>(*appID, *appSecret,
                                         environment(kMachineUniqueUserKeyVariable),
                                         std::move(sessionUniqueUserTag), mode, *permissions,
                                         std::make_shared<FNSessionManualTokenCachingStrategy>());
}

FNTestSession::FNTestSession(std::string appID, std::string appSecret,
                             std::optional<std::string> machineUniqueUserTag,
                             std::optional<std::string> sessionUniqueUserTag, Mode mode,
                             std::vector<std::string> permissions,
                             std::shared_ptr<FNSessionTokenCachingStrategy> tokenCachingStrategy)
    : FNSession(appID, std::move(permissions), FNSessionDefaultAudience::None, std::nullopt,
                std::move(tokenCachingStrategy)),
      testAppID_(appID),
      testAppSecret_(std::move(appSecret)),
      mode_(mode),
      machineUniqueUserTag_(std::move(machineUniqueUserTag)),
      sessionUniqueUserTag_(std::move(sessionUniqueUserTag)) {
  // The application token is the id and the secret joined by '|', and it authenticates every Graph
  // call made for the test users.
  appAccessToken_ = base::format("%@|%@", testAppID_, testAppSecret_);
  // The application token is a secret: masked in every log line.
  FNLogger::registerStringToReplace(appAccessToken_, kAppTokenReplacement);
  FNLogger::registerStringToReplace(testAppSecret_, kAppTokenReplacement);
}

std::string FNTestSession::appAccessToken() const {
  std::lock_guard lock(mutex_);
  return appAccessToken_;
}
std::optional<std::string> FNTestSession::testUserID() const {
  std::lock_guard lock(mutex_);
  return testUserID_;
}
void FNTestSession::setTestUserID(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  testUserID_ = std::move(id);
}
std::string FNTestSession::testAppID() const {
  std::lock_guard lock(mutex_);
  return testAppID_;
}
std::string FNTestSession::testAppSecret() const {
  std::lock_guard lock(mutex_);
  return testAppSecret_;
}
FNTestSession::Mode FNTestSession::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}
std::optional<std::string> FNTestSession::machineUniqueUserTag() const {
  std::lock_guard lock(mutex_);
  return machineUniqueUserTag_;
}
std::optional<std::string> FNTestSession::sessionUniqueUserTag() const {
  std::lock_guard lock(mutex_);
  return sessionUniqueUserTag_;
}

std::string FNTestSession::permissionsString() const {
  std::vector<std::string> perms;
  // The token's own permissions come first; the requested ones are used when there is no token or
  // its list is empty.
  if (auto token = accessTokenData(); token && token->permissions()) perms = *token->permissions();
  if (perms.empty()) perms = initializedPermissions();
  std::string joined;
  for (const auto& p : perms) {
    if (!joined.empty()) joined += ",";
    joined += p;
  }
  return joined;
}

std::string FNTestSession::sharedTestUserIdentifier() const {
  // An absent tag adds nothing. Because XOR does not depend on order, swapping the machine tag and
  // the session tag gives the same identifier.
  const std::uint32_t h = stableHash(permissionsString()) ^ stableHash(machineUniqueUserTag()) ^
                          stableHash(sessionUniqueUserTag());
  return validNameStringFromInteger(h);
}

std::string FNTestSession::validNameStringFromInteger(unsigned long long n) {
  // Each decimal digit becomes a letter starting at 'a', so 305 becomes "Permdaf" and the name
  // holds no digits.
  std::string name = "Perm";
  for (char digit : std::to_string(n)) name += static_cast<char>('a' + (digit - '0'));
  return name;
}

void FNTestSession::authorizeWithPermissions(const std::vector<std::string>&,
                                             FNSessionLoginBehavior, FNSessionDefaultAudience,
                                             bool isReauthorize) {
  if (isReauthorize) {
    // The test user's token already holds what it holds: done at once.
    completeReauthorizeWithAccessToken(accessToken().value_or(""),
                                       expirationDate().value_or(base::Date::distantFuture()),
                                       std::nullopt);
    return;
  }
  if (mode() == Private) {
    createNewTestUser();
    return;
  }
  // The map is marked present under the lock before the fetch starts, so only the first shared
  // session in the process runs the query. Later sessions search whatever the map holds at that
  // moment.
  bool known;
  {
    std::lock_guard lock(testUsers().mutex);
    known = testUsers().users.has_value();
    if (!known) testUsers().users.emplace();
  }
  if (known) {
    findOrCreateSharedUser();
  } else {
    retrieveTestUsersForApp();
  }
}

void FNTestSession::transitionToOpenWithToken(const std::string& token) {
  // Test user tokens are treated as never expiring and are tagged with the test user login type.
  transitionAndCallHandlerWithState(FNSessionState::Open, nullptr, token,
                                    base::Date::distantFuture(), false, kTestUserLoginType);
}

void FNTestSession::createNewTestUser() {
  FNRequestParameters params{{"installed", "true"},
                             {"permissions", permissionsString()},
                             {"method", "post"},
                             {"access_token", appAccessToken()}};
  // Shared users get a name that contains the identifier, which is what findOrCreateSharedUser
  // later matches on.
  if (mode() == Shared) {
    params.set("name", base::format("Shared %@ Testuser", sharedTestUserIdentifier()));
  }
  // A POST, so the application token travels in the body, not the address.
  auto request = std::make_shared<FNRequest>(
      nullptr, base::format("%@/accounts/test-users", appID().value_or("")), params, "POST");
  // The handler keeps its own strong reference, so the session outlives the request even if the
  // caller drops it.
  auto self = std::static_pointer_cast<FNTestSession>(shared_from_this());
  request->startWithCompletionHandler([self](const std::shared_ptr<FNRequestConnection>&,
                                             const FNGraphValue& result, const base::Error* error) {
    // A transport or Graph error closes the session as a failed login and passes the error on.
    if (error) {
      FNLogger::consoleLog(
          base::format("Error: [FNSession createNewTestUserAndRename:] failed with error: %@",
                       error->localizedDescription()));
      self->transitionAndCallHandlerWithState(FNSessionState::ClosedLoginFailed, error,
                                              std::nullopt, std::nullopt, false,
                                              FNSessionLoginType::None);
      return;
    }
    const base::Value answer = result.toValue();
    const base::Value& token = answer["access_token"];
    const base::Value& id = answer["id"];
    // Both the token and the id must be strings; any other answer becomes an unrecognised-response
    // login failure.
    if (token.isString() && id.isString()) {
      self->setTestUserID(id.string());
      // Only shared users are recorded, so later shared sessions in this process find them without
      // a new request. The name falls back to the one that was sent when the answer has none.
      if (self->mode() == Shared) {
        std::lock_guard lock(testUsers().mutex);
        if (!testUsers().users) testUsers().users.emplace();
        (*testUsers().users)[id.string()] = base::Dictionary{
            {"id", id.string()},
            {"access_token", token.string()},
            {"name", answer["name"].isString()
                         ? answer["name"]
                         : base::Value(base::format("Shared %@ Testuser",
                                                    self->sharedTestUserIdentifier()))}};
      }
      self->transitionToOpenWithToken(token.string());
      return;
    }
    base::Error failure = self->errorLoginFailedWithReason(
        FNSettings::prefixed(":UnitTestResponseUnrecognized"), std::nullopt, nullptr);
    self->transitionAndCallHandlerWithState(FNSessionState::ClosedLoginFailed, &failure,
                                            std::nullopt, std::nullopt, false,
                                            FNSessionLoginType::None);
  });
}

void FNTestSession::retrieveTestUsersForApp() {
  // Two FQL queries go in one request: the second uses the ids from the first through
  // #test_accounts. The answer's data holds both result sets, read below as data[0] for the
  // accounts and data[1] for the names.
  base::Dictionary queries{
      {"test_accounts",
       base::format("SELECT id,access_token FROM test_account WHERE app_id = %@", testAppID())},
      {"users", "SELECT uid,name FROM user WHERE uid IN (SELECT id FROM #test_accounts)"}};
  auto text = FNUtility::simpleJSONEncode(base::Value(queries));
  FNRequestParameters params{
      {"q", text.value_or("")}, {"method", "get"}, {"access_token", appAccessToken()}};
  auto request = std::make_shared<FNRequest>(nullptr, std::string("fql"), params, "POST");
  auto self = std::static_pointer_cast<FNTestSession>(shared_from_this());
  request->startWithCompletionHandler([self](const std::shared_ptr<FNRequestConnection>&,
                                             const FNGraphValue& result, const base::Error* error) {
    // Any error or empty result throws instead of closing the session, since raiseException never
    // returns.
    if (error || result.isAbsent() || result.isNil()) raiseException(error);
    const base::Value answer = result.toValue();
    const base::Value& data = answer["data"];
    // The shape must be exactly two result arrays; anything else throws with no inner error.
    if (!data.isArray() || data.size() != 2 || !data[0]["fql_result_set"].isArray() ||
        !data[1]["fql_result_set"].isArray()) {
      raiseException(nullptr);
    }
    populateTestUsers(data[1]["fql_result_set"].array(), data[0]["fql_result_set"].array());
    self->findOrCreateSharedUser();
  });
}

void FNTestSession::populateTestUsers(const base::Array& users, const base::Array& testAccounts) {
  std::lock_guard lock(testUsers().mutex);
  if (!testUsers().users) testUsers().users.emplace();
  auto& known = *testUsers().users;
  // Each account dictionary is stored under its id and replaces an earlier entry with that id;
  // entries that are not dictionaries are skipped.
  for (const auto& account : testAccounts) {
    if (!account.isDictionary()) continue;
    known[idText(account["id"])] = account.dictionary();
  }
  // Names are merged only into accounts already present; a user row with no matching account is
  // ignored.
  for (const auto& user : users) {
    auto it = known.find(idText(user["uid"]));
    if (it == known.end()) continue;
    it->second.set("name", user["name"]);
  }
}

// This is a linear search for the first user whose name contains the identifier and who has a
// string token. The map is ordered by id text, so when several users match, the smallest id wins.
void FNTestSession::findOrCreateSharedUser() {
  const std::string identifier = sharedTestUserIdentifier();
  std::optional<std::pair<std::string, std::string>> found;
  {
    std::lock_guard lock(testUsers().mutex);
    if (testUsers().users) {
      for (const auto& [id, user] : *testUsers().users) {
        const base::Value& name = user["name"];
        if (name.isString() && name.string().find(identifier) != std::string::npos &&
            user["access_token"].isString()) {
          found = {idText(user["id"]), user["access_token"].string()};
          break;
        }
      }
    }
  }
  // If nothing matches, a new shared user is created, and it gets added to the map once the
  // creation succeeds.
  if (!found) {
    createNewTestUser();
    return;
  }
  setTestUserID(found->first);
  transitionToOpenWithToken(found->second);
}

bool FNTestSession::transitionToState(FNSessionState state,
                                      const std::optional<std::string>& accessToken,
                                      std::optional<base::Date> expirationDate, bool shouldCache,
                                      FNSessionLoginType loginType) {
  const auto userID = testUserID();
  const bool accepted =
      FNSession::transitionToState(state, accessToken, expirationDate, shouldCache, loginType);
  // Deletion runs only after the base class accepted the move into a closed state, and only in
  // private mode; shared users are kept for reuse. It uses the id read before the transition.
  if (accepted && (static_cast<std::int32_t>(state) & kFNSessionStateClosedBit) &&
      mode() == Private) {
    deleteUnitTestUser(userID, appAccessToken());
  }
  return accepted;
}

bool FNTestSession::shouldExtendAccessToken() {
  // The flag forces only one extension and is cleared by every call, whatever the answer.
  const bool answer = forceAccessTokenRefresh_ || FNSession::shouldExtendAccessToken();
  forceAccessTokenRefresh_ = false;
  return answer;
}

[[noreturn]] void FNTestSession::raiseException(const base::Error* innerError) {
  // The inner error's domain and code are copied under the SDK's inner-error key; with no inner
  // error the info stays empty.
  base::Dictionary info;
  if (innerError) {
    info.set(FNErrorKeys::innerError(),
             base::Dictionary{{"domain", innerError->domain()}, {"code", innerError->code()}});
  }
  throw base::Exception(FNSettings::prefixed(kFNInvalidOperationExceptionSuffix),
                        "FNTestSession encountered an error", std::move(info));
}

bool FNTestSession::deleteUnitTestUser(const std::optional<std::string>& userID,
                                       const std::optional<std::string>& accessToken) {
  // Returns false without any request when the id or the token is missing.
  if (!userID || !accessToken) return false;
  FNRequestParameters params{{"method", "delete"}, {"access_token", *accessToken}};
  // A POST, so the application token travels in the body.
  auto request = std::make_shared<FNRequest>(nullptr, *userID, params, "POST");
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(request, nullptr);
  net::URLResponse response;
  base::Error error;
  // This call blocks the calling thread until the delete answer arrives.
  const base::Data body =
      net::URLConnection::sendSynchronousRequest(connection->urlRequest(), &response, &error);
  const std::string text(body.begin(), body.end());
  // A transfer failure is detected by a non-empty error domain, since the error object always
  // exists.
  const bool failedTransfer = !error.domain().empty();
  // Only a true answer is a success; an error answer is a failure.
  bool deleted = false;
  // A success needs no transfer error, a 2xx status, and a body that decodes to true or to an
  // object whose "success" is true.
  if (!failedTransfer && response.statusCode() >= 200 && response.statusCode() < 300) {
    auto parsed = FNUtility::simpleJSONDecode(text);
    deleted = parsed && ((parsed->isBool() && parsed->boolValue()) ||
                         (parsed->isDictionary() && (*parsed)["success"].isBool() &&
                          (*parsed)["success"].boolValue()));
  }
  if (!deleted) {
    // The log shows the transfer error when there was one, and the raw body otherwise.
    FNLogger::consoleLog(base::format("FNSession !delete test user with id:%@ error:%@", *userID,
                                      failedTransfer ? error.localizedDescription() : text));
  }
  return deleted;
}

void FNTestSession::resetTestUsersForTesting() {
  std::lock_guard lock(testUsers().mutex);
  // Makes the next shared session in the process fetch the application's test users again.
  testUsers().users.reset();
}
