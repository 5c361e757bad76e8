#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Identifiers made from the primary network interface's hardware address.
// Any thread.

// The address as "%02X:%02X:%02X:%02X:%02X:%02X", or nothing. This machine
// has no fixed primary interface name: the primary interface is the
// non-loopback interface with a six-byte, non-zero hardware address and the
// lowest interface index.
std::optional<std::string> macaddress();
// MD5 of the address followed by the main bundle's identifier.
std::optional<std::string> uniqueDeviceIdentifier();
// MD5 of the address.
std::optional<std::string> uniqueGlobalDeviceIdentifier();

// Replaces where the address bytes come from (null restores the interfaces).
using HardwareAddressSource = std::function<std::optional<std::array<std::uint8_t, 6>>()>;
void setHardwareAddressSourceForTesting(HardwareAddressSource source);
