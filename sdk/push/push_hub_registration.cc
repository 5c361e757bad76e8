/*
 * Receives the platform push token, keeps a device ID in user defaults, and sends the device's
 * registration to the push service. Every change that affects the registration (a new token, a
 * home location, categories or trackers) goes through scheduleRegistrationCall, which folds bursts
 * of triggers into one timer. The timer runs doRegistrationCall, which builds the form fields and
 * posts them, and the reply lands in registrationFinished. The token, flags, retry count, last
 * accepted fields and open connection are shared across these steps and guarded by mutex_. A
 * failed post is retried after 15 seconds; a success resets the count and records the fields so an
 * identical later post is skipped.
 */
#include <cstdio>

#include "platform/base/digest.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/base/uuid.h"
#include "platform/runloop/run_loop.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

// ---- Device token ----

void PushHubManager::didRegisterForRemoteNotificationsWithDeviceToken(const base::Data& token) {
  {
    std::lock_guard lock(mutex_);
    // Stored before registerWithPushHub runs below, because doRegistrationCall reads the token
    // through pushToken and posts nothing while it is empty.
    pushToken_ = token;
  }
  phLog(1, "Found push token:" + base::Value(token).description());
  phLog(1, "\n============ Your PushHub Testing Device ID is:\n *******> " + pushHubUUID() +
               " <*******\n============");
  registerWithPushHub();
  withDelegate([](PushHubManagerDelegate& d) { d.readyForRegistration(); });
  // An extra trigger is harmless, because scheduleRegistrationCall reuses a timer that is already
  // pending.
  if (currentCategoriesDirty()) scheduleRegistrationCall();
  storePasteboard();
}

void PushHubManager::didFailToRegisterForRemoteNotificationsWithError(const base::Error& error) {
  phLog(0, "Push token error: " + error.localizedDescription());
}

void PushHubManager::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
  phLog(0, "Push token error: " + error);
}

std::optional<base::Data> PushHubManager::pushToken() const {
  std::lock_guard lock(mutex_);
  return pushToken_;
}

// The text follows the token the manager holds now, so a newer token is
// what the next registration carries.
std::string PushHubManager::deviceTokenString() const {
  std::optional<base::Data> token = pushToken();
  // No token, or an empty one, yields an empty string, and doRegistrationCall then returns without
  // posting.
  if (!token || token->empty()) return {};
  // Each token byte becomes two hex digits, so a 32-byte token gives 64 characters.
  std::string text = base::hexEncode(*token);
  phLog(1, "The push device token is: " + text);
  return text;
}

std::string PushHubManager::buildUUID() { return base::UUID().string(); }

std::string PushHubManager::pushHubUUID() const {
  std::lock_guard lock(mutex_);
  // The first call creates an ID and stores it under kPushHubUUIDKey; every later call returns the
  // stored value.
  auto defaults = base::UserDefaults::standardUserDefaults();
  std::string uuid = defaults->stringForKey(kPushHubUUIDKey);
  if (!uuid.empty()) return uuid;
  uuid = buildUUID();
  defaults->setObject(kPushHubUUIDKey, base::Value(uuid));
  return uuid;
}

std::string PushHubManager::stringtoMD5(const std::string& text) {
  return base::hexEncode(base::md5(text));
}

std::string PushHubManager::urlencodeString(const std::string& text) {
  return PHAsyncURLConnection::formEncode(text);
}

void PushHubManager::setHomeLocation(const std::optional<services::Location>& location) {
  {
    std::lock_guard lock(mutex_);
    homeLocation_ = location;
  }
  // The next post carries lat and lon from the new location; clearing the location drops both
  // fields.
  scheduleRegistrationCall();
}

std::optional<services::Location> PushHubManager::homeLocation() const {
  std::lock_guard lock(mutex_);
  return homeLocation_;
}

// True only after the last registration reply succeeded; a failure or unregisterFromPushHub sets
// it back to false.
bool PushHubManager::readyToReceivePushNotifications() const { return successfulRegistration(); }
bool PushHubManager::successfulRegistration() const {
  std::lock_guard lock(mutex_);
  return successfulRegistration_;
}
bool PushHubManager::isRegistrationUpdateScheduled() const {
  std::lock_guard lock(mutex_);
  return isRegistrationUpdateScheduled_;
}
bool PushHubManager::isRegistrationUploading() const {
  std::lock_guard lock(mutex_);
  return isRegistrationUploading_;
}
int PushHubManager::regRetryCount() const {
  std::lock_guard lock(mutex_);
  return regRetryCount_;
}
base::Dictionary PushHubManager::lastPostDict() const {
  std::lock_guard lock(mutex_);
  return lastPostDict_;
}

