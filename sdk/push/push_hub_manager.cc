/*
 * Creates the shared manager and loads its configuration. init reads the build type from the
 * embedded provisioning profile, reads the JSON config for the API key, hosts, bundle check and
 * tracker IDs, listens for application state changes, restores trackers, and schedules a
 * registration if categories are dirty. Each server call passes through
 * shouldContactPushHubServerForCall. The API host comes from a process-wide cache that
 * setAPIHostOverride can bypass. Problems found in the configuration are written to the pasteboard
 * through storePasteboard, which always writes on the main thread.
 */
#include "sdk/push/push_hub_manager.h"

#include <cctype>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/format.h"
#include "platform/base/json.h"
#include "platform/base/notification_center.h"
#include "platform/base/plist.h"
#include "platform/base/thread.h"
#include "platform/base/uuid.h"
#include "platform/runloop/run_loop.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/ph_pasteboard_util.h"

namespace {

// Recursive, so the thread holding it can call sharedInstance again without deadlock.
std::recursive_mutex gSharedMutex;
// Never destroyed: its trackers and location manager would be torn down at
// exit after what they talk to.
std::shared_ptr<PushHubManager>& sharedSlot() {
  static auto* slot = new std::shared_ptr<PushHubManager>();
  return *slot;
}

std::mutex gJSONReadersMutex;
std::optional<PushHubJSONReaders> gJSONReaders;

PushHubJSONReaders jsonReaders() {
  std::lock_guard lock(gJSONReadersMutex);
  // Readers set by a test win; otherwise the platform reader is used.
  return gJSONReaders ? *gJSONReaders : PushHubJSONReaders::platform();
}

// One API host per process.
std::mutex gHostMutex;
std::string gCachedHost;
std::string gOverrideHost;
bool gOverrideUseHTTP = false;

constexpr const char* kDebugBlockReason =
    "Running in debug with push configured, but you are not using a pushhub_config_debug.json "
    "with a Development specific API key.";
constexpr const char* kNotConfiguredReason =
    "Your application is not configured for push (check for aps-environment in your provisioning "
    "profile, and make sure you have regenerated and re-downloaded your provisioning file AFTER "
    "configuring your application ID for Push in the Apple Provisioning Portal.)";

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The offset of `needle` in bytes [from, to) of `data`, the whole needle inside.
std::optional<std::size_t> findBytes(const base::Data& data, std::string_view needle,
                                     std::size_t from, std::size_t to) {
  // The end is clamped to the data: for 100 bytes with from 40 and to 240, a 5-byte needle may
  // start at 40 through 95. The first match is returned.
  to = std::min(to, data.size());
  if (needle.empty() || from >= to || to - from < needle.size()) return std::nullopt;
  for (std::size_t i = from; i + needle.size() <= to; ++i)
    if (std::equal(needle.begin(), needle.end(), data.begin() + static_cast<std::ptrdiff_t>(i)))
      return i;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<PushHubManager> PushHubManager::sharedInstance() {
  std::lock_guard lock(gSharedMutex);
  // The slot is filled before init runs, and make_shared lets init use weak_from_this and
  // shared_from_this.
  if (!sharedSlot()) {
    auto manager = std::make_shared<PushHubManager>();
    sharedSlot() = manager;
    manager->init();
  }
  return sharedSlot();
}

void PushHubManager::resetSharedInstanceForTesting() {
  std::shared_ptr<PushHubManager> old;
  {
    std::lock_guard lock(gSharedMutex);
    // The old instance is swapped out under the lock and torn down after it, so a new
    // sharedInstance call builds a fresh manager.
    old.swap(sharedSlot());
  }
  if (old) {
    std::lock_guard lock(old->mutex_);
    stopTimer(old->pushRegTimer_);
    stopTimer(old->delayedEngagementTimer_);
    stopTimer(old->delayedEngagementLocationTimer_);
    if (old->regConnect_) old->regConnect_->cancel();
    for (auto& c : old->nonRegCalls_) c->cancel();
    old->nonRegCalls_.clear();
    rl::RunLoop::main().cancelPerforms(old.get());
    base::NotificationCenter::defaultCenter()->removeObserver(old.get());
    if (old->phLocationManager_) old->stopLocationUpdatesLocked();
  }
  std::lock_guard lock(gHostMutex);
  // The cached host is cleared for the next manager, while any override is kept.
  gCachedHost.clear();
}

void PushHubManager::setSharedDelegate(std::weak_ptr<PushHubManagerDelegate> delegate) {
  sharedInstance()->setDelegate(std::move(delegate));
}

PushHubManager::PushHubManager() = default;

void PushHubManager::setAPIHostOverride(const std::string& host, bool useHTTP) {
  std::lock_guard lock(gHostMutex);
  gOverrideHost = host;
  gOverrideUseHTTP = useHTTP;
  gCachedHost.clear();
}

PushHubManager::~PushHubManager() {
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void PushHubManager::init() {
  std::lock_guard lock(mutex_);
  bgTask_ = ui::kInvalidBackgroundTask;
  nonRegCalls_.clear();
  determinePushBuildType();
  // Level 2 is set before the config is read, so level-2 log lines from the profile and config
  // reading appear.
  setDebugLevel(2);
  trackersByType_.clear();
  trackerPublisherIDs_.clear();
  readConfigVersion(false);
  // A debug build loads the debug config on top of the primary one, since a debug read keeps
  // values the debug file lacks.
  if (buildType_ == kDebugBuildPushConfigured) setDebugMode(true);
  if (phDebugLevel() > 1 && buildType_ == kAdHocBuildPushConfigured && !usingDebugConfig_ &&
      !apiKey_.empty()) {
    phLogAlways(
        "\n"
        "**************************************************************\n"
        "*  PushHub push configuration succeeded.                     *\n"
        "*  You can now send a push to this device from the PushHub   *\n"
        "*  management web site.                                      *\n"
        "**************************************************************");
  }
  listenForAppStateChanges();
  restoreTrackersFromStorage();
  phLog(1, "Using API Key: " + apiKey_);
  phLog(1, "Using API Host: " + pushHubAPIHost());
  phLog(1, "Push Build type is: " + buildTypeDesc(buildType_));
  // Re-registers at launch when a token exists and an earlier category change was never cleared.
  if (pushToken_ && currentCategoriesDirty()) scheduleRegistrationCall();
}

// ---- Delegate and levels ----

void PushHubManager::setDelegate(std::weak_ptr<PushHubManagerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<PushHubManagerDelegate> PushHubManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void PushHubManager::withDelegate(const std::function<void(PushHubManagerDelegate&)>& call) {
  // The delegate is held weakly, and the call runs only while it is alive, outside mutex_.
  if (auto d = delegate()) call(*d);
}

int PushHubManager::debugLevel() const { return phDebugLevel(); }
void PushHubManager::setDebugLevel(int level) { phSetDebugLevel(level); }

// ---- Build type ----

std::string PushHubManager::buildTypeDesc(int buildType) {
  switch (buildType) {
    case kPushNotConfigured:
      return "PUSH_NOT_CONFIGURED";
    case kAppStoreBuildPushConfigured:
      return "APP_STORE_BUILD_PUSH_CONFIGURED";
    case kAdHocBuildPushConfigured:
      return "AD_HOC_BUILD_PUSH_CONFIGURED";
    case kDebugBuildPushConfigured:
      return "DEBUG_BUILD_PUSH_CONFIGURED";
    case kSimulatorBuildNoPush:
      return "SIMULATOR_BUILD_NO_PUSH";
    default:
      return base::printfString("%d", buildType);
  }
}

void PushHubManager::determinePushBuildType() {
  std::lock_guard lock(mutex_);
  std::string path = base::Bundle::mainBundle()->pathForResource("embedded", "mobileprovision");
  // With no provisioning profile the build is taken as an App Store build.
  if (path.empty()) {
    buildType_ = kAppStoreBuildPushConfigured;
    return;
  }
  base::Data data = base::FileManager::contentsAtPath(path).value_or(base::Data{});
  base::Value dict;
  // The XML header is searched for only in bytes 40 to 240. If it is not found, the whole file is
  // parsed as a property list.
  auto start = findBytes(data, "<?xml", 40, 240);
  if (!start) {
    dict = base::PropertyListSerialization::propertyListWithData(data);
  } else {
    phLogAlways(base::printfString("Found Data at  %ld, %ld, header search len = %ld", long(*start),
                                   5L, long(data.size())));
    // Adding 8, the length of "</plist>", keeps the closing tag. If no end is found, dict stays
    // empty and the build type becomes not configured.
    auto end = findBytes(data, "</plist>", *start, data.size() - 1);
    if (end) {
      std::string xml(data.begin() + static_cast<std::ptrdiff_t>(*start),
                      data.begin() + static_cast<std::ptrdiff_t>(*end + 8));
      base::Error error;
      dict = base::PropertyListSerialization::propertyListWithData(xml, &error);
      // An empty result with an error set is logged in full, and the build is guessed to be ad
      // hoc.
      if (dict.size() == 0 && !error.domain().empty()) {
        phLogAlways(
            "WARNING: failure to parse embedded.mobileprovision, guessing build type.  Report the "
            "folllowing data items to PushHub.");
        phLogAlways("mobileprovision file is " + path);
        phLogAlways("mobileprovision dict is " + dict.description());
        phLogAlways(base::printfString("mobileprovision data length is %ld", long(xml.size())));
        phLogAlways("mobileprovision data is " +
                    base::Value(base::Data(xml.begin(), xml.end())).description());
        phLogAlways("mobileprovision data string is " + xml);
        phLogAlways("Dictionary Conv Error was " + error.localizedDescription());
        buildType_ = kAdHocBuildPushConfigured;
        return;
      }
    }
  }
  const base::Value* entitlements = &dict["Entitlements"];
  // Both capitalisations of the key are accepted.
  if (entitlements->isNil()) entitlements = &dict["entitlements"];
  phLog(2, "embedded.mobileprovision entitlements are:\n" + entitlements->description());
  std::string aps = (*entitlements)["aps-environment"].stringValue();
  // "production" in any case means ad hoc, any other non-empty value means debug, and a missing
  // value means not configured.
  if (lower(aps) == "production")
    buildType_ = kAdHocBuildPushConfigured;
  else if (!aps.empty())
    buildType_ = kDebugBuildPushConfigured;
  else
    buildType_ = kPushNotConfigured;
}

// ---- Configuration ----

std::string PushHubManager::configFileNameForDebugVersion(bool debug) const {
  return debug ? "pushhub_config_debug" : "pushhub_config";
}

bool PushHubManager::debugMode() const {
  std::lock_guard lock(mutex_);
  return debugMode_;
}

void PushHubManager::setDebugMode(bool debug) {
  std::lock_guard lock(mutex_);
  // Debug mode is refused when there is no provisioning profile, and it stays off.
  if (debug && base::Bundle::mainBundle()->pathForResource("embedded", "mobileprovision").empty()) {
    debugMode_ = false;
    return;
  }
  bool changed = debugMode_ != debug;
  debugMode_ = debug;
  // The config is reread only when the mode actually changes.
  if (changed) readConfigVersion(debug);
}

void PushHubManager::readConfigVersion(bool debug) {
  std::lock_guard lock(mutex_);
  std::string file = configFileNameForDebugVersion(debug);
  std::string path = base::Bundle::mainBundle()->pathForResource(file, "json");
  std::optional<base::Data> data;
  if (!path.empty()) data = base::FileManager::contentsAtPath(path);
  // A missing file leaves every stored value as it was.
  if (!data) {
    phLog(0, file + ".json was corrupt or not found in your application bundle.");
    storePasteboard("No config file found.");
    return;
  }
  phLog(2, "Checking for JSON parser.");
  const PushHubJSONReaders readers = jsonReaders();
  base::Value parsed;
  // The platform reader is tried first, then JSONValue, then dictionaryWithJSONData.
  if (readers.JSONObjectWithData) {
    phLog(2, "NSJSONSerialization detected.");
    parsed = readers.JSONObjectWithData(*data);
  } else {
    phLog(2,
          "NSJSONSerialization does not have JSONObjectWithData:options:error: signature, looking "
          "for other parsers.");
    if (readers.JSONValue) {
      phLog(2, "Using third party JSON parser for JSONValue call.");
      parsed = readers.JSONValue(*data);
    } else if (readers.dictionaryWithJSONData) {
      phLog(2, "Using third party JSON parser for dictionaryWithJSONData call.");
      parsed = readers.dictionaryWithJSONData(*data);
    } else {
      // parsed stays empty here, so the missing-section branch below also fires.
      phLogAlways(
          "WARNING: Could not detect NSJSONSerialization or a fallback JSON library, unable to "
          "read config file.  PushHub not active.");
      storePasteboard(base::printfString(
          "No JSON parser detected, could not read %s.json.  Please add FallbackJSON or Json "
          "libraries.",
          file.c_str()));
    }
  }
  phLog(2, "pushhub_config: " + parsed.description());
  const base::Value& config = parsed["pushhub"];
  // A primary read wipes the key, hosts and bundle ID; a debug read only overlays, so values it
  // lacks keep the primary ones.
  if (!debug) {
    apiKey_.clear();
    alternatePushHubHost_.clear();
    engagementHost_.clear();
    configbundleID_.clear();
  }
  if (!config.isDictionary() || config.size() == 0) {
    phLog(0, file + ".json seems to be missing a pushhub key.");
    storePasteboard("Config has no pushhub section.");
    return;
  }
  std::string bundleID = config["bundleId"].stringValue();
  std::string appBundleID = base::Bundle::mainBundle()->bundleIdentifier();
  // A mismatch is logged and noted, but the config is still used.
  if (!bundleID.empty()) {
    configbundleID_ = bundleID;
    if (bundleID != appBundleID) {
      phLogAlways(base::printfString(
          "ERROR: Your %s.json bundleId value %s does not match your application bundle ID %s.  "
          "This configuration file was not built for this application, and devices will not be "
          "registered until this is resolved.  Upload your application's push certificate (PEM) "
          "at the PushHub management web site and download %s.json again.",
          file.c_str(), bundleID.c_str(), appBundleID.c_str(), file.c_str()));
      storePasteboard(base::printfString(
          "ERROR: Your %s.json bundleID value %s does not match your application bundle ID %s.",
          file.c_str(), bundleID.c_str(), appBundleID.c_str()));
    }
  } else if (configbundleID_.empty()) {
    phLogAlways(base::printfString(
        "WARNING: Your %s.json has no bundleId value.  Upload your application's push "
        "certificate (PEM) at the PushHub management web site and download an updated %s.json.",
        file.c_str(), file.c_str()));
  }
  usingDebugConfig_ = debug;
  std::string key = config["apiKey"].stringValue();
  // A key of 12 or more characters is taken only if its twelfth character is 'a' or 's'. In a
  // debug read, 'a' keeps the primary key and turns usingDebugConfig_ off. Rejected keys leave
  // apiKey_ as it was, which is empty after a primary read.
  if (key.empty()) {
    storePasteboard("Config has no apiKey entry in the pushhub section.");
  } else if (key.size() < 12) {
    phLogAlways(base::printfString("%s.json has too-short API key %s.", file.c_str(), key.c_str()));
    storePasteboard(
        base::printfString("%s.json has too short API key %s.", file.c_str(), key.c_str()));
  } else if (key[11] == 'a' || key[11] == 's') {
    if (debug && key[11] == 'a') {
      std::string message = base::printfString(
          "ERROR: The API key (%s) in your %s.json file is not a development API key.  Create a "
          "separate development platform at the PushHub management web site and download its "
          "%s.json.  Reverting to primary configuration API key %s.",
          key.c_str(), file.c_str(), file.c_str(), apiKey_.c_str());
      phLogAlways(message);
      storePasteboard(message);
      usingDebugConfig_ = false;
    } else {
      apiKey_ = key;
    }
  } else if (key == kPushHubSampleAPIKey) {
    std::string message =
        "You are using a configuration from the PushHub sample project.  Create a platform at the "
        "PushHub management web site and download a pushhub_config.json with a valid API key.";
    phLogAlways(message);
    storePasteboard(message);
  } else {
    phLogAlways(base::printfString("%s.json has API key for non-iOS platform %s.", file.c_str(),
                                   key.c_str()));
    storePasteboard(base::printfString("%s.json has API key for non-iOS platform %s.", file.c_str(),
                                       key.c_str()));
  }
  // The hosts change only when the config supplies them.
  std::string apiHost = config["apiHost"].stringValue();
  if (!apiHost.empty()) alternatePushHubHost_ = apiHost;
  std::string engagementHost = config["engagementHost"].stringValue();
  if (!engagementHost.empty()) engagementHost_ = engagementHost;
  if (config["trackers"].isDictionary()) {
    // When a trackers dictionary is present it replaces the old table completely.
    trackerPublisherIDs_.clear();
    for (const auto& [name, id] : config["trackers"].dictionary())
      trackerPublisherIDs_.set(name, PHAsyncURLConnection::textOf(id));
  }
}

PushHubJSONReaders PushHubJSONReaders::platform() {
  PushHubJSONReaders readers;
  // The platform supplies only this reader; the fallbacks are set only through
  // setJSONReadersForTesting.
  readers.JSONObjectWithData = [](const base::Data& data) {
    return base::JSONSerialization::JSONObjectWithData(data);
  };
  return readers;
}

void PushHubManager::setJSONReadersForTesting(std::optional<PushHubJSONReaders> readers) {
  std::lock_guard lock(gJSONReadersMutex);
  gJSONReaders = std::move(readers);
}

bool PushHubManager::shouldContactPushHubServerForCall(const std::string& call, bool showReason) {
  std::lock_guard lock(mutex_);
  // Only a debug build without a debug config is blocked. A not-configured build is still allowed,
  // and only its reason is logged.
  bool allowed = !(buildType_ == kDebugBuildPushConfigured && !usingDebugConfig_);
  if (buildType_ == kPushNotConfigured && showReason) phLog(1, std::string(kNotConfiguredReason));
  if (!allowed && showReason)
    phLog(1, "Blocking push " + call + " call, reason: " + kDebugBlockReason);
  return allowed;
}

std::string PushHubManager::pushHubAPIHost() {
  std::string alternate;
  bool reset;
  {
    std::lock_guard lock(mutex_);
    alternate = alternatePushHubHost_;
    reset = controlledReset_;
  }
  std::lock_guard lock(gHostMutex);
  // An override wins and bypasses the cache completely.
  if (!gOverrideHost.empty()) return gOverrideHost;
  if (reset) gCachedHost.clear();
  // With an empty cache, the configured alternate host is used if there is one, else the default.
  // A later alternate host replaces the cached value, while a later empty one keeps it.
  if (gCachedHost.empty()) {
    if (!alternate.empty()) {
      gCachedHost = alternate;
      phLog(1, "Using override api host host " + alternate + ": ");
    } else {
      gCachedHost = kPushHubDefaultAPIHost;
    }
  } else if (!alternate.empty() && alternate != gCachedHost) {
    gCachedHost = alternate;
  }
  return gCachedHost;
}

std::string PushHubManager::httpMethod() const {
  bool plain = useHTTP();
  {
    std::lock_guard lock(gHostMutex);
    // The override's own HTTP flag replaces useHTTP_ only while an override host is set.
    if (!gOverrideHost.empty()) plain = gOverrideUseHTTP;
  }
  std::string method = plain ? "http" : "https";
  phLog(2, "Using comm method: " + method);
  return method;
}

std::string PushHubManager::pushHubAPIKey() const { return apiKey(); }

void PushHubManager::setOverridePushHubAPIKey(const std::string& key) {
  phLog(1, "Using override api key " + key + ": ");
  {
    std::lock_guard lock(mutex_);
    apiKey_ = key;
  }
  // The cached host and any pending registration timer are reset before a registration is
  // scheduled with the new key. Delayed engagements are then sent at once.
  resetCachedValues();
  scheduleRegistrationCall();
  {
    std::lock_guard lock(mutex_);
    stopTimer(delayedEngagementTimer_);
  }
  doBlockedEngagementCallsWithBlockReason(1);
}

void PushHubManager::resetCachedValues() {
  std::lock_guard lock(mutex_);
  // The flag makes the pushHubAPIHost call below clear the cached host and resolve it again.
  controlledReset_ = true;
  pushHubAPIHost();
  isRegistrationUpdateScheduled_ = false;
  stopTimer(pushRegTimer_);
  pushRegTimer_.reset();
  controlledReset_ = false;
}

int PushHubManager::buildType() const {
  std::lock_guard lock(mutex_);
  return buildType_;
}
bool PushHubManager::usingDebugConfig() const {
  std::lock_guard lock(mutex_);
  return usingDebugConfig_;
}
std::string PushHubManager::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}
std::string PushHubManager::alternatePushHubHost() const {
  std::lock_guard lock(mutex_);
  return alternatePushHubHost_;
}
std::string PushHubManager::engagementHost() const {
  std::lock_guard lock(mutex_);
  return engagementHost_;
}
std::string PushHubManager::configbundleID() const {
  std::lock_guard lock(mutex_);
  return configbundleID_;
}
bool PushHubManager::useHTTP() const {
  std::lock_guard lock(mutex_);
  return useHTTP_;
}
void PushHubManager::setUseHTTP(bool useHTTP) {
  std::lock_guard lock(mutex_);
  useHTTP_ = useHTTP;
}
base::Dictionary PushHubManager::trackerPublisherIDs() const {
  std::lock_guard lock(mutex_);
  return trackerPublisherIDs_;
}

// ---- Timers and diagnostics ----

void PushHubManager::addTimer(std::shared_ptr<rl::Timer>& slot, double seconds,
                              void (PushHubManager::*action)()) {
  std::weak_ptr<PushHubManager> weak = weak_from_this();
  // The timer captures the manager weakly, so a pending timer does not keep it alive; it is added
  // to the main run loop.
  slot = rl::Timer::make(seconds, false, [weak, action](rl::Timer&) {
    if (auto self = weak.lock()) ((*self).*action)();
  });
  rl::RunLoop::main().addTimer(slot, rl::kDefaultMode);
}

void PushHubManager::stopTimer(std::shared_ptr<rl::Timer>& slot) {
  // Invalidates only; callers reset the slot themselves when a new timer must be created.
  if (slot) slot->invalidate();
}

void PushHubManager::storePasteboard(const std::string& note) {
  // Pasteboard data is written only on the main thread. Calls from other threads queue a copy of
  // the note and a weak reference to the manager.
  if (!base::isMainThread()) {
    std::weak_ptr<PushHubManager> weak = weak_from_this();
    rl::mainQueue()->async([weak, note] {
      if (auto self = weak.lock())
        PHPasteboardUtil::storePasteboardDataWithPushHubManager(*self, note);
    });
    return;
  }
  PHPasteboardUtil::storePasteboardDataWithPushHubManager(*this, note);
}
