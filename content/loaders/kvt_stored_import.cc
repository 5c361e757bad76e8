#include "content/loaders/kvt_stored_import.h"

#include <atomic>
#include <exception>
#include <memory>

#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/store/context.h"

std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved) {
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