// ---- Registration ----

void PushHubManager::registerWithPushHub() {
  // The stored list is read and written back in one step.
  std::lock_guard lock(mutex_);
  // A nonempty stored category list goes through registerCategories; with none, a plain
  // registration is scheduled so the token and trackers still reach the server.
  auto categories = allRegisteredCategories();
  if (categories && !categories->empty())
    registerCategories(*categories);
  else
    scheduleRegistrationCall();
}

void PushHubManager::scheduleRegistrationCall() {
  std::lock_guard lock(mutex_);
  bool timerValid = pushRegTimer_ && pushRegTimer_->isValid();
  // The pending timer is reused only when it is flagged, no upload is running and it is still
  // valid; in every other case it is replaced below.
  if (isRegistrationUpdateScheduled_ && !isRegistrationUploading_ && timerValid) {
    phLog(2, "Using already scheduled call to update category list");
    return;
  }
  // A replaced timer is stopped, so that triggers coalesce into one request.
  stopTimer(pushRegTimer_);
  // The flag already being set here means an upload is running or the timer went invalid, and a
  // fresh 0.5 s timer takes over.
  if (isRegistrationUpdateScheduled_) {
    addTimer(pushRegTimer_, 0.5, &PushHubManager::doRegistrationCall);
    phLog(2, "Registration call processing, new delayed registration call scheduled.");
  } else if (pushRegTimer_) {
    isRegistrationUpdateScheduled_ = true;
    addTimer(pushRegTimer_, 0.5, &PushHubManager::doRegistrationCall);
    phLog(2, "Delayed registration call scheduled.");
  } else {
    // The shorter 0.2 s delay applies only when no timer object is held at this point.
    addTimer(pushRegTimer_, 0.2, &PushHubManager::doRegistrationCall);
    isRegistrationUpdateScheduled_ = true;
    phLog(2, "Immediate registration call scheduled.");
  }
}

void PushHubManager::doRegistrationCall() {
  std::lock_guard lock(mutex_);
  if (!shouldContactPushHubServerForCall("registration", true)) {
    // A count of 4 is past the limit of 3 checked in registrationFinished, so a later failure is
    // not retried until a success resets the count.
    regRetryCount_ = 4;
    return;
  }
  isRegistrationUploading_ = true;
  // The flag drops now, so a trigger that arrives during the upload schedules a new call instead
  // of reusing this one.
  isRegistrationUpdateScheduled_ = false;
  std::string host = pushHubAPIHost();
  std::string key = apiKey_;
  std::string token = deviceTokenString();
  std::string uuid = pushHubUUID();
  if (token.empty()) {
    phLog(1, "Retrying registration call later, device token is not yet set.");
    return;
  }
  // Only one registration request stays open: a newer post cancels the older one.
  if (regConnect_) {
    phLog(1, "Canceling current registration call.");
    regConnect_->cancel();
    regConnect_.reset();
  }
  // dt is the hex token and di the device ID; c, lat, lon and tr are added only when there is
  // something to send.
  base::Dictionary fields{{"dt", token}, {"di", uuid}};
  if (auto c = parameterStringFromStoredCategories()) fields.set("c", *c);
  // Captured now so registrationFinished can tell whether the categories changed while the request
  // was in flight.
  auto categories = allRegisteredCategories();
  if (homeLocation_) {
    phLog(2, "Adding location to registration call: " + homeLocation_->description());
    fields.set("lat", homeLocation_->latitude);
    fields.set("lon", homeLocation_->longitude);
  }
  addStoredTrackersToPostDict(fields);
  std::string url = httpMethod() + "://" + host + "/r/" + key;
  std::string described = base::Value(fields).description();
  // lastPostDict_ is set only on success, so this skips a post identical to the last accepted one,
  // while the fields of a failed post are sent again.
  if (fields == lastPostDict_) {
    phLog(2, "Blocked registration (retried attempt) with API:" + host + " APIKey:" + key +
                 " DeviceToken:" + token + " params:" + described);
    return;
  }
  phLog(2, "Sending registration with URL: \"" + url + "\"");
  phLog(2, "Sending registration to API:" + host + " APIKey:" + key + " DeviceToken:" + token +
               " params:" + described);
  // The callbacks need the connection that requestUsingPOST has not returned yet, so a shared
  // holder is filled after the call; being weak, it does not keep the connection alive.
  auto holder = std::make_shared<std::weak_ptr<PHAsyncURLConnection>>();
  std::weak_ptr<PushHubManager> weak = weak_from_this();
  regConnect_ = PHAsyncURLConnection::requestUsingPOST(
      url, fields,
      [weak, holder, fields, categories](const net::URLResponse& response, const base::Data& body) {
        if (auto self = weak.lock())
          self->registrationFinished(holder->lock(), true, fields, categories, response, body,
                                     std::nullopt);
      },
      [weak, holder, fields, categories, url](const std::optional<net::URLResponse>& response,
                                              const base::Error& error) {
        if (auto self = weak.lock()) {
          phLog(2, "Failed registration URL: " + url);
          self->registrationFinished(holder->lock(), false, fields, categories, response, {},
                                     error);
        }
      });
  *holder = regConnect_;
}

