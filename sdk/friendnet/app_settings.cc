/*
 * Fetches this application's attribution and implicit-logging settings from the graph once and
 * keeps the outcome for the rest of the process. The first answer is kept in a static holder,
 * whether it is settings or an error. After that, every call is answered from the holder without a
 * new request. A call made before any answer has arrived sends its own request, and each
 * completion overwrites the holder before it calls its own callback.
 */
#include "sdk/friendnet/app_settings.h"

#include <optional>

#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/utility.h"

namespace {

// Holds at most one outcome in practice. When both fields are set, the error wins.
struct Held {
  std::shared_ptr<const FNFetchedAppSettings> settings;
  std::optional<base::Error> error;
};

Held& held() {
  static Held h;
  return h;
}

}  // namespace

void FNUtility::callTheFetchAppSettingsCallback(const FNFetchAppSettingsCallback& callback) {
  // An empty callback is ignored. When neither field is set, the callback is not called at all.
  if (!callback) return;
  auto& h = held();
  if (h.error) {
    // The callback gets a pointer to a local copy, which lives until the callback returns.
    const base::Error error = *h.error;
    callback(nullptr, &error);
  } else if (h.settings) {
    callback(h.settings, nullptr);
  }
}

void FNUtility::fetchAppSettings(const std::string& appID, FNFetchAppSettingsCallback callback) {
  if (held().settings || held().error) {
    callTheFetchAppSettingsCallback(callback);
    return;
  }
  auto request = std::make_shared<FNRequest>(
      nullptr, appID + "?fields=supports_attribution,supports_implicit_sdk_logging");
  request->startWithCompletionHandler([callback](const std::shared_ptr<FNRequestConnection>&,
                                                 const FNGraphValue& result,
                                                 const base::Error* error) {
    auto& h = held();
    if (error) {
      h.error = *error;
    } else {
      auto settings = std::make_shared<FNFetchedAppSettings>();
      // A result that is not a graph object leaves both flags at their false defaults.
      if (auto object = result.graphObject()) {
        settings->supportsAttribution =
            object->objectForKey("supports_attribution").value().boolValue();
        settings->supportsImplicitSdkLogging =
            object->objectForKey("supports_implicit_sdk_logging").value().boolValue();
      }
      h.settings = settings;
    }
    callTheFetchAppSettingsCallback(callback);
  });
}

// Empties the holder, so the next fetch sends a request again.
void FNUtility::resetAppSettingsForTesting() { held() = Held{}; }
