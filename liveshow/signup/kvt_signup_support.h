#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/model/kvt_config.h"

// Small pieces the sign-up and the vote poster share.

// The keychain service and accounts of the stored sign-up.
namespace signup_keychain {
inline constexpr const char* kService = "KVT";
inline constexpr const char* kEmailAccount = "KVTEmail";
inline constexpr const char* kTokenAccount = "KVTToken";
}  // namespace signup_keychain

// The stored configuration's first row, read afresh; null when none.
std::shared_ptr<KVTConfig> KVTStoredConfig();
// The localized text of a key (the key itself when the bundle lacks it).
std::string KVTLocalized(const char* key);
// Sends an analytics event "uiAction" / "state" / label / 0.
void KVTSendStateEvent(const char* label);
