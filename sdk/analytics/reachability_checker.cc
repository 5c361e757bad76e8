/*
 * Watches one host's reachability through a replaceable table of five platform operations. start
 * creates a handle, installs a callback that holds only a weak reference to the checker, records
 * the current flags and schedules the handle on the main run loop. Each flags report is mapped to
 * a status by statusForFlags, and the delegate is told only when the status changes. stop, which
 * the destructor also calls, unschedules and releases the handle and resets the status to unknown.
 * Because start uses weak_from_this, the checker must be owned by a shared_ptr, which
 * initWithDelegate provides.
 */
#include "sdk/analytics/reachability_checker.h"

#include "platform/base/format.h"
#include "platform/runloop/run_loop.h"
#include "sdk/analytics/ana_log.h"

namespace {

constexpr const char* kReachabilityCheckerUnit = "ANAReachabilityChecker";

bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

}  // namespace

const ANAReachabilityApi& ANAReachabilityApi::defaultApi() {
  // Built once on first use and shared by every checker that keeps the default table.
  static const ANAReachabilityApi api{
      [](const std::string& host) { return net::ReachabilityHandle::withName(host); },
      [](const Ref& ref, std::function<void(std::uint32_t)> callback) {
        // Each operation fails or does nothing for a null reference.
        return ref && ref->setCallback(std::move(callback));
      },
      [](const Ref& ref) {
        return ref && ref->setDispatchQueue([](std::function<void()> block) {
          rl::RunLoop::main().perform(std::move(block), {rl::kCommonModes});
        });
      },
      [](const Ref& ref) {
        if (ref) ref->setDispatchQueue(nullptr);
      },
      [](Ref& ref) {
        // The callback is cleared before the reference is dropped, so no later report reaches it.
        if (ref) ref->setCallback(nullptr);
        ref.reset();
      },
  };
  return api;
}

std::shared_ptr<ANAReachabilityChecker> ANAReachabilityChecker::initWithDelegate(
    std::weak_ptr<ANAReachabilityDelegate> delegate, const std::string& host) {
  if (host.empty()) {
    ANA_ERROR(kReachabilityCheckerUnit, "Invalid host specified.");
    return nullptr;
  }
  return std::shared_ptr<ANAReachabilityChecker>(
      new ANAReachabilityChecker(std::move(delegate), host));
}

ANAReachabilityChecker::ANAReachabilityChecker(std::weak_ptr<ANAReachabilityDelegate> delegate,
                                               std::string host)
    : reachabilityApi_(&ANAReachabilityApi::defaultApi()),
      host_(std::move(host)),
      delegate_(std::move(delegate)) {}

ANAReachabilityChecker::~ANAReachabilityChecker() { stop(); }

void ANAReachabilityChecker::setReachabilityApi(const ANAReachabilityApi* api) {
  if (isActive()) {
    ANA_ERROR(kReachabilityCheckerUnit, "Cannot change reachability API while reachability running; call stop first.");
    return;
  }
  // Passing null restores the default table.
  reachabilityApi_ = api ? api : &ANAReachabilityApi::defaultApi();
}

bool ANAReachabilityChecker::start() {
  // A running checker keeps its handle; a second start creates nothing.
  if (isActive()) return true;
  ANAReachabilityApi::Ref ref = reachabilityApi_->createWithName(host_);
  if (!ref) return false;
  std::weak_ptr<ANAReachabilityChecker> weak = weak_from_this();
  bool ok = reachabilityApi_->setCallback(ref, [weak](std::uint32_t flags) {
    // Once the checker is destroyed, the lock fails and the report is ignored.
    if (auto self = weak.lock()) self->reachabilityFlagsChanged(flags);
  });
  // A scheduled handle also reports the flags it has now; only changes count.
  repeatOfStart_ = ref->flags();
  if (ok) ok = reachabilityApi_->scheduleWithRunLoop(ref);
  // On any failure the handle is released and never stored, so isActive stays false.
  if (!ok) {
    reachabilityApi_->release(ref);
    return false;
  }
  reachability_ = std::move(ref);
  return true;
}

void ANAReachabilityChecker::stop() {
  // Cleared before the early return so a stopped checker never filters a later first report.
  repeatOfStart_.reset();
  if (!isActive()) return;
  reachabilityStatus_ = kANAReachabilityUnknown;
  reachabilityApi_->unscheduleFromRunLoop(reachability_);
  reachabilityApi_->release(reachability_);
  reachability_.reset();
}

std::int32_t ANAReachabilityChecker::statusForFlags(std::uint32_t flags) {
  using namespace net;
  auto reachable = [&] {
    return has(flags, kReachabilityIsWWAN) ? kANAReachabilityReachableViaCellular
                                           : kANAReachabilityReachable;
  };
  // For example, the reachable flag together with connection-required and connection-on-traffic,
  // and without intervention-required, gives reachable, or reachable via cellular when the WWAN
  // flag is set. The reachable flag with only connection-required gives not reachable.
  if (!has(flags, kReachabilityReachable)) return kANAReachabilityNotReachable;
  if (!has(flags, kReachabilityConnectionRequired)) return reachable();
  bool automatic =
      has(flags, kReachabilityConnectionOnTraffic) || has(flags, kReachabilityConnectionOnDemand);
  if (!automatic) return kANAReachabilityNotReachable;
  if (has(flags, kReachabilityInterventionRequired)) return kANAReachabilityNotReachable;
  return reachable();
}

void ANAReachabilityChecker::reachabilityFlagsChanged(std::uint32_t flags) {
  ANA_DEBUG(kReachabilityCheckerUnit, base::printfString("Reachability flags update: %#08X", flags));
  // The comparison is true only when start recorded flags and they match this report. Either way,
  // the recorded value is used only for this first report.
  bool repeat = repeatOfStart_ == flags;
  repeatOfStart_.reset();
  if (repeat) return;
  std::int32_t status = statusForFlags(flags);
  // Unchanged statuses are not reported, so different flags that map to the same status stay
  // silent.
  if (status == reachabilityStatus_) return;
  reachabilityStatus_ = status;
  // The delegate may drop this checker from inside the call.
  auto self = shared_from_this();
  // With no live delegate, the status is still updated but nobody is told.
  if (auto delegate = delegate_.lock()) delegate->reachabilityStatusChanged(*this, status);
}
