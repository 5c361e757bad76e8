#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/reachability.h"

class ANAReachabilityChecker;

// Reachability of a host, as the checker reports it.
enum ANAReachabilityStatus : std::int32_t {
  kANAReachabilityUnknown = 0,
  kANAReachabilityNotReachable = 1,
  kANAReachabilityReachable = 2,
  kANAReachabilityReachableViaCellular = 3,
};

class ANAReachabilityDelegate {
 public:
  virtual ~ANAReachabilityDelegate() = default;
  virtual void reachabilityStatusChanged(ANAReachabilityChecker& checker, std::int32_t status) = 0;
};

// The five platform operations the checker uses, replaceable as a whole.
struct ANAReachabilityApi {
  using Ref = std::shared_ptr<net::ReachabilityHandle>;
  std::function<Ref(const std::string& host)> createWithName;
  std::function<bool(const Ref&, std::function<void(std::uint32_t flags)>)> setCallback;
  // Schedules on the main run loop in the common modes.
  std::function<bool(const Ref&)> scheduleWithRunLoop;
  std::function<void(const Ref&)> unscheduleFromRunLoop;
  std::function<void(Ref&)> release;

  // The table over the platform's reachability.
  static const ANAReachabilityApi& defaultApi();
};

// Watches whether one host can be reached and tells its delegate when the
// status changes. Main thread.
class ANAReachabilityChecker : public std::enable_shared_from_this<ANAReachabilityChecker> {
 public:
  // Null (with an error line) for an empty host.
  static std::shared_ptr<ANAReachabilityChecker> initWithDelegate(
      std::weak_ptr<ANAReachabilityDelegate> delegate, const std::string& host);
  ~ANAReachabilityChecker();

  // Plain accessors.
  const std::string& host() const { return host_; }
  void setHost(std::string host) { host_ = std::move(host); }
  std::shared_ptr<ANAReachabilityDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ANAReachabilityDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::int32_t reachabilityStatus() const { return reachabilityStatus_; }
  void setReachabilityStatus(std::int32_t status) { reachabilityStatus_ = status; }
  const ANAReachabilityApi* reachabilityApi() const { return reachabilityApi_; }
  // Only while not running; the table must outlive the checker.
  void setReachabilityApi(const ANAReachabilityApi* api);
  bool isActive() const { return reachability_ != nullptr; }
  // The reference present while running.
  const ANAReachabilityApi::Ref& reachability() const { return reachability_; }
  void setReachability(ANAReachabilityApi::Ref ref) { reachability_ = std::move(ref); }

  bool start();
  void stop();
  static std::int32_t statusForFlags(std::uint32_t flags);
  void reachabilityFlagsChanged(std::uint32_t flags);

 private:
  ANAReachabilityChecker(std::weak_ptr<ANAReachabilityDelegate> delegate, std::string host);

  const ANAReachabilityApi* reachabilityApi_;
  ANAReachabilityApi::Ref reachability_;
  std::int32_t reachabilityStatus_ = kANAReachabilityUnknown;
  std::string host_;
  std::weak_ptr<ANAReachabilityDelegate> delegate_;
  // The flags at start, until the first report.
  std::optional<std::uint32_t> repeatOfStart_;
};
