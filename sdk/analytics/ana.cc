/*
 * Keeps the analytics SDK's process-wide instance. It lazily creates one dispatcher over a store
 * file in the Library directory, builds one tracker per trimmed tracking id through a replaceable
 * factory and caches it, and forwards opt-out, client id, interval and dispatch calls to the
 * dispatcher, creating the dispatcher on demand. It can install an uncaught-exception handler that
 * reports through the default tracker, runs this thread's run loop so the report can go out, and
 * then chains to the handler it replaced. ANAExceptionParser turns an exception's name and call
 * stack into a description bounded in length.
 */
#include "sdk/analytics/ana.h"

#include <sstream>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/text.h"
#include "platform/base/uncaught_exception.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/hit_util.h"
#include "sdk/analytics/internal.h"
#include "sdk/analytics/tracker_impl.h"

namespace {

using ana_internal::describe;

constexpr const char* kAnaUnit = "ANA";

// Guards only the instance slot; the instance's own state is guarded by its mutex_.
std::mutex gInstanceMutex;
// Never destroyed: its dispatcher and trackers would reach the notification
// centre and the network layer while statics are torn down at exit.
std::shared_ptr<ANA>& instanceSlot() {
  static auto* slot = new std::shared_ptr<ANA>();
  return *slot;
}

// gPreviousHandler is the handler displaced when tracking was turned on, and gHandlingException is
// set to 1 by the first uncaught exception so later ones are not reported.
std::atomic<base::UncaughtExceptionHandler> gPreviousHandler{nullptr};
std::atomic<int> gHandlingException{0};

std::string describe(const base::Exception& e) { return e.name() + ": " + e.reason(); }

// Gives "" when the key is missing or its value is not a string.
std::string infoText(const char* key) {
  const base::Value& v = base::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  return v.isString() ? v.string() : std::string();
}

}  // namespace

std::shared_ptr<ANA> ANA::sharedInstance() {
  std::lock_guard lock(gInstanceMutex);
  if (!instanceSlot()) instanceSlot() = std::shared_ptr<ANA>(new ANA());
  return instanceSlot();
}

// The slot is emptied under the lock, but the old instance's handler and state are torn down
// outside it; the next sharedInstance builds a fresh instance.
void ANA::resetSharedInstanceForTesting() {
  std::shared_ptr<ANA> old;
  {
    std::lock_guard lock(gInstanceMutex);
    old = std::move(instanceSlot());
  }
  if (old) {
    old->setTrackUncaughtExceptions(false);
    old->reset();
  }
}

namespace {

ANATrackerFactory defaultTrackerFactory() {
  return [](std::shared_ptr<ANADispatcher> dispatcher, const std::string& trackingId,
            const std::string& appName,
            const std::optional<std::string>& appVersion) -> ANATrackerPtr {
    return ANATrackerImpl::trackerWithDispatcher(std::move(dispatcher), trackingId, appName,
                                                 appVersion);
  };
}

}  // namespace

ANA::ANA() : trackerImplClass_(defaultTrackerFactory()) {
  base::Error error;
  // A failure here is only logged; later calls retry through ensureDispatcher.
  if (!createDispatcher(&error))
    ANA_ERROR(kAnaUnit, "Dispatcher initialization failed: " + describe(error));
}

std::optional<std::string> ANA::dataStorePath() {
  std::string library = base::Sandbox::libraryDirectory();
  // Gives nullopt when the Library directory is unknown, and creates that directory when it does
  // not exist yet.
  if (library.empty()) return std::nullopt;
  if (!base::FileManager::fileExistsAtPath(library))
    base::FileManager::createDirectoryAtPath(library, true);
  return library + "/analytics-v2.sql";
}

bool ANA::createDispatcher(base::Error* error) {
  std::lock_guard lock(mutex_);
  if (dispatcher_) return true;
  auto path = dataStorePath();
  if (!path) {
    if (error) *error = ANAError::errorWithCode(2, "No Library directory for the analytics store.");
    return false;
  }
  dispatcher_ = ANADispatcher::dispatcherWithDatastorePath(*path, 120.0, error);
  return dispatcher_ != nullptr;
}

std::shared_ptr<ANADispatcher> ANA::dispatcher() {
  std::lock_guard lock(mutex_);
  return dispatcher_;
}

std::shared_ptr<ANADispatcher> ANA::ensureDispatcher(const char* failureLine) {
  std::lock_guard lock(mutex_);
  base::Error error;
  // On failure, failureLine is logged with the error and null is returned, so callers fall back to
  // false, 0 or nullopt.
  if (!dispatcher_ && !createDispatcher(&error)) {
    ANA_ERROR(kAnaUnit, failureLine + describe(error));
    return nullptr;
  }
  return dispatcher_;
}

