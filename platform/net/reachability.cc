/*
 * Answers whether an address or host name is reachable from the kernel's interfaces and routing
 * tables, and reports changes to watchers. Each handle given a callback owns a Watch, which a
 * process-wide registry holds only weakly. The first setDispatchQueue with an executor starts a
 * detached thread on a netlink socket. On every message, notifyAll re-reads each live watcher's
 * flags and posts those that changed to its executor. The registry also holds an optional
 * replacement source, read under its mutex, that takes the place of systemReachabilityFlags.
 */
#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/net/url_parts.h"

namespace net {

// Per-handle delivery state guarded by its own mutex. The handle is weak, so the registry never
// keeps a handle alive. last holds the word most recently posted, so an unchanged word is not
// reported twice.
struct ReachabilityHandle::Watch {
  std::weak_ptr<ReachabilityHandle> handle;
  std::mutex mutex;
  std::function<void(std::uint32_t)> callback;
  base::Executor executor;
  std::optional<std::uint32_t> last;
};

namespace {

// Watchers and the source, shared by every handle.
struct Registry {
  std::mutex mutex;
  ReachabilitySource source;
  std::vector<std::weak_ptr<ReachabilityHandle::Watch>> watches;
  std::once_flag monitorStarted;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the monitor thread
  return *r;
}

bool isLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    // True for any IPv4 address whose first octet is 127, not only 127.0.0.1.
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

bool isLinkLocal(const sockaddr_storage& a) {
  if (a.ss_family != AF_INET) return false;
  auto* in = reinterpret_cast<const sockaddr_in*>(&a);
  // Compares the top 16 bits of the host-order address; an IPv6 address never counts as link-local
  // here.
  return (ntohl(in->sin_addr.s_addr) >> 16) == 0xA9FE;
}

bool hasDefaultRoute() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream in(line);
    std::string iface, destination;
    in >> iface >> destination;
    // The destination column is hex; eight zeros is the IPv4 default route.
    if (destination == "00000000") return true;
  }
  std::ifstream routes6("/proc/net/ipv6_route");
  while (std::getline(routes6, line))
    if (line.compare(0, 32, std::string(32, '0')) == 0 && line.find(" lo") == std::string::npos)
      return true;
  return false;
}

// Up, non-loopback interfaces: any address, and any link-local IPv4 address.
void interfaces(bool& anyUp, bool& linkLocalUp) {
  anyUp = linkLocalUp = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    anyUp = true;
    sockaddr_storage s{};
    // Only the family's own struct size is copied into the zeroed storage, so nothing past the
    // address is read.
    std::memcpy(&s, i->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    if (isLinkLocal(s)) linkLocalUp = true;
  }
  freeifaddrs(list);
}

std::uint32_t currentFlags(const ReachabilityTarget& target, bool& readable) {
  readable = true;
  // The offline setting wins over any source and counts as readable, so watchers see 0 rather than
  // nothing.
  if (base::device()->offline) return 0;
  ReachabilitySource source;
  {
    std::lock_guard lock(registry().mutex);
    // The source is copied out so the registry lock is not held while it runs.
    source = registry().source;
  }
  std::optional<std::uint32_t> f = source ? source(target) : systemReachabilityFlags(target);
  readable = f.has_value();
  return f.value_or(0);
}

void notifyAll() {
  std::vector<std::shared_ptr<ReachabilityHandle::Watch>> live;
  {
    std::lock_guard lock(registry().mutex);
    auto& ws = registry().watches;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [](auto& w) { return w.expired(); }), ws.end());
    for (auto& w : ws)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  // Flags are read only after the registry lock is released. flags() takes that same non-recursive
  // mutex through currentFlags, so reading them under it would deadlock.
  for (auto& watch : live) {
    auto handle = watch->handle.lock();
    if (!handle) continue;
    std::uint32_t flags = handle->flags().value_or(0);
    std::lock_guard lock(watch->mutex);
    // Skipped when no executor or callback is set, or when the flags equal the last ones posted.
    if (!watch->executor || !watch->callback || watch->last == flags) continue;
    watch->last = flags;
    auto callback = watch->callback;
    watch->executor([callback, flags] { callback(flags); });
  }
}

