/*
 * Implements the SDK's object store. ANAHit and ANAProperty are typed accessors over keyed values,
 * and ANAError builds errors in the SDK's domain. ANADataStore builds a two-entity model, opens a
 * SQLite or in-memory store through a coordinator, and runs each query on a context that belongs
 * to the calling thread. Every operation goes through onContext, which finds or makes that
 * thread's context and runs the body inside performAndWait. A caught std::exception or a store
 * failure is logged, written through the optional error pointer, and turned into a null, none, -1
 * or false result. Inserts and deletions stay in the context until save.
 */
#include "sdk/analytics/data_store.h"

#include <exception>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/thread.h"
#include "platform/base/uuid.h"
#include "platform/store/errors.h"
#include "platform/store/fetch_request.h"
#include "platform/store/persistent_store.h"
#include "platform/store/predicate.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/internal.h"

using ana_internal::describe;

namespace {

constexpr const char* kDataStoreUnit = "ANADataStore";

// Writes the error only when the caller passed a pointer; every method here accepts null to ignore
// errors.
void setError(base::Error* out, base::Error error) {
  if (out) *out = std::move(error);
}

// Used where an exception was caught and no base::Error came with it, so the caller still gets a
// store-domain code.
base::Error storeError(std::int64_t code) { return base::Error(store::kSQLiteErrorDomain, code); }

// Overloads the imported describe, which handles base::Error values, for caught exceptions: a
// base::Exception gives "name: reason", and any other exception gives its what() text.
std::string describe(const std::exception& e) {
  if (auto* b = dynamic_cast<const base::Exception*>(&e)) return b->name() + ": " + b->reason();
  return e.what();
}

}  // namespace

// Returns none both when no data was ever set (or it was cleared) and when unarchiving fails. An
// archive whose root is not a dictionary is logged with the unarchiver's error.
std::optional<base::Dictionary> ANAHit::parameters() const {
  base::Value data = valueForKey("parametersData");
  if (!data.isData()) return std::nullopt;
  try {
    base::Error error;
    base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data.data(), &error);
    if (!root.isDictionary()) {
      ANA_ERROR("ANAHit", "Parameters deserialization exception: " + describe(error));
      return std::nullopt;
    }
    return root.dictionary();
  } catch (const std::exception& e) {
    ANA_ERROR("ANAHit", "Parameters deserialization exception: " + describe(e));
    return std::nullopt;
  }
}

// When archiving throws, the data is cleared instead of keeping the old archive, so the previous
// dictionary does not survive a failed set.
void ANAHit::setParameters(const std::optional<base::Dictionary>& parameters) {
  if (!parameters) {
    setValue("parametersData", base::Value());
    return;
  }
  try {
    setValue("parametersData",
             base::KeyedArchiver::archivedDataWithRootObject(base::Value(*parameters)));
  } catch (const std::exception& e) {
    ANA_ERROR("ANAHit", "Parameters serialization exception: " + describe(e));
    setValue("parametersData", base::Value());
  }
}

std::optional<std::string> ANAProperty::string() const {
  base::Value v = valueForKey("string");
  // A value of another kind reads as none, just like a missing one.
  if (!v.isString()) return std::nullopt;
  return v.string();
}

void ANAProperty::setString(const std::optional<std::string>& s) {
  setValue("string", s ? base::Value(*s) : base::Value());
}

std::optional<std::int64_t> ANAProperty::number() const {
  base::Value v = valueForKey("number");
  if (!v.isNumber()) return std::nullopt;
  return v.integerValue();
}

void ANAProperty::setNumber(const std::optional<std::int64_t>& n) {
  setValue("number", n ? base::Value(*n) : base::Value());
}

store::AttributeDescription& ANACoreDataUtil::attributeNamed(store::EntityDescription& entity,
                                                             const std::string& name,
                                                             store::AttributeType type,
                                                             bool indexed, bool required) {
  return entity.addAttribute(name, type).setIndexed(indexed).setOptional(!required);
}

std::string ANAClientId::generateClientId() { return base::UUID().lowercaseString(); }

base::Error ANAError::errorWithCode(std::int64_t code) {
  return base::Error(kANAErrorDomain, code);
}

base::Error ANAError::errorWithCode(std::int64_t code, const std::string& description) {
  return base::Error::withDescription(kANAErrorDomain, code, description);
}

base::Error ANAError::errorWithCode(std::int64_t code, const std::string& failedFilePath,
                                    const std::string& description) {
  // The user info carries both the description and the path of the failed file, under the store's
  // file-path key.
  return base::Error(
      kANAErrorDomain, code,
      {{base::kLocalizedDescriptionKey, description}, {store::kFilePathErrorKey, failedFilePath}});
}

