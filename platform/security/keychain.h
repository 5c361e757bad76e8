#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/security/crypto.h"
#include "platform/security/status.h"

namespace sec {

enum class ItemClass { GenericPassword, Key, Certificate, Identity };

// When an item may be read. Stored and reported; this device has no lock
// screen, so it gates nothing.
enum class Accessibility {
  Default,
  WhenUnlocked,
  AfterFirstUnlock,
  Always,
  WhenPasscodeSetThisDeviceOnly,
  WhenUnlockedThisDeviceOnly,
  AfterFirstUnlockThisDeviceOnly,
  AlwaysThisDeviceOnly,
};

// Keys of the attribute dictionaries that copyMatching() returns.
inline constexpr const char* kAttrClass = "class";  // "genp", "keys", "cert", "idnt"
inline constexpr const char* kAttrService = "service";
inline constexpr const char* kAttrAccount = "account";
inline constexpr const char* kAttrLabel = "label";
inline constexpr const char* kAttrAccessGroup = "accessGroup";
inline constexpr const char* kAttrAccessible = "accessible";  // name of the Accessibility
inline constexpr const char* kAttrKeyClass = "keyClass";      // "public" or "private"
inline constexpr const char* kAttrKeyType = "keyType";        // "RSA"
inline constexpr const char* kAttrKeySizeInBits = "keySizeInBits";
inline constexpr const char* kAttrApplicationTag = "applicationTag";      // data
inline constexpr const char* kAttrApplicationLabel = "applicationLabel";  // data: key hash
inline constexpr const char* kAttrSubject = "subject";                    // data: DER name
inline constexpr const char* kAttrSubjectSummary = "subjectSummary";
inline constexpr const char* kAttrIssuer = "issuer";
inline constexpr const char* kAttrSerialNumber = "serialNumber";

std::string accessibilityName(Accessibility a);

// One request to the keychain: which items (the set fields must all be
// equal), what to store (for add), and what to return.
struct Query {
  ItemClass itemClass = ItemClass::GenericPassword;

  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> label;
  std::optional<std::string> accessGroup;
  std::optional<Accessibility> accessible;
  std::optional<base::Data> applicationTag;  // raw bytes, compared in full
  std::optional<KeyClass> keyClass;
  std::optional<base::Data> subject;  // certificate subject, DER
  // Set alone, it also gives the item class (copyMatching and remove).
  std::optional<base::Data> persistentRef;

  // The item's contents for add(): password bytes, PKCS#1 key DER or
  // certificate DER; or a value reference.
  std::optional<base::Data> data;
  std::shared_ptr<const Key> key;
  std::shared_ptr<const Certificate> certificate;
  std::shared_ptr<const Identity> identity;

  bool matchAll = false;  // copyMatching: every match, else the first
  bool returnData = false;
  bool returnAttributes = false;
  bool returnRef = false;
  bool returnPersistentRef = false;
};

// One answer of copyMatching() or add(); the fields asked for are filled.
struct Match {
  ItemClass itemClass = ItemClass::GenericPassword;
  base::Dictionary attributes;
  base::Data data;
  base::Data persistentRef;
  std::shared_ptr<const Key> key;
  std::shared_ptr<const Certificate> certificate;
  std::shared_ptr<const Identity> identity;
};

// Where the items rest between runs. Called only under its keychain's lock.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;
  // Held around every operation, so that keychains sharing the store (in
  // this process or another) never interleave a read and a write.
  virtual Status lock() { return kSuccess; }
  virtual void unlock() {}
  // Whether someone else may have changed the store since this backend last
  // loaded or saved it.
  virtual bool changedSinceLastAccess() { return false; }
  // The stored blob, or an empty one when nothing was stored yet.
  virtual Status load(base::Data* blob) = 0;
  virtual Status save(const base::Data& blob) = 0;
  // Moves a store that cannot be read out of the way, never over anything,
  // so that the next save starts a new one; `file` and `movedTo` name where
  // it was and where it went. When it cannot be moved, `file` still names
  // it and `error` says why. Stores that cannot be moved say kUnimplemented.
  virtual Status setAside(std::string* file, std::string* movedTo, std::string* error);
  // What is wrong with the store that no read shows, or nothing: `file`
  // names the store, `what` says what is wrong in words that follow its
  // name ("cannot be used: its lock file ... is a folder"). With
  // `setAside`, the store must not be used as it is and goes aside;
  // without it, the store is whole but cannot be used until someone mends
  // it.
  struct Problem {
    std::string file;
    std::string what;
    bool setAside = false;
  };
  virtual std::optional<Problem> problem() { return std::nullopt; }
};

