#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"

class PushHubManager;

// The vendor's reverse-domain prefix of pasteboard names and types.
inline constexpr const char* kPHPasteboardPrefix = "org.kvt.pushhub";
// The URL scheme of the vendor's dashboard application.
inline constexpr const char* kPHDashboardURLScheme = "pushhubdashboard";

// Leaves the library's state on named persistent pasteboards for the
// vendor's dashboard application, when that application is installed, and
// reads it back. Main thread.
class PHPasteboardUtil {
 public:
  PHPasteboardUtil() = delete;

  // Whether the dashboard application is installed.
  static bool shouldStorePasteboardDataWithManager(const PushHubManager& manager);
  static void storePasteboardDataWithPushHubManager(const PushHubManager& manager) {
    storePasteboardDataWithPushHubManager(manager, {});
  }
  // Writes this application's record, with the note when one is given.
  static void storePasteboardDataWithPushHubManager(const PushHubManager& manager,
                                                    const std::string& errorNote);

  // Bundle identifier to record; none when missing or no dictionary.
  static std::optional<base::Dictionary> allPushHubGlobalPasteboards();
  static std::optional<base::Dictionary> pushHubDictionaryForBundleID(const std::string& bundleID);
  static std::optional<base::Dictionary> pushHubDictionaryForPushHubAPIKey(const std::string& key);
  static std::optional<base::Dictionary> pushHubDictionaryForPushHubAPIKeyOrBundleID(
      const std::string& key, const std::string& bundleID);

  static std::string applicationPasteboardName(const std::string& apiKey);
  static std::string globalPasteboardName();
  static std::string applicationType();
  static std::string globalType();
};
