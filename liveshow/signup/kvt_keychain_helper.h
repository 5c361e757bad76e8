#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/value.h"
#include "platform/security/crypto.h"

// The application tags of the voting key pair: reverse-domain names whose
// trailing NUL belongs to the tag, so the tag bytes are 40 and 41 long.
inline constexpr char kKVTPublicKeyTagText[] = "org.luminasong.kvt.voting.publickey.tag";
inline constexpr char kKVTPrivateKeyTagText[] = "org.luminasong.kvt.voting.privatekey.tag";
static_assert(sizeof(kKVTPublicKeyTagText) == 40 && sizeof(kKVTPrivateKeyTagText) == 41);
inline constexpr std::string_view kKVTPublicKeyTag(kKVTPublicKeyTagText,
                                                   sizeof(kKVTPublicKeyTagText));
inline constexpr std::string_view kKVTPrivateKeyTag(kKVTPrivateKeyTagText,
                                                    sizeof(kKVTPrivateKeyTagText));

// The tag's bytes as the keychain compares them (the NUL included).
base::Data KVTTagData(std::string_view tag);

// Finds the voting identity (certificate and private key) in the device
// keychain by the application tag of its private key. Any thread.
class KVTKeychainHelper {
 public:
  enum class ReturnValue { Ref, PersistentRef };

  // The identity found by that tag, or null.
  std::shared_ptr<const sec::Identity> identityFromKeychain(std::string_view tag) const;
  // The identity's persistent reference, or nothing.
  std::optional<base::Data> persistentIdentityFromKeychain(std::string_view tag) const;

 private:
  struct Found {
    std::shared_ptr<const sec::Identity> identity;
    base::Data persistentRef;
  };
  std::optional<Found> doRetrieveIdentity(std::string_view tag, ReturnValue returnVal) const;
};
