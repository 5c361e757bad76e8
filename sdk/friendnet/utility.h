#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "sdk/friendnet/app_settings.h"

namespace base {
class Bundle;
}
namespace ui {
class View;
class TableView;
}  // namespace ui
class FNGraphObject;

// Whether the platform lets the advertising identifier be used.
enum class FNAdvertisingTrackingStatus { Allowed = 0, Disallowed = 1, Unspecified = 2 };

// Small shared operations of the Friendnet SDK. Main thread, except the
// bundle lookup, which is safe from any thread.
class FNUtility {
 public:
  // "a=1&b" -> {a: "1", b: ""}; keys and values decoded, later keys win,
  // pieces whose escapes are not UTF-8 are skipped.
  static base::Dictionary dictionaryByParsingURLQueryPart(std::string_view query);
  // '+' becomes a blank, then percent escapes are read as UTF-8; nullopt for
  // a broken escape or bytes that are not UTF-8.
  static std::optional<std::string> stringByURLDecodingString(std::string_view text);
  // Escapes every byte but letters, digits, '-', '_', '.' and '~'.
  static std::string stringByURLEncodingString(std::string_view text);
  // A dictionary's "id" when it is a string, else the value's text.
  static std::string stringFNIDFromObject(const base::Value& object);
  static std::string stringFNIDFromObject(const FNGraphObject& object);
  // "fn" + app id + suffix + "://authorize".
  static std::string stringAppBaseUrlFromAppId(const std::optional<std::string>& appID,
                                               const std::optional<std::string>& urlSchemeSuffix);
  // Now plus the leading integer of the text in seconds; nullopt for no
  // text or 0.
  static std::optional<base::Date> expirationDateFromExpirationTimeString(
      const std::optional<std::string>& expirationTime);

  // Wall clock in milliseconds, for differences only.
  static unsigned long currentTimeInMilliseconds();
  static double randomTimeInterval(double minValue, double maxValue);

  static bool isPublishPermission(std::string_view permission);
  static bool areAllPermissionsReadPermissions(const std::vector<std::string>& permissions);
  // The permissions with "email" added when missing.
  static std::vector<std::string> addBasicInfoPermission(
      const std::vector<std::string>& permissions);

  // "FriendnetSDKResources.bundle" of the main bundle; null without one.
  static std::shared_ptr<base::Bundle> friendnetSDKBundle();
  static std::string localizedStringForKey(std::string_view key, std::string_view defaultValue);
  static std::string localizedStringForKey(std::string_view key, std::string_view defaultValue,
                                           const std::shared_ptr<base::Bundle>& bundle);

  // The text on the named pasteboard "fn_app_attribution" (never created
  // here), the device's advertising identifier, and whether tracking is
  // allowed (unspecified without the identifier service).
  static std::optional<std::string> attributionID();
  static std::optional<std::string> advertiserID();
  static FNAdvertisingTrackingStatus advertisingTrackingStatus();

  // JSON of any value (scalars allowed); failures are logged and give nullopt.
  static std::optional<std::string> simpleJSONEncode(const base::Value& object);
  static std::optional<base::Value> simpleJSONDecode(std::optional<std::string_view> text);

  // The first graph object with the same ID.
  static std::shared_ptr<FNGraphObject> graphObjectInArray(
      const std::vector<std::shared_ptr<FNGraphObject>>& array,
      const std::shared_ptr<FNGraphObject>& item);
  // Centres the view on the table's middle row (pickers' activity spinner).
  static void centerView(ui::View& view, const ui::TableView& tableView);
  static bool isRetinaDisplay();

  // The application's server-side settings, fetched once per process (a
  // held error is final for the process). Answers at once when settings or
  // an error are held; otherwise sends a Graph GET and answers when it
  // completes.
  static void fetchAppSettings(const std::string& appID, FNFetchAppSettingsCallback callback);
  // Calls back with the held error, else the held settings, else not at all.
  static void callTheFetchAppSettingsCallback(const FNFetchAppSettingsCallback& callback);
  static void resetAppSettingsForTesting();
  // Forgets the resolved bundle (tests change the main bundle).
  static void resetForTesting();
};
