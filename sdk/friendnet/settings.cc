/*
 * Holds the SDK's process-wide settings in one State struct reached through function-local
 * statics, with every accessor taking the same mutex and returning copies. Defaults come from the
 * constants below, and resetForTesting restores them all by replacing the struct. Auto-publishing
 * of the install ping is guarded by a scheduled flag, so only one ping is queued until
 * rearmAutoPublishInstall clears it. The queued ping runs an installed action if one was set, or
 * publishInstall otherwise.
 */
#include "sdk/friendnet/settings.h"

#include <mutex>

#include "platform/runloop/run_loop.h"

namespace {

constexpr const char* kDefaultPrefix = "com.friendnet.sdk";
constexpr const char* kDefaultGraphBaseURL = "https://graph.friendnet.com";
constexpr const char* kDefaultRestBaseURL = "https://api.friendnet.com";
constexpr const char* kDefaultWebSiteHost = "www.friendnet.com";
constexpr const char* kDefaultDialogBaseURL = "https://m.friendnet.com/dialog/";

// A nullopt loggingBehavior means "use the default" and is resolved lazily on read.
// autoPublishScheduled keeps a second ping from being queued.
struct State {
  std::optional<std::set<std::string>> loggingBehavior;
  std::optional<std::string> clientToken;
  bool shouldAutoPublishInstall = true;
  bool autoPublishScheduled = false;
  FNSettings::PublishInstall publishInstall;
  std::string prefix = kDefaultPrefix;
  std::string graphBaseURL = kDefaultGraphBaseURL;
  std::string restBaseURL = kDefaultRestBaseURL;
  std::string webSiteHost = kDefaultWebSiteHost;
  std::string dialogBaseURL = kDefaultDialogBaseURL;
  std::vector<std::string> cdnSuffixes = {"fncdn.net", "edgedelivery.net"};
};

// Function-local statics are built on first use, so these are ready even when called during
// another file's static initialization.
std::mutex& mutex() {
  static std::mutex m;
  return m;
}

State& state() {
  static State s;
  return s;
}

}  // namespace

std::set<std::string> FNSettings::loggingBehavior() {
  std::lock_guard lock(mutex());
  // Fills in the default on read. After setLoggingBehavior(nullopt), the next call yields
  // {"developer_errors"}, while an explicitly empty set stays empty.
  if (!state().loggingBehavior) {
    state().loggingBehavior = std::set<std::string>{kFNLoggingBehaviorDeveloperErrors};
  }
  return *state().loggingBehavior;
}

void FNSettings::setLoggingBehavior(std::optional<std::set<std::string>> behaviors) {
  std::lock_guard lock(mutex());
  state().loggingBehavior = std::move(behaviors);
}

std::optional<std::string> FNSettings::clientToken() {
  std::lock_guard lock(mutex());
  return state().clientToken;
}

void FNSettings::setClientToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex());
  state().clientToken = std::move(token);
}

bool FNSettings::shouldAutoPublishInstall() {
  std::lock_guard lock(mutex());
  return state().shouldAutoPublishInstall;
}

void FNSettings::setShouldAutoPublishInstall(bool on) {
  std::lock_guard lock(mutex());
  state().shouldAutoPublishInstall = on;
}

void FNSettings::autoPublishInstall(std::optional<std::string> appID) {
  {
    std::lock_guard lock(mutex());
    // Checking and setting the flag under one lock means that, with two concurrent callers, only
    // the first schedules; the second returns here.
    if (!state().shouldAutoPublishInstall || state().autoPublishScheduled) return;
    state().autoPublishScheduled = true;
  }
  // The lock is already released here. The delay runs on the calling thread's run loop, so that
  // thread needs a running loop for the ping to happen.
  rl::RunLoop::current().performAfter(0.1, [appID = std::move(appID)] {
    PublishInstall action;
    {
      std::lock_guard lock(mutex());
      // The action is copied out and called outside the lock, so an action that calls these
      // accessors does not deadlock on the non-recursive mutex.
      action = state().publishInstall;
    }
    if (action) {
      action(appID);
    } else {
      publishInstall(appID);
    }
  });
}

// Only clears the flag; nothing is scheduled until autoPublishInstall is called again.
void FNSettings::rearmAutoPublishInstall() {
  std::lock_guard lock(mutex());
  state().autoPublishScheduled = false;
}

void FNSettings::setPublishInstallAction(PublishInstall action) {
  std::lock_guard lock(mutex());
  state().publishInstall = std::move(action);
}

std::string FNSettings::sdkPrefix() {
  std::lock_guard lock(mutex());
  return state().prefix;
}

void FNSettings::setSDKPrefix(std::string prefix) {
  std::lock_guard lock(mutex());
  state().prefix = std::move(prefix);
}

// Example: prefix "p" and suffix ":TokenCache" give "p:TokenCache". Keys derived after
// setSDKPrefix use the new prefix, so values stored under the old one are no longer found.
std::string FNSettings::prefixed(std::string_view suffix) {
  std::lock_guard lock(mutex());
  std::string key = state().prefix;
  key += suffix;
  return key;
}

std::string FNSettings::graphBaseURL() {
  std::lock_guard lock(mutex());
  return state().graphBaseURL;
}

void FNSettings::setGraphBaseURL(std::string url) {
  std::lock_guard lock(mutex());
  state().graphBaseURL = std::move(url);
}

std::string FNSettings::dialogBaseURL() {
  std::lock_guard lock(mutex());
  return state().dialogBaseURL;
}

void FNSettings::setDialogBaseURL(std::string url) {
  std::lock_guard lock(mutex());
  state().dialogBaseURL = std::move(url);
}

std::string FNSettings::restBaseURL() {
  std::lock_guard lock(mutex());
  return state().restBaseURL;
}

void FNSettings::setRestBaseURL(std::string url) {
  std::lock_guard lock(mutex());
  state().restBaseURL = std::move(url);
}

std::string FNSettings::webSiteHost() {
  std::lock_guard lock(mutex());
  return state().webSiteHost;
}

void FNSettings::setWebSiteHost(std::string host) {
  std::lock_guard lock(mutex());
  state().webSiteHost = std::move(host);
}

std::vector<std::string> FNSettings::cdnHostSuffixes() {
  std::lock_guard lock(mutex());
  return state().cdnSuffixes;
}

void FNSettings::setCDNHostSuffixes(std::vector<std::string> suffixes) {
  std::lock_guard lock(mutex());
  state().cdnSuffixes = std::move(suffixes);
}

void FNSettings::resetForTesting() {
  std::lock_guard lock(mutex());
  // Also drops the install action and clears the scheduled flag, but a ping already queued on a
  // run loop still runs.
  state() = State{};
}
