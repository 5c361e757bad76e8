#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

// Logging behaviours: the topics a diagnostic line of the SDK belongs to.
inline constexpr const char* kFNLoggingBehaviorFNRequests = "fn_requests";
inline constexpr const char* kFNLoggingBehaviorFNURLConnections = "fnurl_connections";
inline constexpr const char* kFNLoggingBehaviorAccessTokens = "include_access_tokens";
inline constexpr const char* kFNLoggingBehaviorSessionStateTransitions = "state_transitions";
inline constexpr const char* kFNLoggingBehaviorPerformanceCharacteristics = "perf_characteristics";
inline constexpr const char* kFNLoggingBehaviorInsights = "insights";
inline constexpr const char* kFNLoggingBehaviorDeveloperErrors = "developer_errors";

// Process-wide settings of the Friendnet SDK, and the few values the SDK
// leaves to its host: the reverse-domain prefix, the server hosts and the
// content-delivery host suffixes. Main thread, except where noted.
class FNSettings {
 public:
  // The enabled logging behaviours; only "developer_errors" until set.
  static std::set<std::string> loggingBehavior();
  // nullopt restores the default set; an empty set switches logging off.
  static void setLoggingBehavior(std::optional<std::set<std::string>> behaviors);

  static std::optional<std::string> clientToken();
  static void setClientToken(std::optional<std::string> token);

  static bool shouldAutoPublishInstall();
  static void setShouldAutoPublishInstall(bool on);
  // The first call in the process (while auto-publishing is on) schedules
  // the install ping on the calling thread's run loop after 0.1 s. Any thread.
  static void autoPublishInstall(std::optional<std::string> appID);
  // The install ping: once per application id, when an attribution or
  // advertising identifier exists and the server allows attribution. The
  // handler gets the server's (or stored) result or an error of code 10.
  using PublishInstallHandler =
      std::function<void(const base::Value& result, const base::Error* error)>;
  static void publishInstall(std::optional<std::string> appID,
                             PublishInstallHandler handler = nullptr);
  // The user-default keys of the last ping's date and result for an app id.
  static std::string lastAttributionPingKey(const std::string& appID);
  static std::string lastInstallResponseKey(const std::string& appID);
  // Lets a later call schedule the ping again (after a failed install post).
  static void rearmAutoPublishInstall();
  // What the scheduled ping runs; installed by the install-ping code.
  using PublishInstall = std::function<void(const std::optional<std::string>& appID)>;
  static void setPublishInstallAction(PublishInstall action);

  // The SDK's reverse-domain prefix: its error domain by itself, and the
  // start of its key, notification and exception names.
  static std::string sdkPrefix();
  static void setSDKPrefix(std::string prefix);
  // prefix + suffix, e.g. prefixed(":ErrorSessionKey").
  static std::string prefixed(std::string_view suffix);

  // Base URLs of the Graph API and the legacy REST API ("https://host").
  static std::string graphBaseURL();
  static void setGraphBaseURL(std::string url);
  static std::string restBaseURL();
  static void setRestBaseURL(std::string url);
  // Base of the mobile web dialogs ("https://m.host/dialog/").
  static std::string dialogBaseURL();
  static void setDialogBaseURL(std::string url);
  // The social network's web site host, named in some user messages.
  static std::string webSiteHost();
  static void setWebSiteHost(std::string host);
  // Host suffixes of the content delivery hosts whose answers are cached.
  static std::vector<std::string> cdnHostSuffixes();
  static void setCDNHostSuffixes(std::vector<std::string> suffixes);

  // Puts every value back to its default and re-arms the install ping.
  static void resetForTesting();
};
