#include "foundation/persistence/managed_object_data_import.h"

#include "foundation/persistence/description_data_import.h"
#include "foundation/persistence/entity_class_hooks.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/keyed_archive.h"

using store::ContextPtr;
using store::ManagedObjectPtr;

namespace {

// Calls the hook of that selector when the object has one; nothing otherwise.
std::optional<bool> callHook(const ManagedObjectPtr& object, const std::string& selector,
                             const base::Value& argument) {
  EntityInstanceHook hook = ST_instanceHook(*object, selector);
  if (!hook) return std::nullopt;
  return hook(*object, argument);
}

ContextPtr contextOf(const ManagedObjectPtr& object) {
  auto* context = object->managedObjectContext();
  return context ? context->shared_from_this() : nullptr;
}

// Stored values are plain; a converted colour (or any other container)
// bound for a binary attribute is kept as its archive.
base::Value storable(const store::AttributeDescription& attribute, base::Value value) {
  if (attribute.type() == store::AttributeType::Binary && (value.isDictionary() || value.isArray()))
    return base::Value(base::KeyedArchiver::archivedDataWithRootObject(value));
  return value;
}

void setAttribute(const ManagedObjectPtr& object, const store::AttributeDescription& attribute,
                  const base::Value& data) {
  auto key = ST_lookupKeyForAttribute(data, attribute);
  base::Value value;
  if (key) {
    value = ST_valueForKeyPath(attribute, *key, data);
  } else if (attribute.userInfo()["useDefaultValueWhenNotPresent"].boolValue()) {
    value = attribute.defaultValue();
  } else {
    return;
  }
  if (ST_importValue(object, value, attribute.name())) return;
  try {
    object->setValue(attribute.name(), storable(attribute, std::move(value)));
  } catch (const base::Exception&) {
    // An attribute the object cannot take leaves it as it was.
  }
}

void importRelationship(const ManagedObjectPtr& object,
                        const store::RelationshipDescription& relationship, const base::Value& data,
                        const RelationshipImportBlock& block) {
  std::string capitalized = ST_capitalizedFirstCharacterString(relationship.name());
  if (callHook(object, "import" + capitalized + ":", data)) return;
  const base::Value& mapped = relationship.userInfo()["mappedKeyName"];
  std::string key = mapped.isString() ? mapped.string() : relationship.name();
  const base::Value& related = ST_valueForKeyPath(data, key);
  if (related.isNil()) return;
  std::string shouldSelector = "shouldImport" + capitalized + ":";
  auto wanted = [&] {
    auto answer = callHook(object, shouldSelector, related);
    return !answer || *answer;
  };
  if (relationship.isToMany() && related.isArray()) {
    for (const base::Value& element : related.array())
      if (wanted()) block(relationship, element);
  } else if (wanted()) {
    block(relationship, related);
  }
}

}  // namespace

ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data,
                                     const ContextPtr& context) {
  if (!context) return nullptr;
  const store::EntityDescription* entity = ST_entityDescriptionInContext(entityClass, context);
  if (!entity) return nullptr;
  ManagedObjectPtr object;
  // Without a lookup attribute nothing can be matched: every import makes a new object.
  if (const auto* lookup = ST_primaryAttributeToRelateBy(*entity))
    object = ST_findFirstByAttribute(entityClass, lookup->name(),
                                     ST_valueForAttribute(data, *lookup), context);
  if (!object) object = ST_createInstanceInContext(*entity, context);
  if (!object) return nullptr;
  ST_importValuesForKeysWithObject(object, data);
  return object;
}

ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data) {
  return ST_importFromObject(entityClass, data, ST_defaultContext());
}

std::optional<std::vector<ManagedObjectPtr>> ST_importFromArray(const std::string& entityClass,
                                                                const base::Array& list,
                                                                const ContextPtr& context) {
  std::vector<store::PredicateArgument> ids;
  StoreStack::saveWithBlock([&](const ContextPtr& local) {
    std::vector<ManagedObjectPtr> objects;
    objects.reserve(list.size());
    for (const base::Value& element : list)
      if (ManagedObjectPtr object = ST_importFromObject(entityClass, element, local))
        objects.push_back(std::move(object));
    // The objects live in the child; their permanent ids are the ones every
    // context shares. One request for all of them: each request walks the context.
    base::Error error;
    if (!local->obtainPermanentIDsForObjects(objects, &error)) {
      StoreStack::handleErrors(error);
      return;
    }
    ids.reserve(objects.size());
    for (const auto& object : objects) ids.emplace_back(object->objectID());
  });
  return ST_findAllWithPredicate(
      entityClass,
      store::Predicate::format("self IN %@", {store::PredicateArgument(std::move(ids))}), context);
}

