/*
 * Finds the keychain identity whose application tag equals the given bytes, asking either for a
 * live reference or for a persistent one, and keeps only the first match. Both public lookups go
 * through doRetrieveIdentity and turn a missing or empty result into null or nothing.
 */
#include "liveshow/signup/kvt_keychain_helper.h"

#include <vector>

#include "platform/security/keychain.h"

// Copies the view's bytes as they are, so a tag view that includes its NUL passes that NUL to the
// query.
base::Data KVTTagData(std::string_view tag) { return base::Data(tag.begin(), tag.end()); }

std::shared_ptr<const sec::Identity> KVTKeychainHelper::identityFromKeychain(
    std::string_view tag) const {
  auto found = doRetrieveIdentity(tag, ReturnValue::Ref);
  return found ? found->identity : nullptr;
}

std::optional<base::Data> KVTKeychainHelper::persistentIdentityFromKeychain(
    std::string_view tag) const {
  auto found = doRetrieveIdentity(tag, ReturnValue::PersistentRef);
  if (!found || found->persistentRef.empty()) return std::nullopt;
  return found->persistentRef;
}

std::optional<KVTKeychainHelper::Found> KVTKeychainHelper::doRetrieveIdentity(
    std::string_view tag, ReturnValue returnVal) const {
  sec::Query query;
  query.itemClass = sec::ItemClass::Identity;
  query.applicationTag = KVTTagData(tag);
  query.returnRef = returnVal == ReturnValue::Ref;
  query.returnPersistentRef = returnVal == ReturnValue::PersistentRef;
  std::vector<sec::Match> matches;
  if (sec::defaultKeychain()->copyMatching(query, &matches) != sec::kSuccess || matches.empty()) {
    return std::nullopt;
  }
  Found found{matches.front().identity, matches.front().persistentRef};
  if (returnVal == ReturnValue::Ref && !found.identity) return std::nullopt;
  return found;
}
