/*
 * Keeps keychain items as records in memory, loaded from a backend and saved back to it as one
 * CBOR blob, and answers add, replace, copyMatching, update and remove queries over them. Each of
 * those five operations takes the keychain mutex, then the backend lock through StoreLock, then
 * calls loadLocked so records_ reflects the store. Only then does it build a changed copy of the
 * records, which commitLocked saves and, on success, installs. Identities are never stored:
 * identities() pairs each certificate with a stored private key of equal public-key hash.
 * defaultKeychain hands out one shared instance per device directory.
 */
#include "platform/security/keychain.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/device_settings.h"

namespace sec {

namespace {

// The version encode writes; decode refuses any other.
constexpr int kFormatVersion = 1;
// Every persistent reference starts with these four bytes, followed by the class byte and the
// big-endian ids.
constexpr char kRefMagic[] = {'K', 'V', 'R', 'F'};

// Short class names reported under kAttrClass; the final return covers values outside the enum.
const char* className(ItemClass c) {
  switch (c) {
    case ItemClass::GenericPassword:
      return "genp";
    case ItemClass::Key:
      return "keys";
    case ItemClass::Certificate:
      return "cert";
    case ItemClass::Identity:
      return "idnt";
  }
  return "";
}

// Appends id as eight bytes, most significant first: 0x0102 becomes 00 00 00 00 00 00 01 02.
void putId(base::Data& d, std::uint64_t id) {
  for (int i = 7; i >= 0; --i) d.push_back(static_cast<std::uint8_t>(id >> (i * 8)));
}

// Builds a persistent reference from the magic bytes, the class byte and the id, plus a second id
// (the key's) for an identity. A Key with id 5 gives 13 bytes ending 01, 00 00 00 00 00 00 00 05;
// an identity reference is 21 bytes.
base::Data makeRef(ItemClass c, std::uint64_t id, std::uint64_t second = 0) {
  base::Data d(kRefMagic, kRefMagic + sizeof(kRefMagic));
  d.push_back(static_cast<std::uint8_t>(c));
  putId(d, id);
  if (c == ItemClass::Identity) putId(d, second);
  return d;
}

// A persistent reference names its item's class; a query by reference alone
// takes the class from it.
Query withRefClass(const Query& q) {
  // A missing, too short or foreign reference leaves the query's class as the caller set it.
  if (!q.persistentRef || q.persistentRef->size() < sizeof(kRefMagic) + 1 ||
      !std::equal(kRefMagic, kRefMagic + sizeof(kRefMagic), q.persistentRef->begin())) {
    return q;
  }
  std::uint8_t c = (*q.persistentRef)[sizeof(kRefMagic)];
  // A class byte above Identity (3) names no class, so it is ignored rather than cast.
  if (c > static_cast<std::uint8_t>(ItemClass::Identity)) return q;
  Query out = q;
  out.itemClass = static_cast<ItemClass>(c);
  return out;
}

}  // namespace

// Names reported under kAttrAccessible; an out-of-range value reads as "default".
std::string accessibilityName(Accessibility a) {
  switch (a) {
    case Accessibility::Default:
      return "default";
    case Accessibility::WhenUnlocked:
      return "whenUnlocked";
    case Accessibility::AfterFirstUnlock:
      return "afterFirstUnlock";
    case Accessibility::Always:
      return "always";
    case Accessibility::WhenPasscodeSetThisDeviceOnly:
      return "whenPasscodeSetThisDeviceOnly";
    case Accessibility::WhenUnlockedThisDeviceOnly:
      return "whenUnlockedThisDeviceOnly";
    case Accessibility::AfterFirstUnlockThisDeviceOnly:
      return "afterFirstUnlockThisDeviceOnly";
    case Accessibility::AlwaysThisDeviceOnly:
      return "alwaysThisDeviceOnly";
  }
  return "default";
}

// One stored item: a password, a key or a certificate.
struct Keychain::Record {
  // The copy and move operations are declared because the user-declared destructor would otherwise
  // suppress the implicit moves.
  Record() = default;
  Record(const Record&) = default;
  Record(Record&&) = default;
  Record& operator=(const Record&) = default;
  Record& operator=(Record&&) = default;
  // Every destroyed record passes its data to cleanse, including the temporary copies that
  // replace, update and remove make.
  ~Record() { cleanse(data); }

