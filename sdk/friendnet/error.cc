/*
 * Sorts the SDK's errors into categories and picks an optional localized message and a notify flag
 * for each. Every key and the error domain are built from the SDK prefix in settings. A server
 * error carries its parsed reply under the parsed-response key; fnerrorGetCodeValueForError digs
 * code and subcode out of body.error, and fnerrorCategoryFromError chooses the category from
 * domain, error code, login-failure reason and those two numbers. The retry and password-change
 * builders fake such a reply so their errors take the same path, and the three free functions at
 * the end each run both steps on the first reply and return one output.
 */
#include "sdk/friendnet/error.h"

#include <array>

#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

struct Message {
  const char* key;
  std::string defaultText;
};

// Built on each call because the host comes from settings.
std::string webLogInText() {
  return "Your Friendnet account is locked. Please log into " + FNSettings::webSiteHost() +
         " to continue.";
}

// The inner error's description is used only when its user info holds a string under the localized
// description key; otherwise the generic text is.
std::string deviceErrorText(const base::Error& error) {
  if (const base::Error* inner = FNErrorInnerError(error)) {
    if (inner->userInfo()[base::kLocalizedDescriptionKey].isString()) {
      return inner->localizedDescription();
    }
  }
  return "Something went wrong. Please make sure you're connected to the internet and try again.";
}

// Fallback texts handed to localizedStringForKey along with their keys.
constexpr const char* kOAuthDevice =
    "To use your Friendnet account with this app, open Settings > Friendnet and make sure this "
    "app is turned on.";
constexpr const char* kReconnect =
    "Please log into this app again to reconnect your Friendnet account.";
constexpr const char* kPasswordChangedDevice =
    "Your Friendnet password has changed. To confirm your password, open Settings > Friendnet "
    "and tap your name.";
constexpr const char* kPasswordChanged =
    "Your Friendnet password has changed. Please log into this app again to reconnect your "
    "Friendnet account.";
constexpr const char* kGrantPermission =
    "This app doesn\u2019t have permission to do this. To change permissions, try logging into "
    "the app again.";

// Fakes a parsed reply {body: {error: {code: 190, error_subcode}}} on an HTTP error in the SDK
// domain, so fnerrorGetCodeValueForError reads 190 and the subcode and the error takes the 102/190
// branch of the classifier. No session is attached.
base::Error syntheticHTTPError(int subcode, const base::Error* innerError) {
  base::Dictionary errorBody{{"code", 190}, {"error_subcode", subcode}};
  base::Dictionary body{{"error", base::Value(errorBody)}};
  base::Dictionary parsed{{"body", base::Value(body)}};
  base::Error error(FNErrorKeys::domain(), kFNErrorHTTPError);
  error.mutableUserInfo().set(FNErrorKeys::parsedJSONResponse(), base::Value(parsed));
  FNErrorAttach(error, nullptr, innerError);
  return error;
}

}  // namespace

// The domain is the SDK prefix itself; the other keys append a fixed suffix to it.
std::string FNErrorKeys::domain() { return FNSettings::sdkPrefix(); }
std::string FNErrorKeys::parsedJSONResponse() {
  return FNSettings::prefixed(":ParsedJSONResponseKey");
}
std::string FNErrorKeys::innerError() { return FNSettings::prefixed(":ErrorInnerErrorKey"); }
std::string FNErrorKeys::session() { return FNSettings::prefixed(":ErrorSessionKey"); }
std::string FNErrorKeys::loginFailedReason() {
  return FNSettings::prefixed(":ErrorLoginFailedReason");
}
std::string FNErrorKeys::httpStatusCode() { return FNSettings::prefixed(":HTTPStatusCode"); }

// loginType is what fnerrorIsErrorFromSystemSession later reads back from this dictionary.
base::Value FNErrorSessionInfo(const FNSession& session) {
  return base::Value(base::Dictionary{{"loginType", static_cast<int>(session.loginType())},
                                      {"state", static_cast<int>(session.state())}});
}

// Either pointer may be null, and that part is then skipped.
void FNErrorAttach(base::Error& error, const FNSession* session, const base::Error* innerError) {
  if (session) error.mutableUserInfo().set(FNErrorKeys::session(), FNErrorSessionInfo(*session));
  if (innerError) error.setUnderlyingError(*innerError);
}

