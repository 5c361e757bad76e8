#include "platform/services/remote_notifications.h"

#include <filesystem>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/own_file.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/base/write_failure.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/security/crypto.h"
#include "platform/services/device_effects.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"

namespace services {

namespace {

std::mutex& tokenMutex() {
  static std::mutex m;
  return m;
}

// More than a stored token (64 hex digits and a new line) ever holds.
constexpr std::size_t kStoredTokenLimit = 4096;

// Token of a device without a directory: kept for the process.
base::Data& memoryToken() {
  static base::Data token;
  return token;
}

std::optional<base::Data> fromHex(const std::string& hex) {
  if (hex.empty() || hex.size() % 2) return std::nullopt;
  base::Data out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string toHex(const base::Data& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : data) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string alertOf(const base::Dictionary& payload) {
  const base::Value& alert = payload["aps"]["alert"];
  if (alert.isString()) return alert.string();
  return alert["body"].string();
}

void applyBadge(ui::Application& app, const base::Dictionary& payload) {
  const base::Value& badge = payload["aps"]["badge"];
  if (badge.isNumber()) app.setApplicationIconBadgeNumber(badge.integerValue());
}

void issue(ui::Application& app, unsigned types) {
  (void)types;
  std::weak_ptr<ui::Application> weak = ui::Application::sharedApplication();
  if (&app != weak.lock().get()) return;
  rl::mainQueue()->async([weak] {
    auto app = weak.lock();
    if (!app) return;
    std::string error = serviceSettings()->pushRegistrationError;
    if (!error.empty()) {
      logEffect(kLogPushToken, "failed " + error);
      app->deliverRegistrationError(error);
      return;
    }
    logEffect(kLogPushToken, "issued");
    app->deliverDeviceToken(RemoteNotifications::deviceToken());
  });
}

}  // namespace

void RemoteNotifications::install() { ui::Application::setRemoteNotificationRegistrar(issue); }

void RemoteNotifications::uninstall() { ui::Application::setRemoteNotificationRegistrar(nullptr); }

base::Data RemoteNotifications::deviceToken() {
  if (auto fixed = fromHex(serviceSettings()->pushDeviceToken)) return *fixed;
  std::lock_guard lock(tokenMutex());
  std::string dir = base::device()->deviceDirectory;
  if (dir.empty()) {
    if (memoryToken().empty()) memoryToken() = sec::randomBytes(32);
    return memoryToken();
  }
  std::filesystem::path file = std::filesystem::path(dir) / "push-token";
  // Read as the device's own files are: a link is not followed and a pipe
  // not waited on. Anything but a file in its place is named, as a token
  // that cannot be kept is; a missing one is made.
  int systemError = 0;
  auto stored = base::readRegularFile(file.string(), kStoredTokenLimit, &systemError);
  if (!stored && systemError == 0) {
    base::noteWriteFailure("the push token", file.string(), stored.error());
    return sec::randomBytes(32);
  }
  std::string text = stored.valueOr("");
  if (auto token = fromHex(text.substr(0, text.find('\n'))); token && token->size() == 32)
    return *token;
  base::Data token = sec::randomBytes(32);
  // The device's own identifier: the user's alone, as every file made here.
  // One that cannot be kept would change at the next launch: the process
  // hears of it as of any other file it could not write.
  base::Error error;
  if (!base::FileManager::createDirectoryAtPath(dir, true, &error) ||
      !base::FileManager::writeData(file.string(), toHex(token) + "\n", true, &error))
    base::noteWriteFailure("the push token", file.string(), error);
  return token;
}

bool RemoteNotifications::deliver(const base::Dictionary& payload, bool userOpensIt) {
  KVT_CHECK_MAIN_THREAD("services::RemoteNotifications::deliver");
  auto app = ui::Application::sharedApplication();
  std::string alert = alertOf(payload);
  switch (app->applicationState()) {
    case ui::ApplicationState::Active:
      logEffect(kLogNotification, "delivered state=active alert=" + alert);
      app->receiveRemoteNotification(payload);
      return true;
    case ui::ApplicationState::Inactive:
      applyBadge(*app, payload);
      logEffect(kLogNotification, "shown alert=" + alert);
      if (!userOpensIt) return false;
      logEffect(kLogNotification, "delivered state=inactive alert=" + alert);
      app->receiveRemoteNotification(payload);
      app->becomeActive();
      return true;
    case ui::ApplicationState::Background:
      break;
  }
  applyBadge(*app, payload);
  logEffect(kLogNotification, "shown alert=" + alert);
  if (!userOpensIt) return false;
  // The user opens it: the application comes forward and gets the
  // notification between entering the foreground and becoming active.
  bool delivered = false;
  base::Observation watch;
  watch = app->addObserver(
      "applicationState", base::kObservingOptionNew,
      [&delivered, &payload, &alert, app = app.get()](const std::string&,
                                                      const base::Dictionary& change) {
        if (delivered || change[base::kChangeNewKey].integerValue() !=
                             static_cast<std::int64_t>(ui::ApplicationState::Inactive))
          return;
        delivered = true;
        logEffect(kLogNotification, "delivered state=inactive alert=" + alert);
        app->receiveRemoteNotification(payload);
      });
  app->enterForeground();
  app->removeObserver(watch);
  return delivered;
}

bool RemoteNotifications::launchWithNotification(const base::Dictionary& payload) {
  KVT_CHECK_MAIN_THREAD("services::RemoteNotifications::launchWithNotification");
  auto app = ui::Application::sharedApplication();
  applyBadge(*app, payload);
  logEffect(kLogNotification, "launch alert=" + alertOf(payload));
  base::Dictionary options{{ui::kLaunchOptionsRemoteNotificationKey, base::Value(payload)}};
  return app->launch(options);
}

}  // namespace services
