#include "platform/base/user_defaults.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
#include "platform/base/write_failure.h"

namespace base {

namespace {

std::mutex gStandardMutex;
// Never destroyed, so nothing torn down at exit can reach a dead instance;
// unsaved changes are written by an exit handler instead.
std::shared_ptr<UserDefaults>& standardSlot() {
  static auto* slot = new std::shared_ptr<UserDefaults>();
  return *slot;
}

// Registered on first use, so it runs before anything set up earlier is torn
// down.
void synchronizeAtExit() {
  std::shared_ptr<UserDefaults> standard;
  {
    std::lock_guard lock(gStandardMutex);
    standard = standardSlot();
  }
  if (standard) standard->synchronize();
}

std::string standardPath() {
  std::string id = Bundle::mainBundle()->bundleIdentifier();
  // The identifier names a file; keep it to one plain path component.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") id = "app";
  return (std::filesystem::path(Sandbox::preferencesDirectory()) / (id + ".plist")).string();
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(synchronizeAtExit); });
  std::lock_guard lock(gStandardMutex);
  auto& standard = standardSlot();
  if (!standard) standard = std::make_shared<UserDefaults>(standardPath());
  return standard;
}

void UserDefaults::resetStandardUserDefaults() {
  std::shared_ptr<UserDefaults> old;
  {
    std::lock_guard lock(gStandardMutex);
    old.swap(standardSlot());
  }
  if (old) old->synchronize();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  if (!FileManager::fileExistsAtPath(path_)) return;
  Error error;
  Value v = PropertyListSerialization::propertyListWithContentsOfFile(path_, &error);
  if (v.isDictionary()) {
    values_ = v.dictionary();
    return;
  }
  // Keep the unreadable file for inspection rather than overwrite it later.
  std::string aside = path_ + ".unreadable";
  FileManager::removeItemAtPath(aside);
  FileManager::moveItemAtPath(path_, aside);
  std::fprintf(stderr, "UserDefaults: %s is unreadable (%s); moved aside\n", path_.c_str(),
               error.localizedDescription().c_str());
}

UserDefaults::~UserDefaults() {
  std::lock_guard lock(mutex_);
  if (dirty_) writeLocked(nullptr);
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (const Value* v = values_.find(key)) return *v;
  return registered_[key];
}

bool UserDefaults::setObject(std::string_view key, const Value& value, Error* error) {
  if (value.isNil()) {
    removeObjectForKey(key);
    return true;
  }
  // Checked as it will be written, key included: one value the file cannot
  // carry would make the file unwritable, or unreadable with every other key.
  Error invalid;
  if (!PropertyListSerialization::isValidPropertyList(Value(Dictionary{{std::string(key), value}}),
                                                      &invalid)) {
    std::fprintf(stderr, "UserDefaults: refusing the value for key \"%.*s\": %s\n",
                 static_cast<int>(key.size()), key.data(), invalid.localizedDescription().c_str());
    if (error) *error = invalid;
    return false;
  }
  std::lock_guard lock(mutex_);
  values_.set(key, value);
  dirty_ = true;
  return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (values_.remove(key)) dirty_ = true;
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isString() || v.isInteger() || v.isReal() || v.isBool() ? v.stringValue() : "";
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.doubleValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.boolValue() : false;
}

Array UserDefaults::arrayForKey(std::string_view key) const { return objectForKey(key).array(); }

Dictionary UserDefaults::dictionaryForKey(std::string_view key) const {
  return objectForKey(key).dictionary();
}

Data UserDefaults::dataForKey(std::string_view key) const { return objectForKey(key).data(); }

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(
    std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isArray()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v.array()) {
    if (!e.isString()) return std::nullopt;
    out.push_back(e.string());
  }
  return out;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [k, v] : defaults) registered_.set(k, v);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  Dictionary out = registered_;
  for (const auto& [k, v] : values_) out.set(k, v);
  return out;
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  return writeLocked(error);
}

bool UserDefaults::writeLocked(Error* callerError) {
  // The reason is reported even when the caller does not ask for it.
  Error local;
  Error* error = callerError ? callerError : &local;
  auto xml = PropertyListSerialization::dataWithPropertyList(Value(values_), error);
  if (!xml) return false;
  std::string dir = std::filesystem::path(path_).parent_path().string();
  if ((!dir.empty() && !FileManager::createDirectoryAtPath(dir, true, error)) ||
      !FileManager::writeData(path_, *xml, true, error)) {
    std::fprintf(stderr, "UserDefaults: cannot write %s: %s\n", path_.c_str(),
                 error->localizedDescription().c_str());
    // Settings that cannot be kept for want of room or write access are
    // the process's to hear of, not only this caller's.
    noteWriteFailure("the settings", path_, *error);
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace base