const base::Error* FNErrorInnerError(const base::Error& error) { return error.underlyingError(); }

// The parsed reply is either one response or an array of them, picked by index; an index past the
// end leaves both outputs untouched. Outputs are written only when the value is a number, so
// callers preset them: [{body: {error: {code: 190, error_subcode: 460}}}] at index 0 gives 190 and
// 460.
void FNErrorUtility::fnerrorGetCodeValueForError(const base::Error& error, std::size_t index,
                                                 int* code, int* subcode) {
  const base::Value* parsed = error.userInfo().find(FNErrorKeys::parsedJSONResponse());
  if (!parsed) return;
  const base::Value* item = parsed;
  if (parsed->isArray()) {
    if (index >= parsed->size()) return;
    item = &(*parsed)[index];
  }
  const base::Value& body = (*item)["body"];
  if (!body.isDictionary()) return;
  const base::Value& inner = body["error"];
  if (!inner.isDictionary()) return;
  const base::Value& c = inner["code"];
  const base::Value& s = inner["error_subcode"];
  if (code && c.isNumber()) *code = c.intValue();
  if (subcode && s.isNumber()) *subcode = s.intValue();
}

// True when the attached session was a system-account login, or when the inner error comes from
// the system account domain.
bool FNErrorUtility::fnerrorIsErrorFromSystemSession(const base::Error& error) {
  const base::Value& session = error.userInfo()[FNErrorKeys::session()];
  if (session["loginType"].isNumber() &&
      session["loginType"].intValue() == static_cast<int>(FNSessionLoginType::SystemAccount)) {
    return true;
  }
  const base::Error* inner = FNErrorInnerError(error);
  return inner && inner->domain() == kFNSystemAccountErrorDomain;
}

