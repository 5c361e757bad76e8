#pragma once

// The keychain service and accounts of the stored sign-up, which the sign-up
// and the vote poster share.
namespace signup_keychain {
inline constexpr const char* kService = "KVT";
inline constexpr const char* kEmailAccount = "KVTEmail";
inline constexpr const char* kTokenAccount = "KVTToken";
}  // namespace signup_keychain
