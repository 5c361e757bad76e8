/*
 * Wraps a platform reachability handle, which reports a flag word for one target, and turns the
 * flags into yes/no answers, a status, a localized label and a letter string. Objects are only
 * constructed inside a shared_ptr by initWithReachabilityRef, which shared_from_this in the
 * notifier needs. startNotifier installs a callback on the handle and binds it to a new serial
 * queue. Each flag change reaches reachabilityChanged, which runs the matching block and posts the
 * change notification on the main queue. stopNotifier, also run by the destructor, undoes this.
 */
#include "foundation/reachability/reachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>

#include "platform/base/bundle.h"
#include "platform/base/notification_center.h"

namespace {

constexpr const char* kQueueLabel = "org.kvt.foundation.reachability";

bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

}  // namespace

Reachability::Reachability(std::shared_ptr<net::ReachabilityHandle> ref) : ref_(std::move(ref)) {}

Reachability::~Reachability() {
  // Detaches the handle's callback and queue, so no change arrives for an object being torn down.
  stopNotifier();
  std::lock_guard lock(mutex_);
  reachableBlock_ = nullptr;
  unreachableBlock_ = nullptr;
}

std::shared_ptr<Reachability> Reachability::initWithReachabilityRef(
    std::shared_ptr<net::ReachabilityHandle> ref) {
  if (!ref) return nullptr;
  return std::shared_ptr<Reachability>(new Reachability(std::move(ref)));
}

