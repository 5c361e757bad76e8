/*
 * Routes fetches, counts, row reads, relationship reads, id assignment and saves from contexts to
 * one or more attached persistent stores, behind one recursive mutex. Temporary ids come from a
 * process-wide counter. Giving an object a permanent id may record a temporary-to-permanent pair
 * in two maps, so later reads of a temporary id are canonicalised and the reverse lookup can find
 * the original. Several stores are merged by fanning out requests, then concatenating, summing or
 * splitting their parts by the store each id names. Read batches nest, and every store holds reads
 * while a batch is open.
 */
#include "platform/store/coordinator.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <unordered_set>

#include "platform/store/errors.h"
#include "platform/store/object_id.h"

namespace store {

namespace {
// Shared by all entities and threads, so temporary reference numbers only rise, which
// obtainPermanentIDs relies on.
std::atomic<std::int64_t> gNextTemporary{1};

// Room for `more` entries, growing by at least half: reserving just what
// each call adds would rehash the whole map on every call.
template <typename Map>
void makeRoom(Map& map, std::size_t more) {
  const std::size_t wanted = map.size() + more;
  // For example, with 1000 entries and one more wanted, this reserves room for 1500 once a rehash
  // is needed, rather than for 1001.
  if (wanted > map.bucket_count() * map.max_load_factor())
    map.reserve(std::max(wanted, map.size() + map.size() / 2));
}
}  // namespace

ManagedObjectID ManagedObjectID::temporary(const EntityDescription* entity) {
  ManagedObjectID id;
  id.entity_ = entity;
  id.store_ = kTemporary;
  id.ref_ = gNextTemporary.fetch_add(1);
  return id;
}

ManagedObjectID ManagedObjectID::permanent(const EntityDescription* entity,
                                           const PersistentStore* store, std::int64_t row) {
  ManagedObjectID id;
  id.entity_ = entity;
  id.store_ = reinterpret_cast<std::uintptr_t>(store);
  id.ref_ = row;
  return id;
}

std::string ManagedObjectID::URIRepresentation() const {
  if (!entity_) return {};
  std::string base = std::string(kObjectURIScheme) + "://";
  if (isTemporaryID()) return base + "/" + entity_->name() + "/t" + std::to_string(ref_);
  const PersistentStore* store = persistentStore();
  return base + (store ? store->identifier() : std::string()) + "/" + entity_->name() + "/p" +
         std::to_string(ref_);
}

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(
    std::shared_ptr<const ManagedObjectModel> model) {
  return std::make_shared<PersistentStoreCoordinator>(std::move(model));
}

PersistentStoreCoordinator::PersistentStoreCoordinator(
    std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {
  // Models are finished once, before any coordinator reads them.
  if (model_)
    modelOK_ = model_->isFinished() || const_cast<ManagedObjectModel&>(*model_).finish(nullptr);
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::addPersistentStore(
    const std::string& type, const std::string&, const std::string& url,
    const base::Dictionary& options, base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!modelOK_) {
    if (error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOpenError,
                                            "The coordinator has no valid model");
    return nullptr;
  }
  if (type != kSQLiteStoreType && type != kInMemoryStoreType) {
    if (error)
      *error =
          base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreInvalidTypeError,
                                       "Unknown store type '" + type + "'");
    return nullptr;
  }
  std::string path = url;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  if (type == kSQLiteStoreType && path.empty()) {
    if (error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOpenError,
                                            "An SQLite store needs a file URL");
    return nullptr;
  }
  // In-memory stores get no path, so they never match an existing store and each call opens a new
  // one.
  if (type == kInMemoryStoreType) path.clear();
  for (const auto& s : stores_)
    if (!path.empty() && s->path() == path) return s;
  auto store = PersistentStore::open(type, path, options, *model_, error);
  if (!store) return nullptr;
  std::weak_ptr<PersistentStoreCoordinator> weak = weak_from_this();
  // A weak pointer keeps the store from holding the coordinator alive; once the coordinator is
  // gone, ids pass through unchanged.
  store->setCanonicalizer([weak](const ManagedObjectID& id) {
    auto self = weak.lock();
    return self ? self->canonical(id) : id;
  });
  // A store added during an open read batch joins it.
  if (readBatches_ > 0) store->holdReads(true);
  stores_.push_back(std::shared_ptr<PersistentStore>(std::move(store)));
  return stores_.back();
}

bool PersistentStoreCoordinator::removePersistentStore(
    const std::shared_ptr<PersistentStore>& store, base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find(stores_.begin(), stores_.end(), store);
  if (it == stores_.end()) {
    if (error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                            "The store is not in this coordinator");
    return false;
  }
  // Reads are released before the store leaves, since endReadBatch will no longer reach it.
  store->holdReads(false);
  stores_.erase(it);
  return true;
}

void PersistentStoreCoordinator::beginReadBatch() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Only the first begin and the last end switch the stores; an end without a begin is ignored.
  if (readBatches_++ == 0)
    for (const auto& s : stores_) s->holdReads(true);
}

