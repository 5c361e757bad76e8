#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/security/keychain.h"
#include "platform/security/status.h"

// Small secrets kept as generic passwords in the device keychain, one item
// per service and account. Class operations only; safe from any thread (the
// keychain serialises access). `error`, when given, receives an error on
// failure and is left alone on success. A missing service, account or
// password is status -1001 and reaches no keychain call.
class KeychainStore {
 public:
  using OptString = std::optional<std::string>;

  KeychainStore() = delete;

  // Attribute dictionaries of every item of the service (all items when the
  // service is absent); nothing on failure, including when there are none.
  static std::optional<base::Array> allAccounts(base::Error* error = nullptr);
  static std::optional<base::Array> accountsForService(const OptString& service,
                                                       base::Error* error = nullptr);

  // The stored bytes as UTF-8 text; nothing when absent, empty or unreadable.
  static OptString passwordForService(const OptString& service, const OptString& account,
                                      base::Error* error = nullptr);
  static std::optional<base::Data> passwordDataForService(const OptString& service,
                                                          const OptString& account,
                                                          base::Error* error = nullptr);

  static bool deletePasswordForService(const OptString& service, const OptString& account,
                                       base::Error* error = nullptr);

  // Replaces any item for the pair (delete, then add).
  static bool setPassword(const OptString& password, const OptString& service,
                          const OptString& account, base::Error* error = nullptr);
  static bool setPasswordData(const std::optional<base::Data>& password, const OptString& service,
                              const OptString& account, base::Error* error = nullptr);

  // Applied to every item added from now on; none leaves the keychain's default.
  static std::optional<sec::Accessibility> accessibilityType();
  static void setAccessibilityType(sec::Accessibility type);

  // The store's error domain and its own status for missing arguments.
  static constexpr const char* kErrorDomain = "KVTKeychainStoreErrorDomain";
  static constexpr sec::Status kMissingArgument = -1001;

  // The error for a status with its fixed description.
  static base::Error errorWithCode(sec::Status status);

 private:
  static sec::Query queryForService(const OptString& service, const OptString& account);
};