  // Unique within one store: taken from nextId_, and decode rejects any id at or above the stored
  // nextId.
  std::uint64_t id = 0;
  ItemClass itemClass = ItemClass::GenericPassword;
  std::string service, account, label, accessGroup;
  Accessibility accessible = Accessibility::Default;
  base::Data data;  // password bytes, PKCS#1 key or certificate DER
  KeyClass keyClass = KeyClass::Private;
  int keySizeInBits = 0;
  std::optional<base::Data> applicationTag;
  // Equal hashes are what identities() uses to pair a certificate with its private key.
  base::Data keyHash;  // keys: their public key's hash; certificates: the same of theirs
  base::Data subject, issuer, serialNumber;
  std::string subjectSummary;
};

namespace {

using Record = Keychain::Record;

// The backend's lock for the length of one operation.
class StoreLock {
 public:
  // Takes the backend lock on construction and records whether it was granted; callers must check
  // status() before touching the store.
  explicit StoreLock(KeychainBackend& backend) : backend_(backend), status_(backend.lock()) {}
  ~StoreLock() {
    // Only a lock that was actually taken is released.
    if (status_ == kSuccess) backend_.unlock();
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  Status status() const { return status_; }

 private:
  KeychainBackend& backend_;
  Status status_;
};

// An identity as it is seen: a certificate and the private key matching it.
struct IdentityView {
  // Both point into the vector given to identities(); they stay valid only until that vector is
  // changed or replaced.
  const Record* certificate;
  const Record* key;
};

// Pairs each certificate that has a public-key hash with the first private key of equal hash. A
// certificate without such a key forms no identity, and one key may serve several certificates.
// The search is quadratic in the record count.
std::vector<IdentityView> identities(const std::vector<Record>& records) {
  std::vector<IdentityView> out;
  for (const auto& c : records) {
    if (c.itemClass != ItemClass::Certificate || c.keyHash.empty()) continue;
    for (const auto& k : records) {
      if (k.itemClass == ItemClass::Key && k.keyClass == KeyClass::Private &&
          k.keyHash == c.keyHash) {
        out.push_back({&c, &k});
        break;
      }
    }
  }
  return out;
}

// An unset query field matches anything; a set one must equal the record's value.
template <typename T>
bool same(const std::optional<T>& wanted, const T& actual) {
  return !wanted || *wanted == actual;
}

// The class must match exactly, and a persistent reference must equal the one this record would
// get; then the class-specific fields are compared. No record has the Identity class, so that case
// matches nothing.
bool matchesRecord(const Query& q, const Record& r) {
  if (q.itemClass != r.itemClass) return false;
  if (q.persistentRef && *q.persistentRef != makeRef(r.itemClass, r.id)) return false;
  if (!same(q.label, r.label) || !same(q.accessGroup, r.accessGroup) ||
      !same(q.accessible, r.accessible)) {
    return false;
  }
  switch (r.itemClass) {
    case ItemClass::GenericPassword:
      return same(q.service, r.service) && same(q.account, r.account);
    case ItemClass::Key:
      return same(q.keyClass, r.keyClass) &&
             (!q.applicationTag || q.applicationTag == r.applicationTag);
    case ItemClass::Certificate:
      return same(q.subject, r.subject);
    case ItemClass::Identity:
      return false;
  }
  return false;
}

// Label, group and subject come from the certificate and the tag from the key; a reference must
// carry both ids, certificate first.
bool matchesIdentity(const Query& q, const IdentityView& v) {
  if (q.persistentRef &&
      *q.persistentRef != makeRef(ItemClass::Identity, v.certificate->id, v.key->id)) {
    return false;
  }
  return same(q.label, v.certificate->label) && same(q.accessGroup, v.certificate->accessGroup) &&
         same(q.subject, v.certificate->subject) &&
         (!q.applicationTag || q.applicationTag == v.key->applicationTag);
}

// Fields that mean nothing for a class make the query malformed.
bool validFor(const Query& q) {
  // For example, a Key query with service set, or a Certificate query with keyClass set, is
  // rejected, and callers answer kParam.
  bool password = q.itemClass == ItemClass::GenericPassword;
  if (!password && (q.service || q.account)) return false;
  // Identities accept a tag (their key's) and a subject (their certificate's), but not keyClass.
  bool keyish = q.itemClass == ItemClass::Key || q.itemClass == ItemClass::Identity;
  if (!keyish && q.applicationTag) return false;
  if (q.itemClass != ItemClass::Key && q.keyClass) return false;
  bool certish = q.itemClass == ItemClass::Certificate || q.itemClass == ItemClass::Identity;
  if (!certish && q.subject) return false;
  return true;
}

// The uniqueness rule per class: passwords by service, account and group; keys by class, tag and
// hash; certificates by issuer and serial. A record is never a duplicate of itself (equal ids),
// which lets update check each record against the whole list.
bool sameIdentity(const Record& a, const Record& b) {
  if (a.itemClass != b.itemClass || a.id == b.id) return false;
  switch (a.itemClass) {
    case ItemClass::GenericPassword:
      return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup;
    case ItemClass::Key:
      return a.keyClass == b.keyClass && a.applicationTag == b.applicationTag &&
             a.keyHash == b.keyHash;
    case ItemClass::Certificate:
      return a.issuer == b.issuer && a.serialNumber == b.serialNumber;
    case ItemClass::Identity:
      return false;
  }
  return false;
}

bool hasDuplicate(const std::vector<Record>& records, const Record& r) {
  return std::any_of(records.begin(), records.end(),
                     [&](const Record& o) { return sameIdentity(o, r); });
}

// Builds an unsaved key record; the caller assigns the id. A missing label and group become empty,
// and a missing accessibility becomes Default.
Record keyRecord(const Key& key, const Query& q) {
  Record r;
  r.itemClass = ItemClass::Key;
  r.keyClass = key.keyClass();
  r.data = key.pkcs1();
  r.keySizeInBits = key.sizeInBits();
  r.keyHash = key.publicKeyHash();
  r.applicationTag = q.applicationTag;
  r.label = q.label.value_or("");
  r.accessGroup = q.accessGroup.value_or("");
  r.accessible = q.accessible.value_or(Accessibility::Default);
  return r;
}

// Like keyRecord, but an unset label falls back to the subject summary. A certificate whose public
// key cannot be read keeps an empty keyHash and so never forms an identity.
Record certificateRecord(const Certificate& c, const Query& q) {
  Record r;
  r.itemClass = ItemClass::Certificate;
  r.data = c.der();
  r.subject = c.subject();
  r.issuer = c.issuer();
  r.serialNumber = c.serialNumber();
  r.subjectSummary = c.subjectSummary();
  if (auto pub = c.publicKey()) r.keyHash = pub->publicKeyHash();
  r.label = q.label.value_or(r.subjectSummary);
  r.accessGroup = q.accessGroup.value_or("");
  r.accessible = q.accessible.value_or(Accessibility::Default);
  return r;
}

// Sets the common fields, then the class-specific ones; the key type is always reported as RSA.
base::Dictionary attributesOf(const Record& r) {
  base::Dictionary d;
  d.set(kAttrClass, className(r.itemClass));
  d.set(kAttrLabel, r.label);
  d.set(kAttrAccessGroup, r.accessGroup);
  d.set(kAttrAccessible, accessibilityName(r.accessible));
  switch (r.itemClass) {
    case ItemClass::GenericPassword:
      d.set(kAttrService, r.service);
      d.set(kAttrAccount, r.account);
      break;
    case ItemClass::Key:
      d.set(kAttrKeyClass, r.keyClass == KeyClass::Private ? "private" : "public");
      d.set(kAttrKeyType, "RSA");
      d.set(kAttrKeySizeInBits, r.keySizeInBits);
      if (r.applicationTag) d.set(kAttrApplicationTag, *r.applicationTag);
      d.set(kAttrApplicationLabel, r.keyHash);
      break;
    case ItemClass::Certificate:
    case ItemClass::Identity:
      d.set(kAttrSubject, r.subject);
      d.set(kAttrSubjectSummary, r.subjectSummary);
      d.set(kAttrIssuer, r.issuer);
      d.set(kAttrSerialNumber, r.serialNumber);
      break;
  }
  return d;
}

// Fills only what the query asked for; returnRef parses the stored bytes again, so each match gets
// its own Key or Certificate object.
Match matchOf(const Query& q, const Record& r) {
  Match m;
  m.itemClass = r.itemClass;
  if (q.returnAttributes) m.attributes = attributesOf(r);
  if (q.returnData) m.data = r.data;
  if (q.returnPersistentRef) m.persistentRef = makeRef(r.itemClass, r.id);
  if (q.returnRef) {
    if (r.itemClass == ItemClass::Key) m.key = Key::fromPKCS1(r.data, r.keyClass);
    if (r.itemClass == ItemClass::Certificate) m.certificate = Certificate::fromDER(r.data);
  }
  return m;
}

// An identity reports its certificate's attributes under the identity class name, plus its key's
// tag. Its data is the certificate DER, and its reference carries the certificate id, then the key
// id.
Match matchOf(const Query& q, const IdentityView& v) {
  Match m;
  m.itemClass = ItemClass::Identity;
  if (q.returnAttributes) {
    m.attributes = attributesOf(*v.certificate);
    m.attributes.set(kAttrClass, className(ItemClass::Identity));
    if (v.key->applicationTag) m.attributes.set(kAttrApplicationTag, *v.key->applicationTag);
  }
  if (q.returnData) m.data = v.certificate->data;
  if (q.returnPersistentRef) {
    m.persistentRef = makeRef(ItemClass::Identity, v.certificate->id, v.key->id);
  }
  if (q.returnRef) {
    m.certificate = Certificate::fromDER(v.certificate->data);
    m.key = Key::fromPKCS1(v.key->data, KeyClass::Private);
    m.identity = Identity::make(m.certificate, m.key);
  }
  return m;
}

// Storage form of the records: CBOR inside the sealed file.
base::Data encode(const std::vector<Record>& records, std::uint64_t nextId) {
  using nlohmann::json;
  // Every field is written for every record, whatever its class, so decode can require them all.
  // Only the tag is optional, since an absent tag and an empty one match differently.
  json items = json::array();
  for (const auto& r : records) {
    json j = {{"id", r.id},
              {"class", static_cast<int>(r.itemClass)},
              {"service", r.service},
              {"account", r.account},
              {"label", r.label},
              {"group", r.accessGroup},
              {"accessible", static_cast<int>(r.accessible)},
              {"data", json::binary(r.data)},
              {"keyClass", static_cast<int>(r.keyClass)},
              {"bits", r.keySizeInBits},
              {"keyHash", json::binary(r.keyHash)},
              {"subject", json::binary(r.subject)},
              {"issuer", json::binary(r.issuer)},
              {"serial", json::binary(r.serialNumber)},
              {"summary", r.subjectSummary}};
    if (r.applicationTag) j["tag"] = json::binary(*r.applicationTag);
    items.push_back(std::move(j));
  }
  // nextId is saved so that ids are not reused after a restart, even those of removed records.
  json root = {{"version", kFormatVersion}, {"nextId", nextId}, {"items", std::move(items)}};
  return json::to_cbor(root);
}

// Returns false on bad CBOR, a version mismatch, a missing field, a wrong type or an out-of-range
// value. records is set only after every item has passed, though nextId may already have been
// written.
bool decode(const base::Data& blob, std::vector<Record>* records, std::uint64_t* nextId) {
  using nlohmann::json;
  try {
    json root = json::from_cbor(blob);
    if (root.at("version").get<int>() != kFormatVersion) return false;
    *nextId = root.at("nextId").get<std::uint64_t>();
    std::vector<Record> out;
    auto bytes = [](const json& j) {
      return base::Data(j.get_binary().begin(), j.get_binary().end());
    };
    for (const auto& j : root.at("items")) {
      Record r;
      r.id = j.at("id").get<std::uint64_t>();
      int cls = j.at("class").get<int>();
      int accessible = j.at("accessible").get<int>();
      int keyClass = j.at("keyClass").get<int>();
      // Class 3 (Identity) is rejected because identities are never stored; an id at or above
      // nextId would let a later add reuse it.
      if (cls < 0 || cls > 2 || accessible < 0 ||
          accessible > static_cast<int>(Accessibility::AlwaysThisDeviceOnly) || keyClass < 0 ||
          keyClass > 1 || r.id >= *nextId) {
        return false;
      }
      r.itemClass = static_cast<ItemClass>(cls);
      r.accessible = static_cast<Accessibility>(accessible);
      r.keyClass = static_cast<KeyClass>(keyClass);
      r.service = j.at("service").get<std::string>();
      r.account = j.at("account").get<std::string>();
      r.label = j.at("label").get<std::string>();
      r.accessGroup = j.at("group").get<std::string>();
      r.data = bytes(j.at("data"));
      r.keySizeInBits = j.at("bits").get<int>();
      r.keyHash = bytes(j.at("keyHash"));
      r.subject = bytes(j.at("subject"));
      r.issuer = bytes(j.at("issuer"));
      r.serialNumber = bytes(j.at("serial"));
      r.subjectSummary = j.at("summary").get<std::string>();
      if (j.contains("tag")) r.applicationTag = bytes(j.at("tag"));
      out.push_back(std::move(r));
    }
    *records = std::move(out);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

Keychain::Keychain(std::unique_ptr<KeychainBackend> backend) : backend_(std::move(backend)) {}
Keychain::~Keychain() = default;

std::shared_ptr<Keychain> Keychain::inMemory() {
  return std::make_shared<Keychain>(makeMemoryBackend());
}

std::shared_ptr<Keychain> Keychain::inDirectory(std::filesystem::path directory) {
  return std::make_shared<Keychain>(makeFileBackend(std::move(directory)));
}

// Loads and decodes the store into records_ unless the cached copy is still current. Must be
// called with the mutex and the backend lock held.
Status Keychain::loadLocked() {
  // Another keychain on the same store may have written since.
  if (loaded_ && !backend_->changedSinceLastAccess()) return kSuccess;
  base::Data blob;
  Status s = backend_->load(&blob);
  if (s != kSuccess) return s;
  std::vector<Record> records;
  std::uint64_t nextId = 1;
  // An empty blob is a store never written: it has no records, and ids start at 1.
  bool ok = blob.empty() || decode(blob, &records, &nextId);
  // The blob carries every record's data, so it is cleansed whether or not it decoded.
  cleanse(blob);
  // On failure, records_, nextId_ and loaded_ keep their previous values.
  if (!ok) return kDecode;
  records_ = std::move(records);
  nextId_ = nextId;
  loaded_ = true;
  return kSuccess;
}

// A backend that does not override this cannot move its store.
Status KeychainBackend::setAside(std::string*, std::string*, std::string*) {
  return kUnimplemented;
}

Status Keychain::setAsideIfDamaged(std::string* file, std::string* movedTo, std::string* error,
                                   std::string* problem) {
  std::lock_guard lock(mutex_);
  // Looked for before the lock, which may be what is wrong.
  const auto found = backend_->problem();
  // When the backend knows of no problem, an unreadable store is described as "is damaged".
  if (problem) *problem = found ? found->what : "is damaged";
  // A problem whose store must not be moved is returned with its file and kNotAvailable, without
  // taking the lock.
  if (found && !found->setAside) {
    if (file) *file = found->file;
    return kNotAvailable;
  }
  StoreLock store(*backend_);
  if (store.status() != kSuccess) return store.status();
  // The store as it is now, whatever was read of it before.
  loaded_ = false;
  // With no known problem, the store is moved only if it fails to decode: a clean load returns
  // kSuccess with nothing moved, and any other failure is passed back. A known problem marked
  // setAside skips the load.
  if (!found)
    if (Status s = loadLocked(); s != kDecode) return s;
  Status s = backend_->setAside(file, movedTo, error);
  if (s != kSuccess) return s;
  // After a move, the next save starts a fresh store, so the in-memory state is reset to match,
  // and the next operation reads the backend again.
  records_.clear();
  nextId_ = 1;
  loaded_ = false;
  return kSuccess;
}

// Saves next with the current nextId_, so callers must advance nextId_ first. records_ changes
// only when the save succeeds, which keeps memory and store in step.
Status Keychain::commitLocked(std::vector<Record> next) {
  base::Data blob = encode(next, nextId_);
  Status s = backend_->save(blob);
  cleanse(blob);
  if (s == kSuccess) records_ = std::move(next);
  return s;
}

Status Keychain::add(const Query& query, Match* result) {
  std::lock_guard lock(mutex_);
  StoreLock store(*backend_);
  Status s = store.status() != kSuccess ? store.status() : loadLocked();
  if (s != kSuccess) return s;
  // addLocked receives a copy of records_, so a failed add leaves them untouched.
  return addLocked(query, result, records_);
}

Status Keychain::replace(const Query& match, const Query& item) {
  const Query m = withRefClass(match);
  // The match must be a valid non-identity query, and its class (possibly taken from its
  // reference) must equal the new item's.
  if (!validFor(m) || m.itemClass == ItemClass::Identity || m.itemClass != item.itemClass) {
    return kParam;
  }
  std::lock_guard lock(mutex_);
  StoreLock store(*backend_);
  Status s = store.status() != kSuccess ? store.status() : loadLocked();
  if (s != kSuccess) return s;
  // Whatever the match selects is dropped before the add, so a replacement with the same identity
  // as an old item is not a duplicate. A match with no fields set drops every item of its class.
  std::vector<Record> kept;
  for (const auto& r : records_) {
    if (!matchesRecord(m, r)) kept.push_back(r);
  }
  // The only write happens in commitLocked inside addLocked, so any earlier failure leaves
  // records_ and the store unchanged.
  return addLocked(item, nullptr, std::move(kept));
}

// Validates q, builds the record or records for its class with ids from nextId_, rejects
// duplicates found in next, then commits. A query carrying a persistent reference is refused,
// since references name existing items.
Status Keychain::addLocked(const Query& q, Match* result, std::vector<Record> next) {
  if (!validFor(q) || q.persistentRef) return kParam;
  std::uint64_t firstId = nextId_;
  Query answerQuery = q;
  answerQuery.returnAttributes = true;
  switch (q.itemClass) {
    case ItemClass::GenericPassword: {
      if (!q.data) return kParam;
      Record r;
      r.service = q.service.value_or("");
      r.account = q.account.value_or("");
      r.label = q.label.value_or("");
      r.accessGroup = q.accessGroup.value_or("");
      r.accessible = q.accessible.value_or(Accessibility::Default);
      r.data = *q.data;
      r.id = nextId_;
      if (hasDuplicate(next, r)) return kDuplicateItem;
      next.push_back(std::move(r));
      break;
    }
    case ItemClass::Key: {
      std::shared_ptr<const Key> key = q.key;
      // The key comes from q.key or, failing that, from parsing q.data as PKCS#1 with the
      // requested class. Bytes that fail to parse give kDecode; no source at all gives kParam.
      if (!key && q.data) key = Key::fromPKCS1(*q.data, q.keyClass.value_or(KeyClass::Private));
      if (!key) return q.data ? kDecode : kParam;
      Record r = keyRecord(*key, q);
      r.id = nextId_;
      if (hasDuplicate(next, r)) return kDuplicateItem;
      next.push_back(std::move(r));
      break;
    }
    case ItemClass::Certificate: {
      std::shared_ptr<const Certificate> cert = q.certificate;
      if (!cert && q.data) cert = Certificate::fromDER(*q.data);
      if (!cert) return q.data ? kDecode : kParam;
      Record r = certificateRecord(*cert, q);
      r.id = nextId_;
      if (hasDuplicate(next, r)) return kDuplicateItem;
      next.push_back(std::move(r));
      break;
    }
    case ItemClass::Identity: {
      // An identity is stored as its two halves: the certificate at nextId_ and the private key at
      // nextId_ + 1, each added only if it is not already present.
      if (!q.identity) return kParam;
      Record c = certificateRecord(*q.identity->certificate(), q);
      c.id = nextId_;
      Record k = keyRecord(*q.identity->privateKey(), q);
      // The stored private key of the pair serves, whatever its tag.
      bool keyStored = std::any_of(next.begin(), next.end(), [&](const Record& o) {
        return o.itemClass == ItemClass::Key && o.keyClass == KeyClass::Private &&
               o.keyHash == k.keyHash;
      });
      bool certStored = hasDuplicate(next, c);
      // The add succeeds if either half is new. For example, a new certificate for an already
      // stored key adds only the certificate.
      if (keyStored && certStored) return kDuplicateItem;
      if (!certStored) next.push_back(std::move(c));
      if (!keyStored) {
        k.id = nextId_ + 1;
        next.push_back(std::move(k));
      }
      break;
    }
  }
  // A single-item add leaves the second id unused; ids only need to be unique.
  nextId_ += 2;  // the identity case may take two ids
  Status s = commitLocked(std::move(next));
  if (s != kSuccess) {
    // Restoring the counter means a failed save leaves no trace.
    nextId_ = firstId;
    return s;
  }
  if (result) {
    if (q.itemClass == ItemClass::Identity) {
      // The identity answer is looked up among the committed records by the key's public hash,
      // since either half may have been stored before.
      for (const auto& v : identities(records_)) {
        if (v.certificate->keyHash == q.identity->privateKey()->publicKeyHash()) {
          *result = matchOf(q, v);
          break;
        }
      }
    } else {
      *result = matchOf(q, records_.back());
    }
  }
  return kSuccess;
}

Status Keychain::copyMatching(const Query& query, std::vector<Match>* results) {
  const Query q = withRefClass(query);
  if (!results || !validFor(q)) return kParam;
  std::lock_guard lock(mutex_);
  StoreLock store(*backend_);
  Status s = store.status() != kSuccess ? store.status() : loadLocked();
  if (s != kSuccess) return s;
  // Results are cleared only after the store has loaded; a failed load leaves them as they were.
  results->clear();
  if (q.itemClass == ItemClass::Identity) {
    for (const auto& v : identities(records_)) {
      if (!matchesIdentity(q, v)) continue;
      results->push_back(matchOf(q, v));
      // Without matchAll, the first match in store order is the only answer.
      if (!q.matchAll) break;
    }
  } else {
    for (const auto& r : records_) {
      if (!matchesRecord(q, r)) continue;
      results->push_back(matchOf(q, r));
      if (!q.matchAll) break;
    }
  }
  return results->empty() ? kItemNotFound : kSuccess;
}

Status Keychain::update(const Query& query, const Query& changes) {
  const Query q = withRefClass(query);
  if (!validFor(q)) return kParam;
  // Fields that fix an item's identity, and value references, cannot be changed; for
  // non-passwords, neither can service, account or data.
  if (changes.applicationTag || changes.keyClass || changes.subject || changes.persistentRef ||
      changes.key || changes.certificate || changes.identity) {
    return kParam;
  }
  if (q.itemClass != ItemClass::GenericPassword &&
      (changes.service || changes.account || changes.data)) {
    return kParam;
  }
  std::lock_guard lock(mutex_);
  StoreLock store(*backend_);
  Status s = store.status() != kSuccess ? store.status() : loadLocked();
  if (s != kSuccess) return s;
  // An identity's label is its certificate's; access settings go to both halves.
  std::vector<std::uint64_t> targets, labelled;
  // An identity targets both its certificate id and its key id, but only the certificate takes the
  // label.
  if (q.itemClass == ItemClass::Identity) {
    for (const auto& v : identities(records_)) {
      if (!matchesIdentity(q, v)) continue;
      targets.insert(targets.end(), {v.certificate->id, v.key->id});
      labelled.push_back(v.certificate->id);
    }
  } else {
    for (const auto& r : records_) {
      if (matchesRecord(q, r)) targets.push_back(r.id);
    }
    labelled = targets;
  }
  if (targets.empty()) return kItemNotFound;
  auto has = [](const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The changes are made to a copy, so a rejected change leaves records_ as it was.
  std::vector<Record> next = records_;
  for (auto& r : next) {
    if (!has(targets, r.id)) continue;
    if (changes.service) r.service = *changes.service;
    if (changes.account) r.account = *changes.account;
    if (changes.label && has(labelled, r.id)) r.label = *changes.label;
    if (changes.accessGroup) r.accessGroup = *changes.accessGroup;
    if (changes.accessible) r.accessible = *changes.accessible;
    if (changes.data) r.data = *changes.data;
  }
  // Checking after all changes also catches collisions among the changed items: giving two
  // passwords the same service and account yields kDuplicateItem, and nothing is saved.
  for (const auto& r : next) {
    if (hasDuplicate(next, r)) return kDuplicateItem;
  }
  return commitLocked(std::move(next));
}

Status Keychain::remove(const Query& query) {
  const Query q = withRefClass(query);
  if (!validFor(q)) return kParam;
  std::lock_guard lock(mutex_);
  StoreLock store(*backend_);
  Status s = store.status() != kSuccess ? store.status() : loadLocked();
  if (s != kSuccess) return s;
  std::vector<std::uint64_t> doomed;
  if (q.itemClass == ItemClass::Identity) {
    for (const auto& v : identities(records_)) {
      if (!matchesIdentity(q, v)) continue;
      // Removing an identity removes both its halves.
      doomed.push_back(v.certificate->id);
      doomed.push_back(v.key->id);
    }
  } else {
    for (const auto& r : records_) {
      if (matchesRecord(q, r)) doomed.push_back(r.id);
    }
  }
  if (doomed.empty()) return kItemNotFound;
  std::vector<Record> next;
  // Every record whose id is in doomed is dropped, and the rest keep their order.
  for (const auto& r : records_) {
    if (std::find(doomed.begin(), doomed.end(), r.id) == doomed.end()) next.push_back(r);
  }
  return commitLocked(std::move(next));
}

Status Keychain::generateKeyPair(const KeyPairParameters& params,
                                 std::shared_ptr<const Key>* publicKey,
                                 std::shared_ptr<const Key>* privateKey) {
  // Generation is slow; it runs outside the lock.
  auto priv = Key::generateRSA(params.bits, params.exponent);
  // A failed generation is reported as kParam, and a public half that cannot be derived as
  // kAllocate.
  if (!priv) return kParam;
  auto pub = priv->publicKey();
  if (!pub) return kAllocate;
  // Only a permanent pair touches the store; otherwise the keys are returned unsaved.
  if (params.permanent) {
    std::lock_guard lock(mutex_);
    StoreLock store(*backend_);
    Status s = store.status() != kSuccess ? store.status() : loadLocked();
    if (s != kSuccess) return s;
    Query qp;
    qp.applicationTag = params.privateTag;
    qp.label = params.privateLabel;
    Query qu;
    qu.applicationTag = params.publicTag;
    qu.label = params.publicLabel;
    std::vector<Record> next = records_;
    // The private half takes nextId_ and the public half the next id; both are saved in one
    // commit, so either both are stored or neither is.
    Record rp = keyRecord(*priv, qp);
    rp.id = nextId_;
    Record ru = keyRecord(*pub, qu);
    ru.id = nextId_ + 1;
    next.push_back(std::move(rp));
    next.push_back(std::move(ru));
    nextId_ += 2;
    s = commitLocked(std::move(next));
    if (s != kSuccess) {
      // Undoes the advance so that a failed save consumes no ids.
      nextId_ -= 2;
      return s;
    }
  }
  if (publicKey) *publicKey = pub;
  if (privateKey) *privateKey = priv;
  return kSuccess;
}

namespace {

// When override is set it wins; otherwise keychain is the instance built for directory.
struct DefaultState {
  std::mutex mutex;
  std::shared_ptr<Keychain> override;
  std::string directory;
  std::shared_ptr<Keychain> keychain;
};

DefaultState& defaultState() {
  static auto* state = new DefaultState();  // reached from exit-time destructors
  return *state;
}

}  // namespace

std::shared_ptr<Keychain> defaultKeychain() {
  auto& st = defaultState();
  std::lock_guard lock(st.mutex);
  if (st.override) return st.override;
  std::string dir = base::device()->deviceDirectory;
  // A new keychain is built on first use and whenever the device directory changes; anyone still
  // holding the old one keeps it alive.
  if (!st.keychain || dir != st.directory) {
    st.directory = dir;
    st.keychain = Keychain::inDirectory(dir);
  }
  return st.keychain;
}

// Passing null clears the override, so defaultKeychain returns to the device directory's keychain.
void setDefaultKeychain(std::shared_ptr<Keychain> keychain) {
  auto& st = defaultState();
  std::lock_guard lock(st.mutex);
  st.override = std::move(keychain);
}

}  // namespace sec