std::optional<std::vector<ManagedObjectPtr>> ST_importFromArray(const std::string& entityClass,
                                                                const base::Array& list) {
  return ST_importFromArray(entityClass, list, ST_defaultContext());
}

bool ST_importValuesForKeysWithObject(const ManagedObjectPtr& object, const base::Value& data) {
  if (!object) return false;
  std::weak_ptr<store::ManagedObject> weakObject = object;
  return ST_performDataImportFromObject(
      object, data,
      [weakObject](const store::RelationshipDescription& relationship, const base::Value& element) {
        ManagedObjectPtr owner = weakObject.lock();
        if (!owner) return;
        ManagedObjectPtr related = ST_findObjectForRelationship(owner, relationship, element);
        if (!related) {
          const store::EntityDescription* destination = relationship.destinationEntity();
          ContextPtr context = contextOf(owner);
          if (!destination || !context) return;
          related = ST_createInstanceInContext(*destination, context);
          if (!related) return;
        }
        ST_importValuesForKeysWithObject(related, element);
        ST_addObject(owner, related, relationship);
      });
}

bool ST_performDataImportFromObject(const ManagedObjectPtr& object, const base::Value& data,
                                    const RelationshipImportBlock& relationshipBlock) {
  if (!object) return false;
  if (!ST_preImport(object, data)) return false;
  const store::EntityDescription& entity = object->entity();
  std::vector<const store::AttributeDescription*> attributes;
  for (const auto& a : entity.attributes()) attributes.push_back(a.get());
  ST_setAttributes(object, attributes, data);
  std::vector<const store::RelationshipDescription*> relationships;
  for (const auto& r : entity.relationships()) relationships.push_back(r.get());
  ST_setRelationships(object, relationships, data, relationshipBlock);
  return ST_postImport(object, data);
}

void ST_setAttributes(const ManagedObjectPtr& object,
                      const std::vector<const store::AttributeDescription*>& attributes,
                      const base::Value& data) {
  for (const auto* attribute : attributes)
    if (attribute) setAttribute(object, *attribute, data);
}

void ST_setRelationships(const ManagedObjectPtr& object,
                         const std::vector<const store::RelationshipDescription*>& relationships,
                         const base::Value& data, const RelationshipImportBlock& block) {
  for (const auto* relationship : relationships)
    if (relationship && block) importRelationship(object, *relationship, data, block);
}

bool ST_importValue(const ManagedObjectPtr& object, const base::Value& value,
                    const std::string& key) {
  return callHook(object, "import" + ST_capitalizedFirstCharacterString(key) + ":", value)
      .has_value();
}

ManagedObjectPtr ST_findObjectForRelationship(const ManagedObjectPtr& object,
                                              const store::RelationshipDescription& relationship,
                                              const base::Value& element) {
  base::Value value = ST_relatedValueForRelationship(element, relationship);
  const store::EntityDescription* destination = relationship.destinationEntity();
  if (value.isNil() || !destination) return nullptr;
  std::string key = ST_primaryKey(relationship);
  if (!destination->attribute(key)) return nullptr;
  return ST_findFirstByAttribute(destination->name(), key, value, contextOf(object));
}

void ST_addObject(const ManagedObjectPtr& object, const ManagedObjectPtr& related,
                  const store::RelationshipDescription& relationship) {
  try {
    if (!relationship.isToMany()) {
      object->setObject(relationship.name(), related);
    } else {
      for (const auto& id : object->objectIDsForKey(relationship.name()))
        if (id == related->objectID()) return;  // already linked: keep its place
      object->addObject(relationship.name(), related);
    }
  } catch (const base::Exception&) {
    // A relationship the object cannot take stays unchanged.
  }
}

bool ST_preImport(const ManagedObjectPtr& object, const base::Value& data) {
  auto should = callHook(object, "shouldImport:", data);
  if (should && !*should) return false;
  callHook(object, "willImport:", data);
  return true;
}

bool ST_postImport(const ManagedObjectPtr& object, const base::Value& data) {
  callHook(object, "didImport:", data);
  return true;
}
