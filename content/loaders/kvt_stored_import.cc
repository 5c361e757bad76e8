/*
 * Guards and performs the wholesale replacement of an entity's stored objects by the entries of a
 * reply. KVTEntryKeys turns each entry's lookup-attribute value into a comparable key.
 * KVTEntryKeyProblem uses those keys to find the first missing or repeated one.
 * KVTReplaceStoredObjects either refuses a reply with such a problem or drops the unkeyed entries,
 * then truncates and imports in a child context. Only when every step succeeded does that child's
 * save reach the default context, and the queued save to the store reports its outcome through a
 * callback.
 */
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

// With no entity description or no lookup attribute, lookup_ stays null, which makes keyOf always
// empty and keep always true.
KVTEntryKeys::KVTEntryKeys(const std::string& entityClass) : entityClass_(entityClass) {
  const store::EntityDescription* entity = ST_entityDescription(entityClass);
  lookup_ = entity ? ST_primaryAttributeToRelateBy(*entity) : nullptr;
}

std::string KVTEntryKeys::keyOf(const base::Value& entry) const {
  if (!lookup_ || !entry.isDictionary()) return {};
  const base::Value value = ST_valueForAttribute(entry, *lookup_);
  // Numbers and texts are kept apart: the store compares them as stored.
  if (value.isString() && !value.string().empty()) return "t" + value.string();
  // Whole reals fold into the integer form, so 3 and 3.0 both give "n3" and count as one object; a
  // fractional real keeps its decimal form below.
  if (value.isInteger() || value.isBool() ||
      (value.isReal() && value.doubleValue() == std::trunc(value.doubleValue())))
    return "n" + std::to_string(value.integerValue());
  if (value.isReal()) return "n" + std::to_string(value.doubleValue());
  return {};
}

bool KVTEntryKeys::keep(const base::Value& entry, std::size_t index) const {
  // Non-dictionaries and entities without a lookup pass through; only a dictionary whose key comes
  // out empty is dropped.
  if (!lookup_ || !entry.isDictionary() || !keyOf(entry).empty()) return true;
  ST_logImportWarning("%s entry %zu has no %s; left out", entityClass_.c_str(), index,
                      lookup_->name().c_str());
  return false;
}

std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const std::vector<const base::Value*>& entries) {
  const store::EntityDescription* entity = ST_entityDescription(entityClass);
  const store::AttributeDescription* lookup =
      entity ? ST_primaryAttributeToRelateBy(*entity) : nullptr;
  // Without a lookup attribute the entries cannot collide on one, so there is nothing to check.
  if (!lookup) return std::nullopt;
  const KVTEntryKeys keys(entityClass);
  std::unordered_set<std::string> seen;
  seen.reserve(entries.size());
  // Stops at the first problem, so the message names one entry by its index: for idents "a", "b",
  // "a" it reports entry 2 as a repeat.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const base::Value* entry = entries[i];
    if (!entry || !entry->isDictionary()) continue;
    std::string key = keys.keyOf(*entry);
    if (key.empty())
      return entityClass + " entry " + std::to_string(i) + " has no " + lookup->name();
    if (!seen.insert(std::move(key)).second)
      return entityClass + " entry " + std::to_string(i) + " repeats the " + lookup->name() +
             " of an earlier one";
  }
  return std::nullopt;
}

std::optional<std::string> KVTEntryKeyProblem(const std::string& entityClass,
                                              const base::Array& entries) {
  std::vector<const base::Value*> list;
  list.reserve(entries.size());
  // The pointers refer into `entries`, which outlives the nested call.
  for (const base::Value& entry : entries) list.push_back(&entry);
  return KVTEntryKeyProblem(entityClass, list);
}

std::optional<std::vector<store::ManagedObjectPtr>> KVTReplaceStoredObjects(
    const std::string& entityClass, const base::Array& elements, const std::string& workingName,
    std::function<void(bool saved)> saved, KVTBadEntries badEntries) {
  std::vector<const base::Value*> kept;
  kept.reserve(elements.size());
  if (badEntries == KVTBadEntries::kRefuseReply) {
    if (auto problem = KVTEntryKeyProblem(entityClass, elements)) {
      ST_logImportWarning("Reply refused, the stored objects stay: %s", problem->c_str());
      return std::nullopt;
    }
    // With no key problem, every entry goes on to the import.
    for (const base::Value& element : elements) kept.push_back(&element);
  } else {
    const KVTEntryKeys keys(entityClass);
    for (std::size_t i = 0; i < elements.size(); ++i)
      if (keys.keep(elements[i], i)) kept.push_back(&elements[i]);
    // Nothing usable is no reason to lose the stored list.
    if (kept.empty() && !elements.empty()) {
      ST_logImportWarning("Reply refused, the stored objects stay: no %s entry has its key",
                          entityClass.c_str());
      return std::nullopt;
    }
  }
  store::ContextPtr context = ST_defaultContext();
  if (!context) return std::nullopt;
  ST_setWorkingName(context, workingName);
  // The truncation and imports stay in this child until its save hands them to the parent.
  store::ContextPtr child = ST_contextWithParent(context);
  if (!child) return std::nullopt;
  std::vector<store::ManagedObjectID> ids;
  bool imported = false;
  // performAndWait blocks, so the captures by reference stay valid and `ids` and `imported` are
  // read only after it returns.
  child->performAndWait([&] {
    try {
      ST_setWorkingName(child, workingName);
      ST_truncateAllInContext(entityClass, child);
      std::vector<store::ManagedObjectPtr> objects;
      objects.reserve(kept.size());
      std::unordered_set<const store::ManagedObject*> seen;
      for (const base::Value* element : kept) {
        base::Error error;
        store::ManagedObjectPtr object = ST_importFromObject(entityClass, *element, child, &error);
        // Any failing import returns with `imported` still false; the child is never saved, so the
        // default context keeps its old objects.
        if (!object) return;
        // A repeated key updated the object of its first entry.
        if (seen.insert(object.get()).second) objects.push_back(std::move(object));
      }
      base::Error error;
      // Permanent IDs let the same objects be looked up from the parent context once the child has
      // saved.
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
  // Each ID is resolved in the default context, in the order of the objects' first appearance in
  // the reply.
  for (const auto& id : ids) result.push_back(context->objectWithID(id));
  // Shared by the two callbacks: the error handler marks the failure, and the completion passes
  // its negation to `saved`.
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
