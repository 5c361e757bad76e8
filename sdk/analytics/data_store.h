#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

// One stored hit: when it was handed over, its parameters, where it goes.
// Used only on the thread of the context it came from.
class ANAHit : public store::ManagedObject {
 public:
  base::Date timestamp() const { return valueForKey("timestamp").date(); }
  void setTimestamp(base::Date date) { setValue("timestamp", date); }
  // The parameter dictionary, kept as a keyed archive; none without data.
  std::optional<base::Dictionary> parameters() const;
  // None clears the data.
  void setParameters(const std::optional<base::Dictionary>& parameters);
  std::string dispatchUrl() const { return valueForKey("dispatchUrl").string(); }
  void setDispatchUrl(const std::string& url) { setValue("dispatchUrl", url); }
  std::string anaVersion() const { return valueForKey("anaVersion").string(); }
  void setAnaVersion(const std::string& v) { setValue("anaVersion", v); }
};

// A named stored value of the SDK (the client id, the opt-out flag).
class ANAProperty : public store::ManagedObject {
 public:
  std::string name() const { return valueForKey("name").string(); }
  void setName(const std::string& name) { setValue("name", name); }
  std::optional<std::string> string() const;
  void setString(const std::optional<std::string>& s);
  std::optional<std::int64_t> number() const;
  void setNumber(const std::optional<std::int64_t>& n);
  std::string anaVersion() const { return valueForKey("anaVersion").string(); }
  void setAnaVersion(const std::string& v) { setValue("anaVersion", v); }
};

class ANACoreDataUtil {
 public:
  ANACoreDataUtil() = delete;
  // Adds the attribute; it is optional exactly when it is not required.
  static store::AttributeDescription& attributeNamed(store::EntityDescription& entity,
                                                     const std::string& name,
                                                     store::AttributeType type, bool indexed,
                                                     bool required);
};

class ANAClientId {
 public:
  ANAClientId() = delete;
  // A fresh random UUID, lower-case, 36 characters.
  static std::string generateClientId();
};

// Errors of the SDK's own domain.
class ANAError {
 public:
  ANAError() = delete;
  static base::Error errorWithCode(std::int64_t code);
  static base::Error errorWithCode(std::int64_t code, const std::string& description);
  static base::Error errorWithCode(std::int64_t code, const std::string& failedFilePath,
                                   const std::string& description);
  static base::Error errorWithCode(std::int64_t code, const base::Error& underlyingError,
                                   const std::string& description);
};

// The SDK's own object store: hits and properties in one SQLite file, one
// context per thread that touches it. Nothing is saved implicitly.
// Any thread; objects it returns belong to the calling thread's context.
class ANADataStore {
 public:
  static constexpr const char* kHitEntity = "ANAHit";
  static constexpr const char* kPropertyEntity = "ANAProperty";

  // Null with the error set when the file cannot be opened.
  static std::shared_ptr<ANADataStore> dataStoreWithPath(const std::string& path,
                                                         base::Error* error);
  static std::shared_ptr<ANADataStore> inMemoryDataStoreWithError(base::Error* error);
  // Builds the model and opens the store; without a coordinator when opening failed.
  ANADataStore(std::optional<std::string> path, base::Error* error);

  // Plain accessors. The entities belong to a model, which they keep alive.
  using EntityPtr = std::shared_ptr<const store::EntityDescription>;
  using ContextTable = std::unordered_map<std::thread::id, store::ContextPtr>;
  const std::optional<std::string>& path() const { return path_; }
  void setPath(std::optional<std::string> path) { path_ = std::move(path); }
  const EntityPtr& hitEntity() const { return hitEntity_; }
  void setHitEntity(EntityPtr entity) { hitEntity_ = std::move(entity); }
  const EntityPtr& propertyEntity() const { return propertyEntity_; }
  void setPropertyEntity(EntityPtr entity) { propertyEntity_ = std::move(entity); }
  const std::shared_ptr<store::ManagedObjectModel>& model() const { return model_; }
  void setModel(std::shared_ptr<store::ManagedObjectModel> model) { model_ = std::move(model); }
  // No coordinator: every operation fails as on a store that did not open.
  const store::CoordinatorPtr& coordinator() const { return coordinator_; }
  void setCoordinator(store::CoordinatorPtr coordinator) { coordinator_ = std::move(coordinator); }
  // The contexts by thread; a thread missing from the table gets a new one.
  ContextTable contexts();
  void setContexts(ContextTable contexts);

  store::ContextPtr contextForThread(base::Error* error);
  // -1 on failure.
  std::int64_t entityCount(const std::string& entity, base::Error* error);
  std::int64_t hitCount(base::Error* error) { return entityCount(kHitEntity, error); }
  std::int64_t propertyCount(base::Error* error) { return entityCount(kPropertyEntity, error); }
  // Oldest first; limit 0 for all. None on failure.
  std::optional<std::vector<std::shared_ptr<ANAHit>>> fetchHitsWithLimit(std::size_t limit,
                                                                         base::Error* error);
  // A new hit with its version set; the caller fills the rest.
  std::shared_ptr<ANAHit> addHit(base::Error* error);
  // The one property of that name (created when asked for); null when it is
  // missing, on failure, or when several share the name.
  std::shared_ptr<ANAProperty> propertyForName(const std::string& name, bool createIfNeeded,
                                               base::Error* error);
  std::optional<std::vector<std::shared_ptr<ANAProperty>>> fetchProperties(base::Error* error);
  void deleteObject(const store::ManagedObjectPtr& object);
  void deleteObjects(const std::vector<store::ManagedObjectPtr>& objects);
  bool deleteAll(const std::string& entity, base::Error* error);
  bool deleteAllHits(base::Error* error) { return deleteAll(kHitEntity, error); }
  bool deleteAllProperties(base::Error* error) { return deleteAll(kPropertyEntity, error); }
  bool hasChanges();
  bool save(base::Error* error);

 private:
  template <typename F>
  bool onContext(base::Error* error, F&& body);

  std::optional<std::string> path_;
  EntityPtr hitEntity_;
  EntityPtr propertyEntity_;
  std::shared_ptr<store::ManagedObjectModel> model_;
  store::CoordinatorPtr coordinator_;
  std::mutex contextsMutex_;
  ContextTable contexts_;
};