// One file in a directory (made 0700), AES-256-GCM sealed with a device key
// kept beside it (0600). A file that fails authentication, or anything but a
// regular file in the place of the file or its key (a folder, a pipe, a
// link), is reported with kDecode and never overwritten or followed. A key
// file that others may read or that belongs to someone else is refused with
// kNotAvailable; an empty one (a crash during the very first write) is
// replaced while there is no data file, and is kDecode beside one. A file
// lock in the directory serialises keychains on the same folder. A save
// that fails for want of room or write access is noted as "the keychain"
// (base::noteWriteFailure), naming the file it could not write.
std::unique_ptr<KeychainBackend> makeFileBackend(std::filesystem::path directory);
// Nothing leaves memory; for tests.
std::unique_ptr<KeychainBackend> makeMemoryBackend();

// The device keychain: generic passwords, RSA keys, certificates and the
// identities they form. Identities are not stored: a certificate and the
// stored private key that matches it make one. Safe from any thread.
class Keychain {
 public:
  explicit Keychain(std::unique_ptr<KeychainBackend> backend);
  ~Keychain();

  static std::shared_ptr<Keychain> inMemory();
  static std::shared_ptr<Keychain> inDirectory(std::filesystem::path directory);

  // Stores a new item; kDuplicateItem when one with the same identity exists.
  // With returnPersistentRef/returnRef set, `result` receives them.
  Status add(const Query& query, Match* result = nullptr);
  // Deletes what `match` matches and adds `item`, as one change: when the add
  // fails, the old items stay.
  Status replace(const Query& match, const Query& item);
  // kItemNotFound when nothing matches.
  Status copyMatching(const Query& query, std::vector<Match>* results);
  // Changes every matching item: service, account, label, access group,
  // accessibility and (for passwords) data, as far as `changes` sets them.
  // An identity's label is its certificate's.
  Status update(const Query& query, const Query& changes);
  // Deletes every matching item; deleting an identity deletes its
  // certificate and private key.
  Status remove(const Query& query);
  // When the stored items cannot be read (a damaged file, a key that does
  // not open it) or trusted (a key others may have read), moves the store
  // aside and starts empty, as a new device does; `file` and `movedTo` say
  // where it was and went, `problem` what was wrong ("is damaged").
  // kSuccess also when nothing needed moving (`file` stays empty). A store
  // that cannot be moved, or that cannot be used but must not be moved (a
  // folder in the place of its lock), fails with `file` naming it,
  // `problem` saying what is wrong and `error` why it was not moved.
  Status setAsideIfDamaged(std::string* file, std::string* movedTo, std::string* error,
                           std::string* problem = nullptr);

  // Generates an RSA key pair; when `permanent`, both halves are stored with
  // their application tags and labels.
  struct KeyPairParameters {
    int bits = 2048;
    unsigned long exponent = 65537;
    bool permanent = true;
    std::optional<base::Data> publicTag, privateTag;
    std::optional<std::string> publicLabel, privateLabel;
  };
  Status generateKeyPair(const KeyPairParameters& params, std::shared_ptr<const Key>* publicKey,
                         std::shared_ptr<const Key>* privateKey);

  struct Record;  // a stored item; opaque outside the keychain

 private:
  Status loadLocked();
  Status commitLocked(std::vector<Record> next);
  Status addLocked(const Query& query, Match* result, std::vector<Record> next);

  std::mutex mutex_;
  std::unique_ptr<KeychainBackend> backend_;
  bool loaded_ = false;
  std::vector<Record> records_;
  std::uint64_t nextId_ = 1;
};

// The keychain in the current device's directory (base::device()); a new one
// when that directory changes. Tests may replace it.
std::shared_ptr<Keychain> defaultKeychain();
// Replaces the default keychain; null returns to the device's file.
void setDefaultKeychain(std::shared_ptr<Keychain> keychain);

}  // namespace sec
