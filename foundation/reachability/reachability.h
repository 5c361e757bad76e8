#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/reachability.h"
#include "platform/runloop/dispatch_queue.h"

// Posted on the main queue after each change, with the Reachability object.
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

// Network status values.
enum NetworkStatus : int { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Whether the device can reach a target (the internet, the local Wi-Fi, a
// host or an address), asked synchronously, or watched with the notifier.
// Tests and properties may be used from any thread; change blocks run on
// the object's serial queue, the change notification on the main queue.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using ChangeBlock = std::function<void(Reachability&)>;

  // Each answers a new object, or null when no handle can be made.
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
  static std::shared_ptr<Reachability> reachabilityWithHostname(const std::string& hostname);
  static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address,
                                                               socklen_t length);
  // Takes ownership of the handle; null for a null handle.
  static std::shared_ptr<Reachability> initWithReachabilityRef(
      std::shared_ptr<net::ReachabilityHandle> ref);

  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  const std::shared_ptr<net::ReachabilityHandle>& reachabilityRef() const { return ref_; }
  rl::QueuePtr reachabilitySerialQueue() const;

  bool reachableOnWWAN() const { return reachableOnWWAN_; }
  void setReachableOnWWAN(bool on) { reachableOnWWAN_ = on; }
  void setReachableBlock(ChangeBlock block);
  void setUnreachableBlock(ChangeBlock block);

  bool isReachable() const;
  bool isReachableWithFlags(std::uint32_t flags) const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  NetworkStatus currentReachabilityStatus() const;
  // The current flag word; 0 when it cannot be read.
  std::uint32_t reachabilityFlags() const;
  // "Cellular", "WiFi" or "No Connection", looked up in the main bundle.
  std::string currentReachabilityString() const;
  // The flags as "WR ctiCDld", with "-" for each clear flag.
  std::string currentReachabilityFlags() const;
  static std::string flagsText(std::uint32_t flags);

  // True when change callbacks were installed. While notifying the object
  // keeps itself alive until stopNotifier.
  bool startNotifier();
  void stopNotifier();
  // One change: runs the matching block here, then posts the notification
  // on the main queue.
  void reachabilityChanged(std::uint32_t flags);

 private:
  explicit Reachability(std::shared_ptr<net::ReachabilityHandle> ref);
  static std::shared_ptr<Reachability> forIPv4(std::uint32_t hostOrderAddress);

  std::shared_ptr<net::ReachabilityHandle> ref_;
  std::atomic<bool> reachableOnWWAN_{true};
  mutable std::mutex mutex_;
  rl::QueuePtr serialQueue_;
  ChangeBlock reachableBlock_;
  ChangeBlock unreachableBlock_;
  std::shared_ptr<Reachability> reachabilityObject_;
};
