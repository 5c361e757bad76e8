#pragma once

#include <cstdint>

namespace sec {

// Result codes of keychain and crypto calls, with the platform's values.
using Status = std::int32_t;

inline constexpr Status kSuccess = 0;
inline constexpr Status kUnimplemented = -4;
inline constexpr Status kParam = -50;
inline constexpr Status kAllocate = -108;
inline constexpr Status kNotAvailable = -25291;  // the keychain file cannot be used
inline constexpr Status kAuthFailed = -25293;    // wrong password (PKCS#12)
inline constexpr Status kDuplicateItem = -25299;
inline constexpr Status kItemNotFound = -25300;
inline constexpr Status kInteractionNotAllowed = -25308;
inline constexpr Status kDecode = -26275;  // undecodable data, or a corrupt keychain file

}  // namespace sec