// The description goes in through the two-argument overload; the underlying error is attached
// afterwards.
base::Error ANAError::errorWithCode(std::int64_t code, const base::Error& underlyingError,
                                    const std::string& description) {
  base::Error e = errorWithCode(code, description);
  e.setUnderlyingError(underlyingError);
  return e;
}

std::shared_ptr<ANADataStore> ANADataStore::dataStoreWithPath(const std::string& path,
                                                              base::Error* error) {
  // A store that failed to open is discarded: the caller gets null and, if a pointer was passed,
  // the error the constructor set.
  auto s = std::make_shared<ANADataStore>(path, error);
  return s->coordinator() ? s : nullptr;
}

std::shared_ptr<ANADataStore> ANADataStore::inMemoryDataStoreWithError(base::Error* error) {
  auto s = std::make_shared<ANADataStore>(std::nullopt, error);
  return s->coordinator() ? s : nullptr;
}

ANADataStore::ANADataStore(std::optional<std::string> path, base::Error* error)
    : path_(std::move(path)) {
  // Class registration runs once per process even though each store builds its own model. The
  // fetch methods cast results to ANAHit and ANAProperty, the class names given to addEntity
  // below.
  static std::once_flag registered;
  std::call_once(registered, [] {
    store::registerManagedObjectClass<ANAHit>("ANAHit");
    store::registerManagedObjectClass<ANAProperty>("ANAProperty");
  });
  using store::AttributeType;
  // string and number are the only optional attributes, so a property may hold either one. addHit
  // and propertyForName set anaVersion (and the name) on insert; the caller fills the other
  // required hit attributes.
  model_ = std::make_shared<store::ManagedObjectModel>();
  auto& hit = model_->addEntity(kHitEntity, "ANAHit");
  ANACoreDataUtil::attributeNamed(hit, "timestamp", AttributeType::Date, true, true);
  ANACoreDataUtil::attributeNamed(hit, "parametersData", AttributeType::Binary, false, true);
  ANACoreDataUtil::attributeNamed(hit, "dispatchUrl", AttributeType::String, true, true);
  ANACoreDataUtil::attributeNamed(hit, "anaVersion", AttributeType::String, true, true);
  auto& property = model_->addEntity(kPropertyEntity, "ANAProperty");
  ANACoreDataUtil::attributeNamed(property, "name", AttributeType::String, true, true);
  ANACoreDataUtil::attributeNamed(property, "string", AttributeType::String, false, false);
  ANACoreDataUtil::attributeNamed(property, "number", AttributeType::Integer64, false, false);
  ANACoreDataUtil::attributeNamed(property, "anaVersion", AttributeType::String, true, true);
  // These pointers share ownership with model_, so the entity descriptions stay valid while either
  // pointer is held, even after setModel replaces model_.
  hitEntity_ = EntityPtr(model_, &hit);
  propertyEntity_ = EntityPtr(model_, &property);

  // Either kind of failure leaves coordinator_ null, which the factories check. When
  // addPersistentStore returns nothing, the store's own error is passed on; when it throws, the
  // caller gets a generic open-error code instead.
  try {
    auto coordinator = store::PersistentStoreCoordinator::create(model_);
    base::Error openError;
    auto added =
        path_ ? coordinator->addPersistentStore(store::kSQLiteStoreType, "", *path_, {}, &openError)
              : coordinator->addPersistentStore(store::kInMemoryStoreType, "", "", {}, &openError);
    if (!added) {
      if (path_)
        ANA_ERROR(kDataStoreUnit, "Error opening database with path " + *path_ + ": " + describe(openError));
      else
        ANA_ERROR(kDataStoreUnit, "Error opening in-memory database: " + describe(openError));
      setError(error, openError);
      return;
    }
    coordinator_ = std::move(coordinator);
  } catch (const std::exception& e) {
    ANA_ERROR(kDataStoreUnit, "Exception raised in persistent store coordinator creation: " + describe(e));
    setError(error, storeError(store::kPersistentStoreOpenError));
    coordinator_.reset();
  }
}

// Returns a copy taken under the lock, so the caller can read it while other threads add contexts.
ANADataStore::ContextTable ANADataStore::contexts() {
  std::lock_guard lock(contextsMutex_);
  return contexts_;
}

void ANADataStore::setContexts(ContextTable contexts) {
  std::lock_guard lock(contextsMutex_);
  contexts_ = std::move(contexts);
}