std::shared_ptr<Reachability> Reachability::forIPv4(std::uint32_t hostOrderAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return forIPv4(INADDR_ANY);
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  return forIPv4(0xA9FE0000u);  // 169.254.0.0
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostname(const std::string& hostname) {
  return initWithReachabilityRef(net::ReachabilityHandle::withName(hostname));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address,
                                                                    socklen_t length) {
  return initWithReachabilityRef(net::ReachabilityHandle::withAddress(address, length));
}

rl::QueuePtr Reachability::reachabilitySerialQueue() const {
  std::lock_guard lock(mutex_);
  return serialQueue_;
}

void Reachability::setReachableBlock(ChangeBlock block) {
  std::lock_guard lock(mutex_);
  reachableBlock_ = std::move(block);
}

void Reachability::setUnreachableBlock(ChangeBlock block) {
  std::lock_guard lock(mutex_);
  unreachableBlock_ = std::move(block);
}

bool Reachability::isReachableWithFlags(std::uint32_t flags) const {
  // Checked in order: a missing Reachable bit is false at once, and reachable through a transient
  // connection that is still required is false. A WWAN path counts only while reachableOnWWAN_ is
  // set, so Reachable|IsWWAN after setReachableOnWWAN(false) gives false and the status
  // NotReachable.
  if (!has(flags, net::kReachabilityReachable)) return false;
  if (has(flags, net::kReachabilityConnectionRequired) &&
      has(flags, net::kReachabilityTransientConnection))
    return false;
  if (has(flags, net::kReachabilityIsWWAN) && !reachableOnWWAN_) return false;
  return true;
}

bool Reachability::isReachable() const {
  auto flags = ref_->flags();
  // A flag word that cannot be read (an empty optional) counts as not reachable.
  return flags && isReachableWithFlags(*flags);
}

bool Reachability::isReachableViaWWAN() const {
  auto flags = ref_->flags();
  return flags && has(*flags, net::kReachabilityReachable) && has(*flags, net::kReachabilityIsWWAN);
}

bool Reachability::isReachableViaWiFi() const {
  auto flags = ref_->flags();
  // Unlike isReachable, this test and the WWAN test ignore the connection-required bits and
  // reachableOnWWAN_. Any reachable path without the WWAN bit counts as Wi-Fi.
  return flags && has(*flags, net::kReachabilityReachable) &&
         !has(*flags, net::kReachabilityIsWWAN);
}

bool Reachability::isConnectionRequired() const {
  auto flags = ref_->flags();
  return flags && has(*flags, net::kReachabilityConnectionRequired);
}

bool Reachability::isConnectionOnDemand() const {
  // reachabilityFlags maps an unreadable word to 0, so this test and isInterventionRequired then
  // answer false.
  std::uint32_t flags = reachabilityFlags();
  return has(flags, net::kReachabilityConnectionRequired) &&
         (has(flags, net::kReachabilityConnectionOnTraffic) ||
          has(flags, net::kReachabilityConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
  std::uint32_t flags = reachabilityFlags();
  return has(flags, net::kReachabilityConnectionRequired) &&
         has(flags, net::kReachabilityInterventionRequired);
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  if (!isReachable()) return NotReachable;
  if (isReachableViaWiFi()) return ReachableViaWiFi;
  return ReachableViaWWAN;
}

std::uint32_t Reachability::reachabilityFlags() const { return ref_->flags().value_or(0); }

std::string Reachability::currentReachabilityString() const {
  const char* key = "No Connection";
  switch (currentReachabilityStatus()) {
    case ReachableViaWWAN:
      key = "Cellular";
      break;
    case ReachableViaWiFi:
      key = "WiFi";
      break;
    case NotReachable:
      break;
  }
  return base::Bundle::mainBundle()->localizedStringForKey(key);
}

std::string Reachability::flagsText(std::uint32_t flags) {
  // Each flag gives its letter when set and '-' when clear; Reachable plus IsDirect give "-R
  // ------d".
  auto c = [flags](std::uint32_t bit, char on) { return has(flags, bit) ? on : '-'; };
  std::string text;
  text += c(net::kReachabilityIsWWAN, 'W');
  text += c(net::kReachabilityReachable, 'R');
  text += ' ';
  text += c(net::kReachabilityConnectionRequired, 'c');
  text += c(net::kReachabilityTransientConnection, 't');
  text += c(net::kReachabilityInterventionRequired, 'i');
  text += c(net::kReachabilityConnectionOnTraffic, 'C');
  text += c(net::kReachabilityConnectionOnDemand, 'D');
  text += c(net::kReachabilityIsLocalAddress, 'l');
  text += c(net::kReachabilityIsDirect, 'd');
  return text;
}

std::string Reachability::currentReachabilityFlags() const {
  return flagsText(reachabilityFlags());
}

bool Reachability::startNotifier() {
  rl::QueuePtr queue = rl::DispatchQueue::serial(kQueueLabel);
  {
    std::lock_guard lock(mutex_);
    // While notifying, the object holds a strong reference to itself, so it lives on after the
    // caller drops its pointer. fail and stopNotifier release it.
    reachabilityObject_ = shared_from_this();
    serialQueue_ = queue;
  }
  auto fail = [this] {
    // keep is declared before the lock, so the lock is released before keep dies. If keep held the
    // last reference, the destructor calls stopNotifier, which locks mutex_ again.
    std::shared_ptr<Reachability> keep;
    std::lock_guard lock(mutex_);
    serialQueue_ = nullptr;
    keep = std::move(reachabilityObject_);
    return false;
  };
  if (!queue) return fail();
  std::weak_ptr<Reachability> weak = weak_from_this();
  // The callback holds only a weak pointer, so the handle never keeps the object alive, and a
  // change that arrives after destruction is dropped.
  bool installed = ref_->setCallback([weak](std::uint32_t flags) {
    if (auto self = weak.lock()) self->reachabilityChanged(flags);
  });
  if (!installed) return fail();
  if (!ref_->setDispatchQueue(queue->executor())) {
    ref_->setCallback(nullptr);
    return fail();
  }
  return true;
}

void Reachability::stopNotifier() {
  ref_->setCallback(nullptr);
  ref_->setDispatchQueue(nullptr);
  std::shared_ptr<Reachability> keep;  // may be the last reference: released on return
  std::lock_guard lock(mutex_);
  serialQueue_ = nullptr;
  keep = std::move(reachabilityObject_);
}

void Reachability::reachabilityChanged(std::uint32_t flags) {
  ChangeBlock block;
  {
    std::lock_guard lock(mutex_);
    // The block is copied under the lock and run after the lock is released, so a block may
    // replace the blocks without deadlock.
    block = isReachableWithFlags(flags) ? reachableBlock_ : unreachableBlock_;
  }
  if (block) block(*this);
  // The posted task holds a strong reference, so the object outlives the notification even if
  // every other owner lets it go.
  auto self = shared_from_this();
  rl::mainQueue()->async([self] {
    base::NotificationCenter::defaultCenter()->post(kReachabilityChangedNotification, self);
  });
}