// Watches the kernel's link, address and route changes.
void startMonitor() {
  std::thread([] {
    base::setCurrentThreadName("net.reachability");
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                     RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return;
    }
    char buffer[8192];
    for (;;) {
      // The received bytes are never parsed. Any message, an interrupted call or an ENOBUFS
      // overrun just triggers a full re-read; any other error ends the thread.
      if (recv(fd, buffer, sizeof buffer, 0) < 0 && errno != EINTR && errno != ENOBUFS) break;
      notifyAll();
    }
    close(fd);
  }).detach();
}

}  // namespace

std::optional<std::uint32_t> systemReachabilityFlags(const ReachabilityTarget& target) {
  constexpr std::uint32_t kLocal =
      kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  // A loopback target is reported local and direct without looking at interfaces.
  if (target.address && isLoopback(*target.address)) return kLocal;
  if (!target.hostName.empty() && isLoopbackHost(target.hostName)) return kLocal;
  bool anyUp = false, linkLocalUp = false;
  interfaces(anyUp, linkLocalUp);
  // A link-local target needs only an up link-local interface, not a default route.
  if (target.address && isLinkLocal(*target.address))
    return linkLocalUp ? kReachabilityReachable | kReachabilityIsDirect : 0u;
  // Any other target needs an up non-loopback interface and a default route, and then gets only
  // the reachable bit.
  return anyUp && hasDefaultRoute() ? std::uint32_t{kReachabilityReachable} : 0u;
}

ReachabilityHandle::ReachabilityHandle(ReachabilityTarget target) : target_(std::move(target)) {}

ReachabilityHandle::~ReachabilityHandle() = default;

std::shared_ptr<ReachabilityHandle> ReachabilityHandle::withAddress(const sockaddr* address,
                                                                    socklen_t length) {
  if (!address) return nullptr;
  bool v4 = address->sa_family == AF_INET && length >= sizeof(sockaddr_in);
  bool v6 = address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6);
  if (!v4 && !v6) return nullptr;
  ReachabilityTarget t;
  sockaddr_storage s{};
  std::memcpy(&s, address, v4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  t.address = s;
  // The constructor is private, so these factories are the only way to make a handle. That keeps
  // every handle owned by a shared_ptr, as weak_from_this in setCallback requires.
  return std::shared_ptr<ReachabilityHandle>(new ReachabilityHandle(std::move(t)));
}

std::shared_ptr<ReachabilityHandle> ReachabilityHandle::withName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  ReachabilityTarget t;
  t.hostName = hostName;
  return std::shared_ptr<ReachabilityHandle>(new ReachabilityHandle(std::move(t)));
}

std::optional<std::uint32_t> ReachabilityHandle::flags() const {
  bool readable = false;
  std::uint32_t f = currentFlags(target_, readable);
  if (!readable) return std::nullopt;
  return f;
}

bool ReachabilityHandle::setCallback(std::function<void(std::uint32_t)> callback) {
  if (!watch_) {
    watch_ = std::make_shared<Watch>();
    watch_->handle = weak_from_this();
    std::lock_guard lock(registry().mutex);
    registry().watches.push_back(watch_);
  }
  std::lock_guard lock(watch_->mutex);
  watch_->callback = std::move(callback);
  return true;
}

bool ReachabilityHandle::setDispatchQueue(base::Executor executor) {
  // Creating the Watch through setCallback also registers it; its callback stays empty until one
  // is set.
  if (!watch_) setCallback(nullptr);
  std::function<void(std::uint32_t)> callback;
  {
    std::lock_guard lock(watch_->mutex);
    watch_->executor = std::move(executor);
    watch_->last.reset();
    if (!watch_->executor) return true;
    callback = watch_->callback;
  }
  // The monitor thread starts once per process, and only when some handle is given an executor.
  std::call_once(registry().monitorStarted, startMonitor);
  // The first report, whatever the flags.
  std::uint32_t f = flags().value_or(0);
  std::lock_guard lock(watch_->mutex);
  // Recording the posted word keeps notifyAll from posting the same flags again.
  watch_->last = f;
  if (callback) watch_->executor([callback, f] { callback(f); });
  return true;
}

void setReachabilitySource(ReachabilitySource source) {
  {
    std::lock_guard lock(registry().mutex);
    registry().source = std::move(source);
  }
  notifyAll();
}

void reachabilityMayHaveChanged() { notifyAll(); }

}  // namespace net