void PersistentStoreCoordinator::endReadBatch() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (readBatches_ > 0 && --readBatches_ == 0)
    for (const auto& s : stores_) s->holdReads(false);
}

std::vector<std::shared_ptr<PersistentStore>> PersistentStoreCoordinator::persistentStores() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return stores_;
}

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::persistentStoreForURL(
    const std::string& url) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& s : stores_)
    if (s->URL() == url || s->path() == url) return s;
  return nullptr;
}

std::optional<ManagedObjectID> PersistentStoreCoordinator::managedObjectIDForURIRepresentation(
    std::string_view uri) const {
  std::string prefix = std::string(kObjectURIScheme) + "://";
  // Parses the form written by URIRepresentation: scheme, store identifier, entity name, then a
  // kind letter and digits.
  if (uri.substr(0, prefix.size()) != prefix || !model_) return std::nullopt;
  uri.remove_prefix(prefix.size());
  auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string storeId(uri.substr(0, slash));
  uri.remove_prefix(slash + 1);
  slash = uri.find('/');
  if (slash == std::string_view::npos || slash + 2 > uri.size()) return std::nullopt;
  const EntityDescription* entity = model_->entity(uri.substr(0, slash));
  char kind = uri[slash + 1];
  std::string num(uri.substr(slash + 2));
  // Digits only, so signs and spaces are rejected; the range check follows.
  if (!entity || num.empty() || num.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // A number past the 64-bit range names no object.
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
  if (ec != std::errc() || end != num.data() + num.size()) return std::nullopt;
  // A temporary id resolves only while the map still holds it, found by a linear scan over the
  // pairs.
  if (kind == 't' && storeId.empty()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [temp, perm] : tempToPerm_)
      if (temp.entity() == entity && temp.referenceNumber() == n) return temp;
    return std::nullopt;
  }
  if (kind != 'p') return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A permanent id needs a store that is attached now with that identifier.
  for (const auto& s : stores_)
    if (s->identifier() == storeId) return ManagedObjectID::permanent(entity, s.get(), n);
  return std::nullopt;
}

base::Error PersistentStoreCoordinator::noStoreError() const {
  return base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOperationError,
                                      "The coordinator has no persistent store");
}

PersistentStore* PersistentStoreCoordinator::storeFor(const ManagedObjectID& id) const {
  // Does not lock; every caller already holds the mutex. Stores are matched by the pointer held in
  // the id.
  for (const auto& s : stores_)
    if (s.get() == id.persistentStore()) return s.get();
  return nullptr;
}

std::optional<std::vector<Snapshot>> PersistentStoreCoordinator::fetch(
    const EntityDescription& entity, const FetchRequest& request, bool applyWindow,
    base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stores_.empty()) {
    if (error) *error = noStoreError();
    return std::nullopt;
  }
  // A single store applies the fetch window itself. With several, each is fetched unwindowed and
  // the parts are joined in store order.
  if (stores_.size() == 1) return stores_[0]->fetch(entity, request, applyWindow, error);
  std::vector<Snapshot> all;
  for (const auto& s : stores_) {
    auto part = s->fetch(entity, request, false, error);
    if (!part) return std::nullopt;
    for (auto& r : *part) all.push_back(std::move(r));
  }
  return all;  // the context sorts and windows results of several stores
}

std::optional<std::size_t> PersistentStoreCoordinator::count(const EntityDescription& entity,
                                                             const Predicate* predicate,
                                                             base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stores_.empty()) {
    if (error) *error = noStoreError();
    return std::nullopt;
  }
  std::size_t total = 0;
  for (const auto& s : stores_) {
    auto n = s->count(entity, predicate, error);
    // One failing store fails the whole count.
    if (!n) return std::nullopt;
    total += *n;
  }
  return total;
}

std::optional<Snapshot> PersistentStoreCoordinator::row(const ManagedObjectID& id,
                                                        base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ManagedObjectID c = canonical(id);
  PersistentStore* s = storeFor(c);
  // A temporary id with no permanent mapping has no row, and no error is set.
  if (!s || c.isTemporaryID()) return std::nullopt;
  return s->row(c, error);
}

