#include "content/loaders/kvt_stored_import.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <unordered_set>

#include "foundation/persistence/description_data_import.h"
#include "foundation/persistence/import_checks.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "foundation/persistence/store_stack.h"
#include "platform/store/context.h"

std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const std::vector<const base::Value*>& entries) {
  const store::EntityDescription* entity = ST_entityDescription(entityClass);
  const store::AttributeDescription* lookup =
      entity ? ST_primaryAttributeToRelateBy(*entity) : nullptr;
  if (!lookup) return std::nullopt;
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const base::Value* entry = entries[i];
    if (!entry || !entry->isDictionary()) continue;
    const base::Value value = ST_valueForAttribute(*entry, *lookup);
    // Numbers and texts are kept apart: the store compares them as stored.
    std::string key;
    if (value.isString() && !value.string().empty())
      key = "t" + value.string();
    else if (value.isInteger() || value.isBool() ||
             (value.isReal() && value.doubleValue() == std::trunc(value.doubleValue())))
      key = "n" + std::to_string(value.integerValue());
    else if (value.isReal())
      key = "n" + std::to_string(value.doubleValue());
    if (key.empty())
      return entityClass + " entry " + std::to_string(i) + " has no " + lookup->name();
    if (!seen.insert(key).second)
      return entityClass + " entry " + std::to_string(i) + " repeats the " + lookup->name() +
             " of an earlier one";
  }
  return std::nullopt;
}

std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const base::Array& entries) {
  std::vector<const base::Value*> list;
  list.reserve(entries.size());
  for (const base::Value& entry : entries) list.push_back(&entry);
  return KVTEntryKeyProblem(entityClass, list);
}

std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved) {
  if (auto problem = KVTEntryKeyProblem(entityClass, elements)) {
    ST_logImportWarning("Reply refused, the stored objects stay: %s", problem->c_str());
    return std::nullopt;
  }
  store::ContextPtr context = ST_defaultContext();
  if (!context) return std::nullopt;
  ST_setWorkingName(context, workingName);
  store::ContextPtr child = ST_contextWithParent(context);
  if (!child) return std::nullopt;
  std::vector<store::ManagedObjectID> ids;
  bool imported = false;
  child->performAndWait([&] {
    try {
      ST_setWorkingName(child, workingName);
      ST_truncateAllInContext(entityClass, child);
      std::vector<store::ManagedObjectPtr> objects;
      objects.reserve(elements.size());
      for (const base::Value& element : elements) {
        base::Error error;
        store::ManagedObjectPtr object = ST_importFromObject(entityClass, element, child, &error);
        if (!object) return;
        objects.push_back(std::move(object));
      }
      base::Error error;
      if (!child->obtainPermanentIDsForObjects(objects, &error)) return;
      if (!child->save(&error)) return;
      for (const auto& object : objects) ids.push_back(object->objectID());
      imported = true;
    } catch (const std::exception&) {
      imported = false;
    }
  });
  if (!imported) return std::nullopt;
  std::vector<store::ManagedObjectPtr> result;
  result.reserve(ids.size());
  for (const auto& id : ids) result.push_back(context->objectWithID(id));
  auto failed = std::make_shared<std::atomic<bool>>(false);
  ST_saveNestedContextsErrorHandler(
      context,
      [failed](const base::Error& error) {
        *failed = true;
        StoreStack::handleErrors(error);
      },
      [failed, saved = std::move(saved)] {
        if (saved) saved(!*failed);
      });
  return result;
}
