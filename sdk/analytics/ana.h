#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "sdk/analytics/dispatcher.h"
#include "sdk/analytics/tracker.h"
#include "sdk/analytics/tracker_state.h"

// What makes the facade's trackers (dispatcher, tracking id, application
// name, version); null when the tracker cannot be made.
using ANATrackerFactory = std::function<ANATrackerPtr(
    std::shared_ptr<ANADispatcher>, const std::string&, const std::string&,
    const std::optional<std::string>&)>;

// The analytics entry point: owns the dispatcher and the trackers by
// tracking id, names the default tracker (the first one created) and holds
// the SDK-wide switches. Any thread; create it first on the main thread
// (the dispatcher must be made there).
class ANA {
 public:
  // Made on first call; never null.
  static std::shared_ptr<ANA> sharedInstance();
  // Drops the shared instance after reset() (tests; the next call makes a new one).
  static void resetSharedInstanceForTesting();
  // Library/"analytics-v2.sql" of the sandbox; none without a Library folder.
  static std::optional<std::string> dataStorePath();

  bool createDispatcher(base::Error* error);
  std::shared_ptr<ANADispatcher> dispatcher();

  // The tracker of the trimmed id (made on first use); null on failure.
  ANATrackerPtr trackerWithTrackingId(const std::string& trackingId);
  ANATrackerPtr defaultTracker();
  void setDefaultTracker(const ANATrackerPtr& tracker);
  void removeTracker(const ANATracker* tracker);
  std::map<std::string, ANATrackerPtr> trackers();
  // The maker of later trackers: ANATrackerImpl's unless replaced (null
  // puts it back). Trackers made before keep their kind.
  ANATrackerFactory trackerImplClass();
  void setTrackerImplClass(ANATrackerFactory factory);

  bool trackUncaughtExceptions();
  void setTrackUncaughtExceptions(bool on);
  bool debug() const;
  void setDebug(bool on);

  bool optOut();
  void setOptOut(bool optOut);
  std::optional<std::string> clientId();
  double dispatchInterval();
  void setDispatchInterval(double seconds);
  void dispatch();
  void updateAdNetParameters(const std::shared_ptr<ANATrackerState>& state);
  std::optional<base::Dictionary> adNetParameters();
  void reset();

 private:
  ANA();
  std::shared_ptr<ANADispatcher> ensureDispatcher(const char* failureLine);

  std::recursive_mutex mutex_;
  std::shared_ptr<ANADispatcher> dispatcher_;
  std::map<std::string, ANATrackerPtr> trackers_;
  std::weak_ptr<ANATracker> defaultTracker_;
  std::optional<base::Dictionary> adNetInfo_;
  bool trackUncaughtExceptions_ = false;
  ANATrackerFactory trackerImplClass_;
};

// Reports an uncaught exception as a fatal hit, gives the dispatcher up to
// five seconds to send it, then calls the handler that was there before.
void ANAUncaughtExceptionHandler(const base::Exception& exception);
// Only the first uncaught exception of a process is reported; tests re-arm it.
void anaResetUncaughtExceptionFlagForTesting();

// Short descriptions of exceptions with a symbol trace.
class ANAExceptionParser {
 public:
  ANAExceptionParser() = delete;
  // Limit 0: no limit.
  static std::string exceptionDescription(const base::Exception& exception, unsigned maxLength);
  static std::string exceptionDescription(const std::string& name,
                                          const std::vector<std::string>& callStackSymbols,
                                          unsigned maxLength);
  static std::optional<std::string> symbolFromStackFrame(const std::string& frame);
};
