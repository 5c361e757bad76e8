#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"

class FNSession;

// Codes of the SDK's error domain (the SDK prefix).
enum FNErrorCode : std::int64_t {
  kFNErrorOperationCancelled = 1,
  kFNErrorLoginFailedOrCancelled = 2,
  kFNErrorRequestConnectionApi = 3,
  kFNErrorProtocolMismatch = 4,
  kFNErrorHTTPError = 5,
  kFNErrorNonTextMimeTypeReturned = 6,
  kFNErrorNativeDialog = 7,
  kFNErrorInsights = 8,
  kFNErrorSystemAPI = 9,
  kFNErrorPublishInstallResponse = 10,
};

// What a caller can do about an error.
enum class FNErrorCategory : std::int32_t {
  Invalid = 0,
  Retry = 1,
  AuthenticationReopenSession = 2,
  Permissions = 3,
  Server = 4,
  Throttling = 5,
  UserCancelled = 6,
  FriendnetOther = -1,
};

// Error domain of the platform's system accounts.
inline constexpr const char* kFNSystemAccountErrorDomain = "AccountsErrorDomain";

// The SDK's error domain and user-information keys, with the current prefix.
struct FNErrorKeys {
  static std::string domain();
  static std::string parsedJSONResponse();  // ":ParsedJSONResponseKey"
  static std::string innerError();          // ":ErrorInnerErrorKey" (also the underlying error)
  static std::string session();             // ":ErrorSessionKey"
  static std::string loginFailedReason();   // ":ErrorLoginFailedReason"
  static std::string httpStatusCode();      // ":HTTPStatusCode"
};

// What an error says of its session. User information holds values only, so
// a session is recorded as {"loginType": n, "state": n}.
base::Value FNErrorSessionInfo(const FNSession& session);
// Adds the session and the inner error to an SDK error.
void FNErrorAttach(base::Error& error, const FNSession* session, const base::Error* innerError);

// The inner error: the underlying error, which the SDK sets for its key.
const base::Error* FNErrorInnerError(const base::Error& error);

// Classification of SDK errors.
class FNErrorUtility {
 public:
  // Reads "body" / "error" / "code" and "error_subcode" of the parsed answer
  // (element `index` when it is an array); missing parts leave the outs as they are.
  static void fnerrorGetCodeValueForError(const base::Error& error, std::size_t index, int* code,
                                          int* subcode);
  static FNErrorCategory fnerrorCategoryFromError(const base::Error& error, int code, int subcode,
                                                  std::optional<std::string>* returningUserMessage,
                                                  bool* andShouldNotifyUser);
  static bool fnerrorIsErrorFromSystemSession(const base::Error& error);
  // Synthetic errors that steer the retry flows: code 190 with subcode
  // 65000 (retry) or 65001 (password changed on the device).
  static base::Error fnerrorForRetry(const base::Error* innerError);
  static base::Error fnerrorForSystemPasswordChange(const base::Error* innerError);
};

// The category, user text and notify flag of an error (subcode of index 0).
FNErrorCategory fnerrorCategory(const base::Error& error);
std::optional<std::string> fnerrorUserMessage(const base::Error& error);
bool fnerrorShouldNotifyUser(const base::Error& error);
