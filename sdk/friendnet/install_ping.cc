// The install ping: tells the social network once per application id that
// the application was installed, with the device's identifiers.

#include <exception>

#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// Every error of the ping shares the SDK's error domain and the publish-install code; only the
// description differs.
base::Error pingError(const std::string& description) {
  return base::Error::withDescription(FNErrorKeys::domain(), kFNErrorPublishInstallResponse,
                                      description);
}

std::string reasonOf(const std::exception& e) {
  // A base::Exception supplies its own reason; any other std::exception falls back to what().
  if (auto* ex = dynamic_cast<const base::Exception*>(&e)) return ex->reason();
  return e.what();
}

}  // namespace

// The key is built per app id, so each id keeps its own record; e.g. id "123" gives
// prefixed(":lastAttributionPing") followed by "123".
std::string FNSettings::lastAttributionPingKey(const std::string& appID) {
  return prefixed(":lastAttributionPing") + appID;
}

std::string FNSettings::lastInstallResponseKey(const std::string& appID) {
  return prefixed(":lastInstallResponse") + appID;
}

void FNSettings::publishInstall(std::optional<std::string> appID, PublishInstallHandler handler) {
  // Used only on the synchronous paths before fetchAppSettings; with no handler every such failure
  // passes silently.
  auto fail = [&handler](const base::Error& error) {
    if (handler) handler(base::Value(), &error);
  };
  std::string id;
  std::string pingKey;
  std::string responseKey;
  std::optional<std::string> attribution;
  std::optional<std::string> advertiser;
  try {
    // With no id supplied, the session's default id is tried, and only if that is missing too does
    // the call fail.
    if (!appID) appID = FNSession::defaultAppID();
    if (!appID) {
      fail(pingError(
          "A valid App ID was not supplied or detected.  Please call with a valid App ID or "
          "configure the app correctly to include Friendnet App ID."));
      return;
    }
    id = *appID;
    // Automatic publishing is switched off before any early return, and stays off unless the post
    // below fails and switches it back on.
    setShouldAutoPublishInstall(false);
    pingKey = lastAttributionPingKey(id);
    responseKey = lastInstallResponseKey(id);
    auto defaults = base::UserDefaults::standardUserDefaults();
    // Only the stored ping time decides whether a ping was already sent; the stored response,
    // possibly nil, is what the handler then receives.
    const base::Value lastPing = defaults->objectForKey(pingKey);
    const base::Value lastResponse = defaults->objectForKey(responseKey);
    attribution = FNUtility::attributionID();
    advertiser = FNUtility::advertiserID();
    // Already pinged: the handler gets the cached response with no error, and no request is made.
    if (!lastPing.isNil()) {
      if (handler) handler(lastResponse, nullptr);
      return;
    }
    // One of the two ids is enough; each one present becomes its own field of the post.
    if (!attribution && !advertiser) {
      fail(pingError(
          "A valid attribution ID or advertiser ID was not found.  Publishing install when "
          "neither of them is present is a no-op."));
      return;
    }
  } catch (const std::exception& e) {
    const std::string text = "Failure before/during install ping: " + reasonOf(e);
    FNLogger::consoleLog(text);
    fail(pingError(text));
    return;
  }

  // The callback copies everything it uses, handler included, because it may run after
  // publishInstall has returned.
  FNUtility::fetchAppSettings(id, [id, pingKey, responseKey, attribution, advertiser, handler](
                                      const std::shared_ptr<const FNFetchedAppSettings>& settings,
                                      const base::Error* error) {
    // A settings error or missing settings records nothing and does not call the handler, so a
    // later call starts over.
    if (error || !settings) return;
    try {
      auto defaults = base::UserDefaults::standardUserDefaults();
      // Only apps whose settings allow attribution get the post; otherwise the ping is still
      // recorded as done, so later calls return early.
      if (settings->supportsAttribution) {
        auto object = FNGraphObject::graphObject();
        object->setObject(base::Value("MOBILE_APP_INSTALL"), "event");
        if (attribution) object->setObject(base::Value(*attribution), "attribution");
        if (advertiser) object->setObject(base::Value(*advertiser), "advertiser_id");
        // The post uses no session and goes to the id's activities path; e.g. id "123" gives
        // "123/activities".
        auto request = FNRequest::initForPostWithSession(nullptr, id + "/activities", object);
        request->startWithCompletionHandler(
            [pingKey, responseKey, handler](const std::shared_ptr<FNRequestConnection>&,
                                            const FNGraphValue& result, const base::Error* e) {
              if (!e) {
                try {
                  auto d = base::UserDefaults::standardUserDefaults();
                  // The time of a successful ping is stored under the per-id key captured earlier,
                  // which is what makes later calls skip the request.
                  d->setObject(pingKey, base::Value(rl::now()));
                  const base::Value plain = result.toValue();
                  // A nil result removes any earlier cached response instead of storing nil.
                  if (plain.isNil()) {
                    d->removeObjectForKey(responseKey);
                  } else {
                    d->setObject(responseKey, plain);
                  }
                  d->synchronize();
                } catch (const std::exception& ex) {
                  FNLogger::consoleLog("Failure after install publish: " + reasonOf(ex));
                }
              } else {
                // A failed post stores nothing and switches automatic publishing back on, so
                // another attempt can follow.
                rearmAutoPublishInstall();
              }
              // The handler hears both outcomes, with the converted result and the request's
              // error, even when storing to defaults threw.
              if (handler) handler(result.toValue(), e);
            });
      } else {
        // Marks the ping done and drops any cached response, so every later call answers nil with
        // no error through the early return.
        defaults->setObject(pingKey, base::Value(rl::now()));
        defaults->removeObjectForKey(responseKey);
        defaults->synchronize();
        if (handler) {
          base::Error off = pingError(
              "The application has not enabled install insights.  To turn this on, go to " +
              webSiteHost() + " and enable install insights for the app.");
          handler(base::Value(), &off);
        }
      }
    } catch (const std::exception& e) {
      // An exception while building or starting the request is logged and passed on to the handler
      // as a ping error.
      const std::string text = "Failure during install publish: " + reasonOf(e);
      FNLogger::consoleLog(text);
      if (handler) {
        base::Error failure = pingError(text);
        handler(base::Value(), &failure);
      }
    }
  });
}