std::optional<std::vector<ManagedObjectID>> PersistentStoreCoordinator::related(
    const ManagedObjectID& id, const RelationshipDescription& rel, base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ManagedObjectID c = canonical(id);
  PersistentStore* s = storeFor(c);
  // Unlike row, an unsaved or unplaced object succeeds with an empty list.
  if (!s || c.isTemporaryID()) return std::vector<ManagedObjectID>();
  return s->related(c, rel, error);
}

std::optional<base::Value> PersistentStoreCoordinator::entityAggregate(
    const EntityDescription& entity, const std::string& function, const std::string& attribute,
    base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stores_.empty()) {
    if (error) *error = noStoreError();
    return std::nullopt;
  }
  // Only the first store is consulted, however many are attached.
  return stores_[0]->entityAggregate(entity, function, attribute, error);
}

bool PersistentStoreCoordinator::obtainPermanentIDs(const std::vector<ManagedObjectID>& temporary,
                                                    std::vector<ManagedObjectID>& permanent,
                                                    base::Error* error, bool remember) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stores_.empty()) {
    if (error) *error = noStoreError();
    return false;
  }
  if (!remember) {
    // Temporary numbers rise as ids are made: ids in rising order are each
    // given once, and when none was given a number before, they are numbered
    // straight from the reservation, with no map filled only to be emptied.
    bool fresh = true;
    std::int64_t last = 0;
    for (const ManagedObjectID& t : temporary) {
      // For example, temporary numbers 5, 7, 9 with an empty map take the fast path. Numbers 5, 5
      // fail the rising check, so they go through the remembering path, which gives the repeat one
      // number, and the pairs are then forgotten.
      if (!t.isTemporaryID() || t.referenceNumber() <= last ||
          (!tempToPerm_.empty() && tempToPerm_.count(t))) {
        fresh = false;
        break;
      }
      last = t.referenceNumber();
    }
    if (fresh) return numberFresh(temporary, permanent, error);
    if (!obtainPermanentIDs(temporary, permanent, error, true)) return false;
    // The recursive mutex allows this nested lock.
    forgetTemporaryIDs(temporary);
    return true;
  }
  // One reservation per entity for the whole batch.
  PersistentStore* s = stores_[0].get();
  std::vector<ManagedObjectID> out(temporary.size());
  std::unordered_map<const EntityDescription*, std::vector<std::size_t>> fresh;
  // Where each new id's number goes: entries stay put when the map grows.
  std::vector<ManagedObjectID*> placed(temporary.size(), nullptr);
  makeRoom(tempToPerm_, temporary.size());
  for (std::size_t i = 0; i < temporary.size(); ++i) {
    const ManagedObjectID& t = temporary[i];
    // Ids that are already permanent pass through unchanged and reserve nothing.
    if (!t.isTemporaryID()) {
      out[i] = t;
      continue;
    }
    // A new id waits in the map with no number until the reservation; the
    // same temporary id twice in one batch finds it there and gets one number.
    auto [it, added] = tempToPerm_.try_emplace(t);
    if (added) {
      fresh[t.entity()].push_back(i);
      // Pointers into an unordered_map stay valid while it grows, so numbers can be written in
      // later. A second occurrence in the batch, or an entry still waiting, leaves out null for
      // now.
      placed[i] = &it->second;
    } else if (!it->second.isNull())
      out[i] = it->second;
  }
  std::vector<PersistentStore::RowReservation> wanted;
  wanted.reserve(fresh.size());
  for (const auto& [entity, slots] : fresh) wanted.emplace_back(entity, slots.size());
  std::vector<std::int64_t> firsts;
  if (!wanted.empty() && !s->reserveRowNumbers(wanted, firsts, error)) {
    // On failure, the placeholders added by this call are erased, so the maps are left as they
    // were.
    for (const auto& [entity, slots] : fresh)
      for (std::size_t slot : slots) tempToPerm_.erase(temporary[slot]);
    return false;
  }
  makeRoom(permToTemp_, temporary.size());
  std::size_t at = 0;
  for (const auto& [entity, slots] : fresh) {
    // firsts follows the order of wanted, which was built by iterating the same unchanged map, so
    // the two orders line up. An entity with three new ids and first 41 gets rows 41, 42 and 43.
    const std::int64_t first = firsts[at++];
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const std::size_t slot = slots[k];
      ManagedObjectID p =
          ManagedObjectID::permanent(entity, s, first + static_cast<std::int64_t>(k));
      *placed[slot] = p;
      out[slot] = p;
      permToTemp_.emplace(p, temporary[slot]);
    }
  }
  // Publishes the reverse map's size so temporaryIDFor can skip the lock when nothing is
  // remembered.
  remembered_.store(permToTemp_.size(), std::memory_order_release);
  for (std::size_t i = 0; i < temporary.size(); ++i)
    if (out[i].isNull()) out[i] = tempToPerm_.at(temporary[i]);
  permanent = std::move(out);
  return true;
}