void PushHubManager::registrationFinished(const std::shared_ptr<PHAsyncURLConnection>& connection,
                                          bool success, const base::Dictionary& fields,
                                          const std::optional<std::vector<std::string>>& categories,
                                          const std::optional<net::URLResponse>& response,
                                          const base::Data& body,
                                          const std::optional<base::Error>& error) {
  // A missing response, as when the request failed before any answer, is reported as status 0.
  int status = response ? response->statusCode() : 0;
  bool current;
  {
    std::lock_guard lock(mutex_);
    // False when a newer post has replaced this connection, or when the holder was still empty at
    // callback time.
    current = connection && regConnect_ == connection;
    isRegistrationUploading_ = false;
    successfulRegistration_ = success;
    tokensTransmitted_ = success;
    if (success) {
      regRetryCount_ = 0;
      lastPostDict_ = fields;
    }
  }
  if (success) {
    phLog(2, "Registration success, response was " + std::string(body.begin(), body.end()));
    phLog(2, base::printfString("Response Code : %d", status));
    withDelegate([](PushHubManagerDelegate& d) { d.registrationSucceeded(); });
    std::lock_guard lock(mutex_);
    // Categories are marked clean only if the stored list still equals the one sent; if one was
    // added during the upload, the dirty flag stays for the next registration.
    if (allRegisteredCategories() == categories) {
      markCurrentCategoriesClean();
      phLog(2, "Successfully updated categories on server.");
    }
  } else {
    if (current) {
      phLog(0, "Push registration error: " + error->localizedDescription() + " " +
                   base::Value(error->userInfo()).description());
      phLog(0, base::printfString("Response Code : %d", status));
    }
    // The delegate is told of every failure, replaced connections included, always with code -1.
    withDelegate([&](PushHubManagerDelegate& d) { d.registrationFailedWithError(*error, -1); });
    std::lock_guard lock(mutex_);
    // With counts 0 to 3 before the failure, retries 1 through 4 are scheduled 15 s apart; a fifth
    // consecutive failure, with count 4, schedules none.
    if (regRetryCount_ <= 3) {
      std::weak_ptr<PushHubManager> weak = weak_from_this();
      rl::RunLoop::main().performAfter(
          15.0,
          [weak] {
            if (auto self = weak.lock()) self->scheduleRegistrationCall();
          },
          {rl::kDefaultMode}, this);
      phLog(2, base::printfString("Retrying registration call after delay, attempt %ld.",
                                  long(regRetryCount_ + 1)));
    }
    ++regRetryCount_;
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared only if no newer request has taken its place, so a late reply cannot drop the
    // current connection.
    if (regConnect_ == connection) regConnect_.reset();
  }
  endBackgroundUpload();
}

void PushHubManager::endBackgroundUpload() {
  std::lock_guard lock(mutex_);
  if (bgTask_ == ui::kInvalidBackgroundTask) return;
  ui::Application::sharedApplication()->endBackgroundTask(bgTask_);
  bgTask_ = ui::kInvalidBackgroundTask;
  doneUpload_ = true;
  // Wakes the code waiting on uploadSignal_ for the background upload to finish.
  if (uploadSignal_) uploadSignal_->signal();
  phLog(2, "Background registration complete.");
}

void PushHubManager::unregisterFromPushHub() {
  std::string url;
  {
    std::lock_guard lock(mutex_);
    // The whole URL, query included, is percent-escaped; di and dt name the registration to
    // delete.
    url = base::percentEscaped(httpMethod() + "://" + pushHubAPIHost() + "/d/" + apiKey_ +
                               "?di=" + pushHubUUID() + "&dt=" + deviceTokenString());
    // Cleared before any reply, so readyToReceivePushNotifications turns false at once.
    successfulRegistration_ = false;
  }
  phLog(1, "Issuing unregister call to URL:" + url);
  net::URLRequest request(url, net::CachePolicy::ReloadIgnoringLocalCacheData, 10.0);
  // Sent without callbacks, so the outcome is never observed; the cache policy keeps a cached
  // reply from standing in for the call.
  PHAsyncURLConnection::requestWithURLRequest(std::move(request), nullptr, nullptr);
}