// Without a coordinator every operation fails here with an operation-error code. A thread's first
// call makes a context and caches it by thread id; the entry stays until setContexts replaces the
// table. For example, when the main thread has a context and a worker arrives, the table reaches
// two entries and the warning is logged; each later new thread logs it again.
store::ContextPtr ANADataStore::contextForThread(base::Error* error) {
  if (!coordinator_) {
    setError(error, storeError(store::kPersistentStoreOperationError));
    return nullptr;
  }
  std::lock_guard lock(contextsMutex_);
  auto it = contexts_.find(std::this_thread::get_id());
  if (it != contexts_.end()) return it->second;
  // The main thread's context is used directly; others run their work in performAndWait.
  auto context = store::ManagedObjectContext::create(base::isMainThread()
                                                         ? store::ConcurrencyType::MainQueue
                                                         : store::ConcurrencyType::PrivateQueue);
  context->setPersistentStoreCoordinator(coordinator_);
  contexts_.emplace(std::this_thread::get_id(), context);
  if (contexts_.size() > 1)
    ANA_DEBUG(kDataStoreUnit,
              "Warning: more than one thread accessing data store. Unexpected behavior may occur.");
  return context;
}

// Returns false, with the error set, only when no context could be had. A failure inside body does
// not change the return value, so each caller keeps its own result variable. performAndWait runs
// body before returning, which keeps the locals captured by reference valid.
template <typename F>
bool ANADataStore::onContext(base::Error* error, F&& body) {
  store::ContextPtr context = contextForThread(error);
  if (!context) return false;
  context->performAndWait([&] { body(*context); });
  return true;
}

// Stays -1 when there is no context, when the count fails, or when it throws.
std::int64_t ANADataStore::entityCount(const std::string& entity, base::Error* error) {
  std::int64_t result = -1;
  onContext(error, [&](store::ManagedObjectContext& context) {
    try {
      base::Error countError;
      auto n = context.countForFetchRequest(store::FetchRequest(entity), &countError);
      if (!n) {
        ANA_ERROR(kDataStoreUnit, "Failed to count " + entity + " entity: " + describe(countError));
        setError(error, countError);
        return;
      }
      result = static_cast<std::int64_t>(*n);
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in fetch count: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
    }
  });
  return result;
}

// Sorting by ascending timestamp means a limit of 10 returns the ten oldest hits. The result is
// engaged only after the fetch succeeds: an empty vector means no hits, and none means failure.
// Fetched objects that are not ANAHit are skipped.
std::optional<std::vector<std::shared_ptr<ANAHit>>> ANADataStore::fetchHitsWithLimit(
    std::size_t limit, base::Error* error) {
  std::optional<std::vector<std::shared_ptr<ANAHit>>> result;
  onContext(error, [&](store::ManagedObjectContext& context) {
    try {
      store::FetchRequest request(kHitEntity);
      request.fetchLimit = limit;
      request.sortDescriptors = {store::SortDescriptor("timestamp", true)};
      base::Error fetchError;
      auto objects = context.executeFetchRequest(request, &fetchError);
      if (!objects) {
        ANA_ERROR(kDataStoreUnit, "Failed to query hits: " + describe(fetchError));
        setError(error, fetchError);
        return;
      }
      result.emplace();
      for (const auto& o : *objects)
        if (auto hit = std::dynamic_pointer_cast<ANAHit>(o)) result->push_back(hit);
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in hit fetch: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      result.reset();
    }
  });
  return result;
}

// The new hit lives only in this thread's context until save.
std::shared_ptr<ANAHit> ANADataStore::addHit(base::Error* error) {
  std::shared_ptr<ANAHit> hit;
  onContext(error, [&](store::ManagedObjectContext& context) {
    try {
      hit = context.insert<ANAHit>(kHitEntity);
      if (hit) hit->setAnaVersion(kANAVersion);
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in hit insertion: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      hit.reset();
    }
  });
  return hit;
}

