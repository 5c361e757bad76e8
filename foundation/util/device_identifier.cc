/*
 * Gets a hardware address, from the test source when one is set or else from the interface list.
 * It formats the address as colon-separated upper-case hex, and the identifiers are MD5 digests of
 * that text.
 */
#include "foundation/util/device_identifier.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "foundation/util/string_md5_digest.h"
#include "platform/base/bundle.h"

namespace {

using Address = std::array<std::uint8_t, 6>;

std::optional<Address> primaryInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    std::fprintf(stderr, "Error: getifaddrs\n");
    return std::nullopt;
  }
  std::optional<Address> best;
  int bestIndex = INT_MAX;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Only AF_PACKET entries carry link-layer addresses. Loopback, non-six-byte and all-zero
    // addresses are skipped, and the lowest index wins, so index 2 beats index 3.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    Address bytes;
    std::copy(ll->sll_addr, ll->sll_addr + 6, bytes.begin());
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) continue;
    if (ll->sll_ifindex < bestIndex) {
      bestIndex = ll->sll_ifindex;
      best = bytes;
    }
  }
  ::freeifaddrs(list);
  if (!best) std::fprintf(stderr, "Error: no network interface with a hardware address\n");
  return best;
}

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

HardwareAddressSource& source() {
  static auto* s = new HardwareAddressSource();
  return *s;
}

}  // namespace

void setHardwareAddressSourceForTesting(HardwareAddressSource s) {
  std::lock_guard lock(sourceMutex());
  source() = std::move(s);
}

std::optional<std::string> macaddress() {
  HardwareAddressSource s;
  {
    std::lock_guard lock(sourceMutex());
    // The source is copied under the lock and run outside it, so a slow source does not block
    // setHardwareAddressSourceForTesting.
    s = source();
  }
  std::optional<Address> bytes = s ? s() : primaryInterfaceAddress();
  if (!bytes) return std::nullopt;
  // 17 characters plus the terminating NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*bytes)[0], (*bytes)[1],
                (*bytes)[2], (*bytes)[3], (*bytes)[4], (*bytes)[5]);
  return std::string(text);
}

std::optional<std::string> uniqueDeviceIdentifier() {
  auto mac = macaddress();
  if (!mac) return std::nullopt;
  // With no address there is nothing to digest, so no identifier is returned.
  return stringFromMD5(*mac + base::Bundle::mainBundle()->bundleIdentifier());
}

std::optional<std::string> uniqueGlobalDeviceIdentifier() { return stringFromMD5(macaddress()); }
