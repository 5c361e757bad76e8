#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/thread.h"

namespace net {

// Bits of a reachability flag word.
enum ReachabilityFlag : std::uint32_t {
  kReachabilityTransientConnection = 0x1,
  kReachabilityReachable = 0x2,
  kReachabilityConnectionRequired = 0x4,
  kReachabilityConnectionOnTraffic = 0x8,
  kReachabilityInterventionRequired = 0x10,
  kReachabilityConnectionOnDemand = 0x20,
  kReachabilityIsLocalAddress = 0x10000,
  kReachabilityIsDirect = 0x20000,
  kReachabilityIsWWAN = 0x40000,
};

// What a reachability target names: an address or a host name.
struct ReachabilityTarget {
  std::optional<sockaddr_storage> address;
  std::string hostName;
};

// Whether a target can be reached, read synchronously or watched. The real
// source looks at the interfaces that are up, their addresses and the
// default route; the device setting "offline" makes every target
// unreachable; tests replace the source. Any thread.
class ReachabilityHandle : public std::enable_shared_from_this<ReachabilityHandle> {
 public:
  // Nothing for an address of a family other than IPv4/IPv6 or a bad length.
  static std::shared_ptr<ReachabilityHandle> withAddress(const sockaddr* address,
                                                         socklen_t length);
  // Nothing for an empty name.
  static std::shared_ptr<ReachabilityHandle> withName(const std::string& hostName);
  ~ReachabilityHandle();

  // The current flags; nothing when they cannot be read.
  std::optional<std::uint32_t> flags() const;

  // Installs (or, with an empty callback, removes) the change callback.
  bool setCallback(std::function<void(std::uint32_t flags)> callback);
  // Starts delivering changes through `executor` (a serial queue); the
  // current flags are always reported once right after. An empty executor
  // stops delivery.
  bool setDispatchQueue(base::Executor executor);

  const ReachabilityTarget& target() const { return target_; }

  struct Watch;

 private:
  explicit ReachabilityHandle(ReachabilityTarget target);
  ReachabilityTarget target_;
  std::shared_ptr<Watch> watch_;
};

// Where flags come from. Returns nothing when flags cannot be read.
using ReachabilitySource = std::function<std::optional<std::uint32_t>(const ReachabilityTarget&)>;
// Replaces the source (tests); an empty one restores the real source.
// Watchers are told the new flags.
void setReachabilitySource(ReachabilitySource source);
// Makes every watcher re-read its flags and report a change (after a
// device setting changed, or when a test scripts one).
void reachabilityMayHaveChanged();
// The real source's answer.
std::optional<std::uint32_t> systemReachabilityFlags(const ReachabilityTarget& target);

}  // namespace net