// Defaults to FriendnetOther with no message and no notify. A foreign domain is Invalid. A failed
// login is sorted by its reason: any of five cancel reasons is UserCancelled, the two system-login
// reasons are Server with a message, and any other or missing reason is Retry. Other SDK-domain
// codes stay FriendnetOther.
FNErrorCategory FNErrorUtility::fnerrorCategoryFromError(
    const base::Error& error, int code, int subcode,
    std::optional<std::string>* returningUserMessage, bool* andShouldNotifyUser) {
  FNErrorCategory category = FNErrorCategory::FriendnetOther;
  bool notify = false;
  const char* key = nullptr;
  std::string defaultText;
  auto set = [&](FNErrorCategory c, const char* k, std::string text, bool n) {
    category = c;
    key = k;
    defaultText = std::move(text);
    notify = n;
  };

  if (error.domain() != FNErrorKeys::domain()) {
    category = FNErrorCategory::Invalid;
  } else if (error.code() == kFNErrorLoginFailedOrCancelled) {
    const base::Value& reason = error.userInfo()[FNErrorKeys::loginFailedReason()];
    const std::string r = reason.isString() ? reason.string() : std::string();
    static const std::array<const char*, 5> kCancelled = {
        ":InlineLoginCancelled", ":SystemLoginCancelled", ":UserLoginCancelled",
        ":ErrorReauthorizeFailedReasonUserCancelled",
        ":ErrorReauthorizeFailedReasonUserCancelledSystem"};
    bool cancelled = false;
    for (const char* suffix : kCancelled)
      cancelled |= !r.empty() && r == FNSettings::prefixed(suffix);
    if (cancelled) {
      category = FNErrorCategory::UserCancelled;
    } else if (!r.empty() && r == FNSettings::prefixed(":SystemLoginDisallowedWithoutError")) {
      set(FNErrorCategory::Server, "FNE:OAuthDevice", kOAuthDevice, true);
    } else if (!r.empty() && r == FNSettings::prefixed(":SystemLoginError")) {
      set(FNErrorCategory::Server, "FNE:DeviceError", deviceErrorText(error), true);
    } else {
      category = FNErrorCategory::Retry;
    }
  } else if (error.code() == kFNErrorHTTPError && (code == 102 || code == 190)) {
    // For code 102 or 190 the subcode decides: code 190 with subcode 460 from a system session
    // reopens the session with the device password message and notifies. Subcodes 65000 and 65001
    // are the ones the synthetic builders below produce.
    bool fromSystem = fnerrorIsErrorFromSystemSession(error);
    switch (subcode) {
      case 458:
        set(FNErrorCategory::AuthenticationReopenSession, "FNE:AppNotInstalled", kReconnect, false);
        break;
      case 459:
        set(FNErrorCategory::Retry, "FNE:WebLogIn", webLogInText(), true);
        break;
      case 460:
        if (fromSystem) {
          set(FNErrorCategory::AuthenticationReopenSession, "FNE:PasswordChangedDevice",
              kPasswordChangedDevice, true);
        } else {
          set(FNErrorCategory::AuthenticationReopenSession, "FNE:PasswordChanged", kPasswordChanged,
              false);
        }
        break;
      case 463:
        if (fromSystem) {
          category = FNErrorCategory::AuthenticationReopenSession;
        } else {
          set(FNErrorCategory::AuthenticationReopenSession, "FNE:ReconnectApplication", kReconnect,
              false);
        }
        break;
      case 464:
        set(FNErrorCategory::AuthenticationReopenSession, "FNE:Unconfirmed", webLogInText(), true);
        break;
      case 65000:
        category = FNErrorCategory::Retry;
        break;
      case 65001:
        set(FNErrorCategory::AuthenticationReopenSession, "FNE:PasswordChangedDevice",
            kPasswordChangedDevice, true);
        break;
      default:
        // Unlisted subcodes reopen the session; only code 190 from a system session also gets the
        // device message.
        if (fromSystem && code == 190) {
          set(FNErrorCategory::AuthenticationReopenSession, "FNE:OAuthDevice", kOAuthDevice, true);
        } else {
          category = FNErrorCategory::AuthenticationReopenSession;
        }
    }
  } else if (error.code() == kFNErrorHTTPError) {
    // Other server codes: 1 and 2 are Server, 4 and 17 Throttling, 10 and 200–299 Permissions with
    // a message; anything else stays FriendnetOther.
    if (code == 1 || code == 2) {
      category = FNErrorCategory::Server;
    } else if (code == 4 || code == 17) {
      category = FNErrorCategory::Throttling;
    } else if (code == 10 || (code >= 200 && code <= 299)) {
      set(FNErrorCategory::Permissions, "FNE:GrantPermission", kGrantPermission, false);
    }
  }

  if (andShouldNotifyUser) *andShouldNotifyUser = notify;
  // A message exists only when a key was chosen; it is the localized string, with the default text
  // as fallback.
  if (returningUserMessage) {
    *returningUserMessage =
        key ? std::optional<std::string>(FNUtility::localizedStringForKey(key, defaultText))
            : std::nullopt;
  }
  return category;
}

// Classified as Retry with no message, through subcode 65000.
base::Error FNErrorUtility::fnerrorForRetry(const base::Error* innerError) {
  return syntheticHTTPError(65000, innerError);
}

// Classified as a session reopen with the device password message, notifying, through subcode
// 65001.
base::Error FNErrorUtility::fnerrorForSystemPasswordChange(const base::Error* innerError) {
  return syntheticHTTPError(65001, innerError);
}

// Reads only the first response of a batch; absent numbers stay 0, which matches no server-code
// branch.
FNErrorCategory fnerrorCategory(const base::Error& error) {
  int code = 0, subcode = 0;
  FNErrorUtility::fnerrorGetCodeValueForError(error, 0, &code, &subcode);
  return FNErrorUtility::fnerrorCategoryFromError(error, code, subcode, nullptr, nullptr);
}

std::optional<std::string> fnerrorUserMessage(const base::Error& error) {
  int code = 0, subcode = 0;
  FNErrorUtility::fnerrorGetCodeValueForError(error, 0, &code, &subcode);
  std::optional<std::string> message;
  FNErrorUtility::fnerrorCategoryFromError(error, code, subcode, &message, nullptr);
  return message;
}

bool fnerrorShouldNotifyUser(const base::Error& error) {
  int code = 0, subcode = 0;
  FNErrorUtility::fnerrorGetCodeValueForError(error, 0, &code, &subcode);
  bool notify = false;
  FNErrorUtility::fnerrorCategoryFromError(error, code, subcode, nullptr, &notify);
  return notify;
}
