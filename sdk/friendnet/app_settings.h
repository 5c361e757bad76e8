#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/error.h"

// What the social network allows this application id: attribution of
// installs and events, and events the SDK logs by itself.
class FNFetchedAppSettings {
 public:
  bool supportsAttribution = false;
  bool supportsImplicitSdkLogging = false;
};

// (settings or null, error or null)
using FNFetchAppSettingsCallback = std::function<void(
    const std::shared_ptr<const FNFetchedAppSettings>& settings, const base::Error* error)>;