bool PersistentStoreCoordinator::numberFresh(const std::vector<ManagedObjectID>& temporary,
                                             std::vector<ManagedObjectID>& permanent,
                                             base::Error* error) {
  // Few entities: a short list, in the order they come.
  std::vector<PersistentStore::RowReservation> wanted;
  // Entities are listed in order of first appearance. For example, E1, F1, E2 gives [(E,2),(F,1)],
  // and E1 and E2 get consecutive numbers from next[0].
  for (const ManagedObjectID& t : temporary) {
    auto it = std::find_if(wanted.begin(), wanted.end(),
                           [&](const auto& w) { return w.first == t.entity(); });
    if (it == wanted.end())
      wanted.emplace_back(t.entity(), 1);
    else
      ++it->second;
  }
  std::vector<std::int64_t> next;
  PersistentStore* s = stores_[0].get();
  // An empty batch reserves nothing and yields an empty result.
  if (!wanted.empty() && !s->reserveRowNumbers(wanted, next, error)) return false;
  std::vector<ManagedObjectID> out;
  out.reserve(temporary.size());
  for (const ManagedObjectID& t : temporary) {
    std::size_t at = 0;
    while (wanted[at].first != t.entity()) ++at;
    out.push_back(ManagedObjectID::permanent(t.entity(), s, next[at]++));
  }
  permanent = std::move(out);
  return true;
}

void PersistentStoreCoordinator::forgetTemporaryIDs(const std::vector<ManagedObjectID>& temporary) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const ManagedObjectID& t : temporary) {
    auto it = tempToPerm_.find(t);
    if (it == tempToPerm_.end()) continue;
    auto back = permToTemp_.find(it->second);
    // The reverse entry is erased only if it still points back at this temporary id.
    if (back != permToTemp_.end() && back->second == t) permToTemp_.erase(back);
    tempToPerm_.erase(it);
  }
  remembered_.store(permToTemp_.size(), std::memory_order_release);
}

ManagedObjectID PersistentStoreCoordinator::canonical(const ManagedObjectID& id) const {
  // Permanent ids return without taking the lock.
  if (!id.isTemporaryID()) return id;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = tempToPerm_.find(id);
  return it == tempToPerm_.end() ? id : it->second;
}

std::optional<ManagedObjectID> PersistentStoreCoordinator::temporaryIDFor(
    const ManagedObjectID& permanent) const {
  // An acquire read of zero means no pair is remembered, so the lock is skipped.
  if (remembered_.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = permToTemp_.find(permanent);
  if (it == permToTemp_.end()) return std::nullopt;
  return it->second;
}

bool PersistentStoreCoordinator::save(const SaveRequest& request, MergePolicy policy,
                                      SaveResult& result, base::Error* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (stores_.empty()) {
    if (error) *error = noStoreError();
    return false;
  }
  // A single store handles the whole request, including any nextInserts slices.
  if (stores_.size() == 1) return stores_[0]->save(request, policy, result, error);
  // Several stores: split the request by store; each store is atomic by itself.
  // New rows handed over a slice at a time are gathered first.
  std::vector<SaveEntry> inserts = request.inserts;
  if (request.nextInserts)
    while (request.nextInserts())
      inserts.insert(inserts.end(), request.inserts.begin(), request.inserts.end());
  for (const auto& s : stores_) {
    SaveRequest part;
    for (const auto& e : inserts)
      if (e.snapshot.id.persistentStore() == s.get()) part.inserts.push_back(e);
    for (const auto& e : request.updates)
      if (e.snapshot.id.persistentStore() == s.get()) part.updates.push_back(e);
    for (const auto& id : request.deletes)
      if (id.persistentStore() == s.get()) part.deletes.push_back(id);
    // Stores with nothing to do are skipped. A failure returns at once, and stores that were
    // already saved are not revisited; all parts write into the same result.
    if (part.inserts.empty() && part.updates.empty() && part.deletes.empty()) continue;
    if (!s->save(part, policy, result, error)) return false;
  }
  return true;
}

}  // namespace store