ANATrackerPtr ANA::trackerWithTrackingId(const std::string& rawId) {
  // The id is trimmed first, so " X " and "X" map to the same cached tracker.
  std::string trackingId = ANAStringUtil::trim(rawId);
  if (trackingId.empty()) {
    ANA_ERROR(kAnaUnit, "Null or empty application tracking id supplied. Cannot create tracker.");
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  base::Error error;
  if (!dispatcher_ && !createDispatcher(&error)) {
    ANA_ERROR(kAnaUnit, "Cannot create tracker: dispatcher initialization failed: " + describe(error));
    return nullptr;
  }
  auto existing = trackers_.find(trackingId);
  // An existing tracker is returned before the bundle is read.
  if (existing != trackers_.end()) return existing->second;
  std::string name = infoText("CFBundleName");
  // The app name comes from CFBundleName, else CFBundleIdentifier; the version is optional.
  if (name.empty()) name = infoText("CFBundleIdentifier");
  if (name.empty()) {
    ANA_ERROR(kAnaUnit, "Cannot create tracker: could not load application name or identifier.");
    return nullptr;
  }
  std::optional<std::string> version;
  if (std::string v = infoText("CFBundleShortVersionString"); !v.empty()) version = v;
  ANATrackerPtr tracker = trackerImplClass_(dispatcher_, trackingId, name, version);
  if (!tracker) return nullptr;
  trackers_[trackingId] = tracker;
  // defaultTracker_ is weak, so the first new tracker created while no default is alive becomes
  // the default.
  if (!defaultTracker_.lock()) defaultTracker_ = tracker;
  return tracker;
}

ANATrackerFactory ANA::trackerImplClass() {
  std::lock_guard lock(mutex_);
  return trackerImplClass_;
}

void ANA::setTrackerImplClass(ANATrackerFactory factory) {
  std::lock_guard lock(mutex_);
  // A null factory restores the default one.
  trackerImplClass_ = factory ? std::move(factory) : defaultTrackerFactory();
}

ANATrackerPtr ANA::defaultTracker() {
  std::lock_guard lock(mutex_);
  return defaultTracker_.lock();
}

void ANA::setDefaultTracker(const ANATrackerPtr& tracker) {
  std::lock_guard lock(mutex_);
  defaultTracker_ = tracker;
}

void ANA::removeTracker(const ANATracker* tracker) {
  if (!tracker) return;
  std::lock_guard lock(mutex_);
  for (auto it = trackers_.begin(); it != trackers_.end(); ++it) {
    // Matches by pointer and removes at most one entry, then clears the default if it is this
    // tracker.
    if (it->second.get() == tracker) {
      trackers_.erase(it);
      break;
    }
  }
  if (defaultTracker_.lock().get() == tracker) defaultTracker_.reset();
}

std::map<std::string, ANATrackerPtr> ANA::trackers() {
  std::lock_guard lock(mutex_);
  return trackers_;
}

bool ANA::trackUncaughtExceptions() {
  std::lock_guard lock(mutex_);
  return trackUncaughtExceptions_;
}

void ANA::setTrackUncaughtExceptions(bool on) {
  std::lock_guard lock(mutex_);
  base::UncaughtExceptionHandler current = base::uncaughtExceptionHandler();
  if (on) {
    // Installing only when the handler is not already current keeps gPreviousHandler from pointing
    // at this handler, which would make it chain to itself.
    if (current != &ANAUncaughtExceptionHandler) {
      gPreviousHandler = current;
      base::setUncaughtExceptionHandler(&ANAUncaughtExceptionHandler);
    }
  } else if (current == &ANAUncaughtExceptionHandler) {
    base::setUncaughtExceptionHandler(gPreviousHandler.load());
  }
  trackUncaughtExceptions_ = on;
}

bool ANA::debug() const { return anaDebugEnabled(); }
void ANA::setDebug(bool on) { anaSetDebugEnabled(on); }

bool ANA::optOut() {
  auto d = ensureDispatcher("Cannot get optOpt - dispatcher initialization failed: ");
  return d ? d->optOut() : false;
}

void ANA::setOptOut(bool optOut) {
  if (auto d = ensureDispatcher("Cannot set optOpt - dispatcher initialization failed: "))
    d->setOptOut(optOut);
}

std::optional<std::string> ANA::clientId() {
  auto d = ensureDispatcher("Cannot get clientId - dispatcher initialization failed: ");
  if (!d) return std::nullopt;
  return d->clientId();
}

double ANA::dispatchInterval() {
  auto d = ensureDispatcher("Cannot get dispatchInterval - dispatcher initialization failed: ");
  return d ? d->dispatchInterval() : 0;
}

void ANA::setDispatchInterval(double seconds) {
  if (auto d = ensureDispatcher("Cannot set dispatchInterval - dispatcher initialization failed: "))
    d->setDispatchInterval(seconds);
}

void ANA::dispatch() {
  if (auto d = ensureDispatcher("Cannot dispatch - dispatcher initialization failed: "))
    d->dispatch();
}

// The tracker state is ignored; the call only makes sure the dispatcher exists.
void ANA::updateAdNetParameters(const std::shared_ptr<ANATrackerState>&) {
  ensureDispatcher("Cannot update AdNet parameters - dispatcher initialization failed: ");
}

std::optional<base::Dictionary> ANA::adNetParameters() {
  std::lock_guard lock(mutex_);
  return adNetInfo_;
}

void ANA::reset() {
  std::lock_guard lock(mutex_);
  trackers_.clear();
  defaultTracker_.reset();
  // wait_and_release is called on the dispatcher before it is dropped; the next call that needs a
  // dispatcher creates a new one.
  if (dispatcher_) dispatcher_->wait_and_release();
  dispatcher_.reset();
  adNetInfo_.reset();
}

void ANAUncaughtExceptionHandler(const base::Exception& exception) {
  constexpr const char* function = "void ANAUncaughtExceptionHandler(const base::Exception&)";
  int expected = 0;
  // Only the first entrant, whether nested or on another thread, gets past here; later exceptions
  // are logged and not passed on to the previous handler. The flag is cleared only by the testing
  // function.
  if (!gHandlingException.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) {
    anaLogRaw(function, kAnaUnit, __LINE__,
              ": Bailing on multiple uncaught exceptions: " + describe(exception));
    return;
  }
  anaLogRaw(function, kAnaUnit, __LINE__, ": Uncaught exception: " + describe(exception));
  std::shared_ptr<ANA> ana = ANA::sharedInstance();
  if (ANATrackerPtr tracker = ana->defaultTracker()) tracker->sendException(true, exception);
  ana->dispatch();
  // Let the dispatcher's work on this thread's loop run for up to five seconds.
  const double t0 = rl::now().timeIntervalSinceReferenceDate();
  rl::RunLoop& loop = rl::RunLoop::current();
  const rl::Modes modes = {rl::kDefaultMode, rl::kTrackingMode};
  // The default and tracking modes run in 10 ms slices until five seconds have passed since t0.
  do {
    for (const auto& mode : modes) loop.runInMode(mode, 0.01, false);
  } while (rl::now().timeIntervalSinceReferenceDate() < t0 + 5);
  if (base::UncaughtExceptionHandler previous = gPreviousHandler.load()) previous(exception);
}

void anaResetUncaughtExceptionFlagForTesting() { gHandlingException = 0; }

std::string ANAExceptionParser::exceptionDescription(const base::Exception& exception,
                                                     unsigned maxLength) {
  return exceptionDescription(exception.name(), exception.callStackSymbols(), maxLength);
}

std::string ANAExceptionParser::exceptionDescription(const std::string& name,
                                                     const std::vector<std::string>& symbols,
                                                     unsigned maxLength) {
  // Works in UTF-16, so maxLength counts UTF-16 units, and 0 means no limit. The first two stack
  // frames are skipped, and "Trace:" appears only once a frame yields a symbol. For example, name
  // "E", one symbol "foo" and maxLength 5 give "E\nTrace:\nfoo" (12 units); the loop stops at that
  // point and the text is cut to "E\nTra".
  std::u16string text = base::toUTF16(name);
  if (symbols.size() > 2) {
    bool first = true;
    for (std::size_t i = 2; i < symbols.size(); ++i) {
      auto symbol = symbolFromStackFrame(symbols[i]);
      if (!symbol) continue;
      if (first) text += u"\nTrace:";
      first = false;
      text += u"\n" + base::toUTF16(*symbol);
      if (maxLength != 0 && text.size() >= maxLength) break;
    }
  }
  if (maxLength != 0 && text.size() > maxLength) {
    text.resize(maxLength);
    // A trailing high surrogate is dropped so the cut leaves no half pair.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();  // half a pair
  }
  return base::toUTF8(text);
}

std::optional<std::string> ANAExceptionParser::symbolFromStackFrame(const std::string& frame) {
  std::istringstream in(frame);
  std::vector<std::string> parts;
  for (std::string part; in >> part;) parts.push_back(part);
  // Splits on whitespace and needs at least five fields. For example, "3 Foundation 0x2 -[Foo bar]
  // + 4" gives "-[Foo bar]", and "2 App 0x1 main + 12" gives "main", because a "+" in field 4
  // means the symbol is one word.
  if (parts.size() < 5) return std::nullopt;
  // Frames of the raising machinery say nothing about the fault.
  if (parts[3] == "+[NSException" || parts[3].rfind("base::Exception::", 0) == 0)
    return std::nullopt;
  if (parts[4] == "+") return parts[3];
  return parts[3] + " " + parts[4];
}