// A failed fetch returns early, so found is engaged for the size checks below. Two or more
// properties with the same name give null after logging; none is created or deleted, so that name
// keeps giving null. With zero matches and createIfNeeded false, the result is null and no error
// is set.
std::shared_ptr<ANAProperty> ANADataStore::propertyForName(const std::string& name,
                                                           bool createIfNeeded,
                                                           base::Error* error) {
  std::shared_ptr<ANAProperty> property;
  onContext(error, [&](store::ManagedObjectContext& context) {
    std::optional<std::vector<store::ManagedObjectPtr>> found;
    try {
      store::FetchRequest request(kPropertyEntity);
      request.predicate = store::Predicate::format("%K == %@", {"name", name});
      base::Error fetchError;
      found = context.executeFetchRequest(request, &fetchError);
      if (!found) {
        ANA_ERROR(kDataStoreUnit, "Failed to query property " + name + ": " + describe(fetchError));
        setError(error, fetchError);
        return;
      }
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in property fetch: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      return;
    }
    if (found->size() == 1) {
      // Null if the single match is not an ANAProperty.
      property = std::dynamic_pointer_cast<ANAProperty>(found->front());
      return;
    }
    if (found->size() > 1) {
      ANA_ERROR(kDataStoreUnit, base::printfString("Found %u properties named %s",
                                          static_cast<unsigned>(found->size()), name.c_str()));
      return;
    }
    if (!createIfNeeded) return;
    try {
      property = context.insert<ANAProperty>(kPropertyEntity);
      if (property) {
        property->setAnaVersion(kANAVersion);
        property->setName(name);
      }
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in property insertion: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      property.reset();
    }
  });
  return property;
}

std::optional<std::vector<std::shared_ptr<ANAProperty>>> ANADataStore::fetchProperties(
    base::Error* error) {
  std::optional<std::vector<std::shared_ptr<ANAProperty>>> result;
  onContext(error, [&](store::ManagedObjectContext& context) {
    try {
      base::Error fetchError;
      auto objects = context.executeFetchRequest(store::FetchRequest(kPropertyEntity), &fetchError);
      if (!objects) {
        ANA_ERROR(kDataStoreUnit, "Failed to query properties: " + describe(fetchError));
        setError(error, fetchError);
        return;
      }
      result.emplace();
      for (const auto& o : *objects)
        if (auto p = std::dynamic_pointer_cast<ANAProperty>(o)) result->push_back(p);
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in property fetch: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      result.reset();
    }
  });
  return result;
}

void ANADataStore::deleteObject(const store::ManagedObjectPtr& object) { deleteObjects({object}); }

// Passes no error pointer. Null entries are skipped, and a deletion that throws is logged without
// stopping the rest.
void ANADataStore::deleteObjects(const std::vector<store::ManagedObjectPtr>& objects) {
  onContext(nullptr, [&](store::ManagedObjectContext& context) {
    for (const auto& o : objects) {
      try {
        if (o) context.deleteObject(o);
      } catch (const std::exception& e) {
        ANA_ERROR(kDataStoreUnit, "Exception raised in hit deletion: " + describe(e));
      }
    }
  });
}

// ok becomes true only when the fetch and every deletion succeed. An exception partway through
// leaves the earlier deletions pending in the context. Nothing reaches the file until save.
bool ANADataStore::deleteAll(const std::string& entity, base::Error* error) {
  bool ok = false;
  onContext(error, [&](store::ManagedObjectContext& context) {
    std::optional<std::vector<store::ManagedObjectPtr>> objects;
    try {
      store::FetchRequest request(entity);
      // The objects are only deleted, so their attribute values are not loaded.
      request.includesPropertyValues = false;
      base::Error fetchError;
      objects = context.executeFetchRequest(request, &fetchError);
      if (!objects) {
        ANA_ERROR(kDataStoreUnit, "Failed to query properties: " + describe(fetchError));
        setError(error, fetchError);
        return;
      }
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in entity fetch for deletion: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
      return;
    }
    try {
      for (const auto& o : *objects) context.deleteObject(o);
      ok = true;
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in entity deletion: " + describe(e));
      setError(error, storeError(store::kPersistentStoreOperationError));
    }
  });
  return ok;
}

// Also false when there is no context or the check throws, so these cases cannot be told apart
// from a context with no changes.
bool ANADataStore::hasChanges() {
  bool changes = false;
  onContext(nullptr, [&](store::ManagedObjectContext& context) {
    try {
      changes = context.hasChanges();
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in hasChanges: " + describe(e));
    }
  });
  return changes;
}

// Saves only the calling thread's context; changes made on another thread's context need a save on
// that thread.
bool ANADataStore::save(base::Error* error) {
  bool ok = false;
  onContext(error, [&](store::ManagedObjectContext& context) {
    try {
      base::Error saveError;
      ok = context.save(&saveError);
      if (!ok) setError(error, saveError);
    } catch (const std::exception& e) {
      ANA_ERROR(kDataStoreUnit, "Exception raised in save: " + describe(e));
      setError(error, storeError(store::kPersistentStoreSaveError));
      ok = false;
    }
  });
  return ok;
}
