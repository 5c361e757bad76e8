#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/model.h"

// Imports parsed JSON into objects of an entity class: find-or-create by the
// lookup attribute, attributes under the model's key mapping, related
// objects recursively, and the class's hooks found by name (see
// entity_class_hooks.h). Runs on the calling thread, which must be the
// context's queue.
//
// Nothing the store would refuse at save time enters the context: a value
// whose type the attribute cannot take (after the date and colour
// conversions) is left out with a logged warning, as is related data that is
// neither an object nor a lookup number; an object that would still fail
// validation (a required value missing) is taken out again, with the new
// objects made for it, and reported.

// Treatment of one related data element.
using RelationshipImportBlock =
    std::function<void(const store::RelationshipDescription&, const base::Value& element)>;

// The found or created object; null when the data is no dictionary or the
// object could not be kept, with `error` set (without `error`, the failure
// goes to StoreStack::handleErrors).
store::ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data,
                                            const store::ContextPtr& context,
                                            base::Error* error = nullptr);
// In the default context.
store::ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data,
                                            base::Error* error = nullptr);

// Imports a page of elements as ST_importFromObject would, one after another,
// but finds the objects they match (stored or unsaved) with one fetch per
// entity class instead of one per element. What it found holds for the
// batch's life on this thread: objects the batch makes are added, and an
// entity class of which anything else makes an object in the context
// meanwhile (a related object, a hook) is looked up one by one again.
class ST_ImportBatch {
 public:
  explicit ST_ImportBatch(store::ContextPtr context);
  ~ST_ImportBatch();
  ST_ImportBatch(const ST_ImportBatch&) = delete;
  ST_ImportBatch& operator=(const ST_ImportBatch&) = delete;

  // Finds the objects of the class these elements match, in one fetch. An
  // element whose lookup value is neither text nor a whole number is looked
  // up on its own at import.
  void findMatches(const std::string& entityClass, const std::vector<const base::Value*>& elements);
  // As ST_importFromObject(entityClass, data, context, error).
  store::ManagedObjectPtr importFromObject(const std::string& entityClass, const base::Value& data,
                                           base::Error* error = nullptr);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// An import refused because its data is no dictionary. Objects that fail
// validation carry the store's validation codes instead.
inline constexpr const char* kStoreStackImportErrorDomain = "StoreStackImportErrorDomain";
inline constexpr std::int64_t kImportRefusedDataError = 1;
// Imports each element in a child of the default context, saves it into the
// default context and answers the imported objects as found in `context`.
// The whole list or nothing: when it cannot be saved, none of it reaches the
// default context, the error goes to StoreStack::handleErrors and the answer
// is none. Called on the main thread with nothing unsaved in the default
// context, the pages go straight into it and a failure rolls it back.
std::optional<std::vector<store::ManagedObjectPtr>> ST_importFromArray(
    const std::string& entityClass, const base::Array& list, const store::ContextPtr& context);
std::optional<std::vector<store::ManagedObjectPtr>> ST_importFromArray(
    const std::string& entityClass, const base::Array& list);

// False when "shouldImport:" refused.
bool ST_importValuesForKeysWithObject(const store::ManagedObjectPtr& object,
                                      const base::Value& data);
bool ST_performDataImportFromObject(const store::ManagedObjectPtr& object, const base::Value& data,
                                    const RelationshipImportBlock& relationshipBlock);
void ST_setAttributes(const store::ManagedObjectPtr& object,
                      const std::vector<const store::AttributeDescription*>& attributes,
                      const base::Value& data);
void ST_setRelationships(const store::ManagedObjectPtr& object,
                         const std::vector<const store::RelationshipDescription*>& relationships,
                         const base::Value& data, const RelationshipImportBlock& block);
// True when the object has the "import<Key>:" hook, which is then called.
bool ST_importValue(const store::ManagedObjectPtr& object, const base::Value& value,
                    const std::string& key);
store::ManagedObjectPtr ST_findObjectForRelationship(
    const store::ManagedObjectPtr& object, const store::RelationshipDescription& relationship,
    const base::Value& element);
void ST_addObject(const store::ManagedObjectPtr& object, const store::ManagedObjectPtr& related,
                  const store::RelationshipDescription& relationship);
bool ST_preImport(const store::ManagedObjectPtr& object, const base::Value& data);
bool ST_postImport(const store::ManagedObjectPtr& object, const base::Value& data);
