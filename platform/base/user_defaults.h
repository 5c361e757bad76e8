#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// Typed settings that persist: property-list values by key, with registered
// defaults underneath. Kept in memory and written as an XML property list by
// synchronize() (and when the object goes), always atomically, so a crash
// while writing leaves the previous file. Safe from any thread.
class UserDefaults {
 public:
  // The application's defaults: Library/Preferences/<bundle id>.plist in the
  // sandbox. Made on first use.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Writes pending changes and forgets the standard defaults; the next call
  // to standardUserDefaults() reads the file again (tests use it between cases).
  static void resetStandardUserDefaults();

  // Defaults kept in the file at `path`, read now when it exists.
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }

  // The stored value, else the registered one, else absent.
  Value objectForKey(std::string_view key) const;
  // Stores a property-list value; an absent or null value removes the key.
  // Refuses (false, nothing changed, `error` saying why) a key or value the
  // property-list file cannot carry, so that the file always reads back.
  bool setObject(std::string_view key, const Value& value, Error* error = nullptr);
  void removeObjectForKey(std::string_view key);

  // Typed reads with the platform's conversions: numbers from numbers or
  // numeric text; 0, NO or empty when missing or of another type.
  std::string stringForKey(std::string_view key) const;  // strings, or numbers as text
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  Array arrayForKey(std::string_view key) const;
  Dictionary dictionaryForKey(std::string_view key) const;
  Data dataForKey(std::string_view key) const;
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

  void setInteger(std::string_view key, std::int64_t v) { setObject(key, Value(v)); }
  void setDouble(std::string_view key, double v) { setObject(key, Value(v)); }
  void setBool(std::string_view key, bool v) { setObject(key, Value(v)); }

  // Defaults that apply while a key has no stored value; never written.
  void registerDefaults(const Dictionary& defaults);
  // Registered and stored values merged, stored ones winning.
  Dictionary dictionaryRepresentation() const;

  // Writes pending changes to disk. False with `error` when that failed; the
  // changes stay pending and the previous file stays whole. A want of room or
  // of write access is noted as "the settings" too (base::noteWriteFailure).
  bool synchronize(Error* error = nullptr);

 private:
  bool writeLocked(Error* error);

  std::string path_;
  mutable std::mutex mutex_;
  Dictionary values_;
  Dictionary registered_;
  bool dirty_ = false;
};

}  // namespace base
