/*
 * Keeps secrets as generic-password keychain items addressed by service and account. Each
 * operation builds its query with queryForService, calls the default keychain, and passes the
 * status through fail(), which gives the boolean result and fills the caller's error only on
 * failure. Password bytes and text are cleansed once copied or used. One process-wide
 * accessibility setting, under its own mutex, is applied to every item written.
 */
#include "foundation/keychain/keychain_store.h"

#include <mutex>
#include <vector>

#include "platform/base/text.h"

namespace {

// Function-local statics are created on first use, whatever the thread.
std::mutex& accessibilityMutex() {
  static std::mutex m;
  return m;
}

std::optional<sec::Accessibility>& accessibilitySetting() {
  static std::optional<sec::Accessibility> value;
  return value;
}

// True exactly on sec::kSuccess; on any other status, the optional error receives
// errorWithCode(status).
bool fail(sec::Status status, base::Error* error) {
  if (status != sec::kSuccess && error) *error = KeychainStore::errorWithCode(status);
  return status == sec::kSuccess;
}

}  // namespace

base::Error KeychainStore::errorWithCode(sec::Status status) {
  const char* text;
  switch (status) {
    case sec::kUnimplemented:
      text = "Function or operation not implemented";
      break;
    case sec::kParam:
      text = "One or more parameters passed to a function were not valid";
      break;
    case sec::kAllocate:
      text = "Failed to allocate memory";
      break;
    case kMissingArgument:
      text = "Some of the arguments were invalid";
      break;
    case sec::kNotAvailable:
      text = "No keychain is available. You may need to restart your computer";
      break;
    case sec::kAuthFailed:
      text = "The user name or passphrase you entered is not correct";
      break;
    case sec::kDuplicateItem:
      text = "The specified item already exists in the keychain";
      break;
    case sec::kItemNotFound:
      text = "The specified item could not be found in the keychain";
      break;
    case sec::kInteractionNotAllowed:
      text = "User interaction is not allowed";
      break;
    case sec::kDecode:
      text = "Unable to decode the provided data";
      break;
    default:
      text = "Refer to SecBase.h for description";
      break;
  }
  // The error keeps the raw status as its code; statuses not listed share the default text.
  return base::Error::withDescription(kErrorDomain, status, text);
}

// An absent service or account stays unset, so the query matches any value of it.
sec::Query KeychainStore::queryForService(const OptString& service, const OptString& account) {
  sec::Query q;
  q.itemClass = sec::ItemClass::GenericPassword;
  q.service = service;
  q.account = account;
  return q;
}

std::optional<base::Array> KeychainStore::allAccounts(base::Error* error) {
  return accountsForService(std::nullopt, error);
}

std::optional<base::Array> KeychainStore::accountsForService(const OptString& service,
                                                             base::Error* error) {
  sec::Query q = queryForService(service, std::nullopt);
  // Attributes of every match, not their secret data.
  q.returnAttributes = true;
  q.matchAll = true;
  std::vector<sec::Match> matches;
  if (!fail(sec::defaultKeychain()->copyMatching(q, &matches), error)) return std::nullopt;
  base::Array out;
  out.reserve(matches.size());
  for (auto& m : matches) out.emplace_back(std::move(m.attributes));
  return out;
}

KeychainStore::OptString KeychainStore::passwordForService(const OptString& service,
                                                           const OptString& account,
                                                           base::Error* error) {
  auto data = passwordDataForService(service, account, error);
  // Empty stored data is treated as no password.
  if (!data || data->empty()) return std::nullopt;
  std::string text(data->begin(), data->end());
  // The byte copy is wiped once the text holds the password; unreadable text is wiped too before
  // returning nothing.
  sec::cleanse(*data);
  if (!base::isValidUTF8(text)) {
    sec::cleanse(text);
    return std::nullopt;  // no text to give
  }
  return text;
}

std::optional<base::Data> KeychainStore::passwordDataForService(const OptString& service,
                                                                const OptString& account,
                                                                base::Error* error) {
  // Status -1001 without touching the keychain.
  if (!service || !account) {
    fail(kMissingArgument, error);
    return std::nullopt;
  }
  sec::Query q = queryForService(service, account);
  q.returnData = true;
  std::vector<sec::Match> matches;
  if (!fail(sec::defaultKeychain()->copyMatching(q, &matches), error)) return std::nullopt;
  // The secret bytes of the first match are moved out.
  return std::move(matches.front().data);
}

bool KeychainStore::deletePasswordForService(const OptString& service, const OptString& account,
                                             base::Error* error) {
  if (!service || !account) return fail(kMissingArgument, error);
  return fail(sec::defaultKeychain()->remove(queryForService(service, account)), error);
}

bool KeychainStore::setPassword(const OptString& password, const OptString& service,
                                const OptString& account, base::Error* error) {
  std::optional<base::Data> data;
  // An absent password stays absent and is refused with -1001 by setPasswordData; the byte copy is
  // wiped whatever the result.
  if (password) data.emplace(password->begin(), password->end());
  bool ok = setPasswordData(data, service, account, error);
  if (data) sec::cleanse(*data);
  return ok;
}

bool KeychainStore::setPasswordData(const std::optional<base::Data>& password,
                                    const OptString& service, const OptString& account,
                                    base::Error* error) {
  if (!password || !service || !account) return fail(kMissingArgument, error);
  // Delete and add in one step, so a failed add keeps the old password.
  sec::Query item = queryForService(service, account);
  item.data = *password;
  // When no accessibility was set this is empty, leaving the keychain's default.
  item.accessible = accessibilityType();
  // One replace call finds any existing item by the same pair and swaps in the new item.
  sec::Status status = sec::defaultKeychain()->replace(queryForService(service, account), item);
  // The query's own copy of the secret is wiped before returning.
  sec::cleanse(*item.data);
  return fail(status, error);
}

std::optional<sec::Accessibility> KeychainStore::accessibilityType() {
  // Locked because the setting may be read and written from any thread.
  std::lock_guard lock(accessibilityMutex());
  return accessibilitySetting();
}

void KeychainStore::setAccessibilityType(sec::Accessibility type) {
  std::lock_guard lock(accessibilityMutex());
  accessibilitySetting() = type;
}
