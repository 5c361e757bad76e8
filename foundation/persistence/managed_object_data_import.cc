#include "foundation/persistence/managed_object_data_import.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "foundation/persistence/description_data_import.h"
#include "foundation/persistence/entity_class_hooks.h"
#include "foundation/persistence/import_checks.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/object_data_import.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/thread.h"
#include "platform/store/coordinator.h"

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

bool isColourAttribute(const store::AttributeDescription& attribute) {
  const base::Value& name = attribute.userInfo()["attributeValueClassName"];
  return name.isString() && name.string().ends_with("Color");
}

// A data key, with where the previous row held it: the rows of one list
// mostly share their keys' order, so the next row is looked at there first.
struct DataKey {
  DataKey(std::string k) : path(std::move(k)), plain(path.find('.') == std::string::npos) {}
  std::string path;
  bool plain;  // one dictionary level, no key path
  mutable std::size_t at = 0;

  // As ST_valueForKeyPath.
  const base::Value& in(const base::Value& data) const {
    if (!plain) return ST_valueForKeyPath(data, path);
    if (!data.isDictionary()) return base::absentValue();
    const base::Dictionary& d = data.dictionary();
    const auto first = d.begin();
    if (at < d.size() && first[static_cast<std::ptrdiff_t>(at)].first == path)
      return first[static_cast<std::ptrdiff_t>(at)].second;
    const base::Value* v = d.find(path);
    if (!v) return base::absentValue();
    for (std::size_t i = 0; i < d.size(); ++i)
      if (&first[static_cast<std::ptrdiff_t>(i)].second == v) at = i;
    return *v;
  }
};

// How one attribute is imported, read from the model and the hook registry
// once: the data keys it is looked up under (mapped key, then alternates),
// whether its value is converted, and its "import<Key>:" hook.
struct AttributePlan {
  const store::AttributeDescription* attribute = nullptr;
  std::vector<DataKey> keys;
  bool converts = false;  // a colour or a date: ST_valueForKeyPath decides
  bool colour = false;
  bool useDefault = false;
  EntityInstanceHook importHook;
};

struct RelationshipPlan {
  const store::RelationshipDescription* relationship = nullptr;
  DataKey key{std::string()};
  EntityInstanceHook importHook;
  EntityInstanceHook shouldHook;
};

struct EntityPlan {
  EntityInstanceHook shouldImport, willImport, didImport;
  std::vector<AttributePlan> attributes;
  std::vector<RelationshipPlan> relationships;
};

AttributePlan makeAttributePlan(const store::AttributeDescription& attribute,
                                const std::string& className) {
  AttributePlan plan;
  plan.attribute = &attribute;
  const base::Dictionary& info = attribute.userInfo();
  const base::Value& mapped = info["mappedKeyName"];
  plan.keys.push_back(mapped.isString() ? mapped.string() : attribute.name());
  for (int n = 1; n <= 9; ++n) {
    const base::Value& alternate = info["mappedKeyName." + std::to_string(n)];
    if (!alternate.isString()) break;
    plan.keys.push_back(alternate.string());
  }
  plan.converts =
      info["attributeValueClassName"].isString() || attribute.type() == store::AttributeType::Date;
  plan.colour = isColourAttribute(attribute);
  plan.useDefault = info["useDefaultValueWhenNotPresent"].boolValue();
  plan.importHook = ST_instanceHookForClass(
      className, "import" + ST_capitalizedFirstCharacterString(attribute.name()) + ":");
  return plan;
}

RelationshipPlan makeRelationshipPlan(const store::RelationshipDescription& relationship,
                                      const std::string& className) {
  RelationshipPlan plan;
  plan.relationship = &relationship;
  const std::string capitalized = ST_capitalizedFirstCharacterString(relationship.name());
  const base::Value& mapped = relationship.userInfo()["mappedKeyName"];
  plan.key = mapped.isString() ? mapped.string() : relationship.name();
  plan.importHook = ST_instanceHookForClass(className, "import" + capitalized + ":");
  plan.shouldHook = ST_instanceHookForClass(className, "shouldImport" + capitalized + ":");
  return plan;
}

EntityPlan makeEntityPlan(const store::EntityDescription& entity) {
  const std::string& className = entity.managedObjectClassName();
  EntityPlan plan;
  plan.shouldImport = ST_instanceHookForClass(className, "shouldImport:");
  plan.willImport = ST_instanceHookForClass(className, "willImport:");
  plan.didImport = ST_instanceHookForClass(className, "didImport:");
  for (const auto& a : entity.attributes())
    plan.attributes.push_back(makeAttributePlan(*a, className));
  for (const auto& r : entity.relationships())
    plan.relationships.push_back(makeRelationshipPlan(*r, className));
  return plan;
}

// The plans of the import in progress on this thread, made once per entity
// for the outermost import (or a whole batch): the model and the hooks do
// not change while it runs.
thread_local std::unordered_map<const store::EntityDescription*, EntityPlan>* tPlans = nullptr;

class PlanScope {
 public:
  PlanScope() : owner_(!tPlans) {
    if (owner_) tPlans = &own_;
  }
  ~PlanScope() {
    if (owner_) tPlans = nullptr;
  }
  PlanScope(const PlanScope&) = delete;
  PlanScope& operator=(const PlanScope&) = delete;

  const EntityPlan& planFor(const store::EntityDescription& entity) {
    // A scope that outlived the one owning the thread's plans keeps its own.
    auto& plans = tPlans ? *tPlans : own_;
    auto [it, fresh] = plans.try_emplace(&entity);
    if (fresh) it->second = makeEntityPlan(entity);
    return it->second;
  }

 private:
  bool owner_;
  std::unordered_map<const store::EntityDescription*, EntityPlan> own_;
};

// Stored values are plain; a converted colour (or any other container)
// bound for a binary attribute is kept as its archive.
base::Value storable(const store::AttributeDescription& attribute, base::Value value) {
  if (attribute.type() == store::AttributeType::Binary && (value.isDictionary() || value.isArray()))
    return base::Value(base::KeyedArchiver::archivedDataWithRootObject(value));
  return value;
}

void setAttribute(const ManagedObjectPtr& object, const AttributePlan& plan,
                  const base::Value& data) {
  const store::AttributeDescription& attribute = *plan.attribute;
  const std::string* key = nullptr;
  const base::Value* found = nullptr;
  if (!data.isNumber()) {
    for (const DataKey& k : plan.keys) {
      const base::Value& v = k.in(data);
      if (!v.isAbsent()) {
        key = &k.path;
        found = &v;
        break;
      }
    }
  }
  base::Value value;
  bool fromText = false;
  if (key) {
    fromText = found->isString();
    if (plan.converts)
      value = ST_convertedValueForAttribute(attribute, *found);
    else if (!found->isNull())
      value = *found;
  } else if (plan.useDefault) {
    value = attribute.defaultValue();
  } else {
    return;
  }
  if (plan.importHook) {
    plan.importHook(*object, value);
    return;
  }
  // Only a colour read from text is archived; an object given in its place
  // is no colour.
  if (plan.colour && !fromText && !value.isNil()) {
    ST_logImportWarning(
        "Import of %s: attribute \"%s\" (colour) cannot take a value of type %s; left out",
        object->entity().name().c_str(), attribute.name().c_str(), ST_valueKindName(value).c_str());
    return;
  }
  value = storable(attribute, std::move(value));
  // A value the store would refuse at save time stays out of the context:
  // one such value would fail that save and every later one.
  if (!attribute.isTransient()) {
    const std::string& entity = object->entity().name();
    if (value.isNil() && !attribute.isOptional()) {
      ST_logImportWarning("Import of %s: required attribute \"%s\" not cleared by an empty value",
                          entity.c_str(), attribute.name().c_str());
      return;
    }
    auto fitted = ST_valueFittingAttribute(attribute, value);
    if (!fitted) {
      ST_logImportWarning(
          "Import of %s: attribute \"%s\" (%s) cannot take a value of type %s; left out",
          entity.c_str(), attribute.name().c_str(),
          std::string(store::attributeTypeName(attribute.type())).c_str(),
          ST_valueKindName(value).c_str());
      return;
    }
    value = std::move(*fitted);
  }
  try {
    object->setValue(attribute.name(), std::move(value));
  } catch (const base::Exception&) {
    // An attribute the object cannot take leaves it as it was.
  }
}

void importRelationship(const ManagedObjectPtr& object, const RelationshipPlan& plan,
                        const base::Value& data, const RelationshipImportBlock& block) {
  const store::RelationshipDescription& relationship = *plan.relationship;
  if (plan.importHook) {
    plan.importHook(*object, data);
    return;
  }
  const base::Value& related = plan.key.in(data);
  if (related.isNil()) return;
  auto wanted = [&] { return !plan.shouldHook || plan.shouldHook(*object, related); };
  if (relationship.isToMany() && related.isArray()) {
    for (const base::Value& element : related.array())
      if (wanted()) block(relationship, element);
  } else if (related.isArray()) {
    ST_logImportWarning("Import of %s: to-one relationship \"%s\" cannot take a list; left out",
                        object->entity().name().c_str(), relationship.name().c_str());
  } else if (wanted()) {
    block(relationship, related);
  }
}

// Objects that imports in progress on this thread inserted, oldest first, so
// that an object that cannot be kept takes the ones made for it along.
thread_local std::vector<ManagedObjectPtr>* tInserted = nullptr;

class InsertedObjects {
 public:
  InsertedObjects() : owner_(!tInserted) {
    if (owner_) tInserted = &own_;
  }
  ~InsertedObjects() {
    if (owner_) tInserted = nullptr;
  }
  InsertedObjects(const InsertedObjects&) = delete;
  InsertedObjects& operator=(const InsertedObjects&) = delete;

  std::size_t mark() const { return tInserted->size(); }
  void add(const ManagedObjectPtr& object) { tInserted->push_back(object); }
  // Takes the object out again: a new one (and everything inserted for it
  // since `mark`) is deleted, a stored one loses its unsaved changes.
  void discard(const ManagedObjectPtr& object, std::size_t mark) {
    ContextPtr context = contextOf(object);
    std::vector<ManagedObjectPtr>& list = *tInserted;
    bool inserted = object->isInserted();
    if (context) {
      for (std::size_t i = list.size(); i > mark; --i)
        if (list[i - 1] != object) context->deleteObject(list[i - 1]);
      if (inserted)
        context->deleteObject(object);
      else
        context->refreshObject(object, false);
    }
    if (list.size() > mark) list.resize(mark);
  }

 private:
  bool owner_;
  std::vector<ManagedObjectPtr> own_;
};

// As ST_valueForAttribute, from the attribute's plan.
base::Value lookupValue(const base::Value& data, const AttributePlan& plan) {
  if (data.isNumber()) return base::Value();
  for (const DataKey& k : plan.keys) {
    const base::Value& v = k.in(data);
    if (!v.isAbsent()) return v;
  }
  return base::Value();
}

// Imports the data into the object; when the object then could not be
// saved, takes it out again (above) and answers why.
std::optional<base::Error> importChecked(const ManagedObjectPtr& object, bool isNew,
                                         const base::Value& data) {
  InsertedObjects inserted;
  std::size_t mark = inserted.mark();
  if (isNew) inserted.add(object);
  ST_importValuesForKeysWithObject(object, data);
  auto problem = ST_importValidationError(*object);
  if (!problem) return std::nullopt;
  inserted.discard(object, mark);
  ST_logImportWarning("Import of %s: %s; the object is not kept", object->entity().name().c_str(),
                      problem->localizedDescription().c_str());
  return problem;
}

void report(const base::Error& problem, base::Error* error) {
  if (error)
    *error = problem;
  else
    StoreStack::handleErrors(problem);
}

// What a lookup value is found by in a batch: a text or a whole number,
// never equal to each other, as single lookups hold them.
struct MatchKey {
  bool text = false;
  std::int64_t number = 0;
  std::string string;
  friend bool operator==(const MatchKey&, const MatchKey&) = default;
};

struct MatchKeyHash {
  std::size_t operator()(const MatchKey& k) const noexcept {
    return k.text ? std::hash<std::string>{}(k.string) : std::hash<std::int64_t>{}(k.number);
  }
};

using MatchMap = std::unordered_map<MatchKey, ManagedObjectPtr, MatchKeyHash>;

// The key of a lookup value; false for values matched any other way (reals,
// dates, nil), which are looked up on their own.
bool matchKey(const base::Value& value, MatchKey& key) {
  if (value.isString()) {
    key.text = true;
    key.number = 0;
    key.string = value.string();
    return true;
  }
  if (value.isInteger()) {
    key.text = false;
    key.number = value.integerValue();
    key.string.clear();
    return true;
  }
  return false;
}

}  // namespace

struct ST_ImportBatch::Impl {
  ContextPtr context;
  // Import plans made once for the whole batch.
  PlanScope plans;
  // Per entity class: its description and lookup attribute's plan, found once.
  struct EntityInfo {
    const store::EntityDescription* entity = nullptr;
    const store::AttributeDescription* lookup = nullptr;
    std::optional<AttributePlan> lookupPlan;
  };
  std::unordered_map<std::string, EntityInfo> entities;

  const EntityInfo& infoFor(const std::string& entityClass) {
    auto [it, fresh] = entities.try_emplace(entityClass);
    if (fresh) {
      EntityInfo& info = it->second;
      info.entity = ST_entityDescriptionInContext(entityClass, context);
      if (info.entity) info.lookup = ST_primaryAttributeToRelateBy(*info.entity);
      if (info.lookup)
        for (const auto& a : plans.planFor(*info.entity).attributes)
          if (a.attribute == info.lookup) info.lookupPlan = a;
    }
    return it->second;
  }
  // What was found up front for one entity by one attribute (its lookup
  // attribute, or the one a relationship relates by): the key of each value
  // looked for, with the first object holding it (null: none).
  struct Matches {
    const store::EntityDescription* entity = nullptr;
    std::string attribute;
    MatchMap found;
  };
  std::vector<Matches> matches;

  // Per relationship, read once per batch: the attribute it relates by and
  // the data key its related value is read from.
  struct RelatedKeys {
    const store::RelationshipDescription* relationship;
    std::string primary;
    std::optional<DataKey> lookup;
  };
  std::vector<RelatedKeys> relatedKeys;
  const RelatedKeys& keysOf(const store::RelationshipDescription& relationship) {
    for (const auto& k : relatedKeys)
      if (k.relationship == &relationship) return k;
    relatedKeys.push_back({&relationship, ST_primaryKey(relationship),
                           ST_lookupKeyForRelationship(base::Value(), relationship)});
    return relatedKeys.back();
  }
  const std::string& primaryKeyOf(const store::RelationshipDescription& relationship) {
    return keysOf(relationship).primary;
  }
  // As ST_relatedValueForRelationship.
  base::Value relatedValue(const base::Value& element,
                           const store::RelationshipDescription& relationship) {
    if (element.isNumber()) return element;
    const auto& key = keysOf(relationship).lookup;
    return key ? key->in(element) : base::Value();
  }

  Matches* matchesFor(const store::EntityDescription* entity, const std::string& attribute) {
    for (auto& m : matches)
      if (m.entity == entity && m.attribute == attribute) return &m;
    return nullptr;
  }
  void forget(const store::EntityDescription* entity) {
    std::erase_if(matches, [&](const Matches& m) { return m.entity == entity; });
  }
  // The entity of the object the batch itself is making.
  const store::EntityDescription* making = nullptr;
  std::pair<ST_CreationObserver, void*> previous;

  static void created(void* owner, const ManagedObjectPtr& object) {
    auto* self = static_cast<Impl*>(owner);
    if (self->previous.first) self->previous.first(self->previous.second, object);
    if (self->making && &object->entity() == self->making) {
      self->making = nullptr;
      return;
    }
    // Made by anything else: what was found for its entity may be stale.
    if (object->managedObjectContext() == self->context.get()) self->forget(&object->entity());
  }

  ManagedObjectPtr create(const store::EntityDescription& entity) {
    making = &entity;
    ManagedObjectPtr object = ST_createInstanceInContext(entity, context);
    making = nullptr;
    return object;
  }

  // Finds the objects of the entity whose attribute holds each of the values
  // (texts and whole numbers; others are left to single lookups), with one
  // fetch per page of values.
  void fetchMatches(const std::string& entityClass, const store::EntityDescription* entity,
                    const std::string& attribute, std::vector<base::Value> values) {
    MatchMap found;
    found.reserve(values.size());
    std::vector<store::PredicateArgument> wanted;
    wanted.reserve(values.size());
    MatchKey key;
    for (base::Value& value : values)
      if (matchKey(value, key) && found.emplace(key, nullptr).second)
        wanted.emplace_back(std::move(value));
    std::erase_if(matches,
                  [&](const Matches& m) { return m.entity == entity && m.attribute == attribute; });
    // SQLite bounds the values one statement may bind.
    constexpr std::size_t kPerFetch = 500;
    for (std::size_t from = 0; from < wanted.size(); from += kPerFetch) {
      // Moved, not copied: `wanted` is read no more.
      std::vector<store::PredicateArgument> part;
      if (wanted.size() <= kPerFetch)
        part = std::move(wanted);
      else
        part.assign(std::make_move_iterator(wanted.begin() + static_cast<std::ptrdiff_t>(from)),
                    std::make_move_iterator(
                        wanted.begin() +
                        static_cast<std::ptrdiff_t>(std::min(wanted.size(), from + kPerFetch))));
      // Built in place: a braced list would copy every value.
      std::vector<store::PredicateArgument> args;
      args.reserve(2);
      args.emplace_back(attribute);
      args.emplace_back(std::move(part));
      auto objects = ST_findAllWithPredicate(
          entityClass, store::Predicate::format("%K IN %@", std::move(args)), context);
      if (!objects) return;  // looked up one by one
      // In the order a single lookup takes the first of several.
      for (const auto& object : *objects) {
        auto hit = matchKey(object->valueForKey(attribute), key) ? found.find(key) : found.end();
        // A row matched in a way the keys do not tell: trust single lookups only.
        if (hit == found.end()) return;
        if (!hit->second) hit->second = object;
      }
    }
    matches.push_back({entity, attribute, std::move(found)});
  }

  // The same for the objects the elements' related data names, one
  // relationship level down (relationships a hook takes over are skipped).
  void fetchRelatedMatches(const store::EntityDescription& entity,
                           const std::vector<const base::Value*>& elements) {
    struct Wanted {
      const store::EntityDescription* entity;
      std::string attribute;
      std::vector<base::Value> values;
    };
    std::vector<Wanted> wanted;
    for (const RelationshipPlan& plan : plans.planFor(entity).relationships) {
      const store::RelationshipDescription& relationship = *plan.relationship;
      const store::EntityDescription* destination = relationship.destinationEntity();
      if (plan.importHook || !destination) continue;
      std::string attribute = primaryKeyOf(relationship);
      if (!destination->attribute(attribute)) continue;
      auto group = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& w) {
        return w.entity == destination && w.attribute == attribute;
      });
      if (group == wanted.end())
        group = wanted.insert(wanted.end(), {destination, std::move(attribute), {}});
      auto add = [&](const base::Value& element) {
        if (element.isDictionary() || element.isInteger())
          group->values.push_back(relatedValue(element, relationship));
      };
      for (const base::Value* element : elements) {
        if (!element || !element->isDictionary()) continue;
        const base::Value& related = plan.key.in(*element);
        if (related.isArray()) {
          if (relationship.isToMany())
            for (const base::Value& item : related.array()) add(item);
        } else {
          add(related);
        }
      }
    }
    for (Wanted& w : wanted)
      if (!w.values.empty())
        fetchMatches(w.entity->name(), w.entity, w.attribute, std::move(w.values));
  }
};

namespace {

// The batch whose import runs on this thread, if any.
thread_local ST_ImportBatch::Impl* tBatch = nullptr;

class BatchScope {
 public:
  explicit BatchScope(ST_ImportBatch::Impl* batch) : previous_(tBatch) { tBatch = batch; }
  ~BatchScope() { tBatch = previous_; }
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;

 private:
  ST_ImportBatch::Impl* previous_;
};

ManagedObjectPtr importFrom(const std::string& entityClass, const base::Value& data,
                            const ContextPtr& context, base::Error* error,
                            ST_ImportBatch::Impl* batch) {
  if (!context) return nullptr;
  if (!data.isDictionary()) {
    // Anything else would make an object with an empty lookup value.
    ST_logImportWarning("Import of %s: data of type %s is no object; refused", entityClass.c_str(),
                        ST_valueKindName(data).c_str());
    report(base::Error(kStoreStackImportErrorDomain, kImportRefusedDataError,
                       {{base::kLocalizedDescriptionKey,
                         "Import of " + entityClass + " refused: the data is " +
                             ST_valueKindName(data) + ", not an object."},
                        {"entity", entityClass}}),
           error);
    return nullptr;
  }
  BatchScope scope(batch ? batch : tBatch);
  // The look-ups of the object and of what it relates to read in one
  // transaction, not one each.
  store::ReadBatch reads(context->persistentStoreCoordinator());
  const ST_ImportBatch::Impl::EntityInfo* info = batch ? &batch->infoFor(entityClass) : nullptr;
  const store::EntityDescription* entity =
      info ? info->entity : ST_entityDescriptionInContext(entityClass, context);
  if (!entity) return nullptr;
  ManagedObjectPtr object;
  MatchKey key;
  bool keyed = false;
  const store::AttributeDescription* lookup =
      info ? info->lookup : ST_primaryAttributeToRelateBy(*entity);
  // Without a lookup attribute nothing can be matched: every import makes a new object.
  if (lookup) {
    base::Value value = info && info->lookupPlan ? lookupValue(data, *info->lookupPlan)
                                                 : ST_valueForAttribute(data, *lookup);
    bool found = false;
    if (batch) {
      auto* m = batch->matchesFor(entity, lookup->name());
      if (m && matchKey(value, key)) {
        auto hit = m->found.find(key);
        if (hit != m->found.end()) {
          keyed = true;
          object = hit->second;
          // One deleted since is looked up again.
          found = !object || !object->isDeleted();
        }
      }
    }
    if (!found) {
      keyed = false;
      object = ST_findFirstByAttribute(entityClass, lookup->name(), value, context);
    }
  }
  bool isNew = !object;
  if (isNew) object = batch ? batch->create(*entity) : ST_createInstanceInContext(*entity, context);
  if (!object) return nullptr;
  if (auto problem = importChecked(object, isNew, data)) {
    report(*problem, error);
    return nullptr;
  }
  if (batch && keyed && isNew)
    if (auto* m = batch->matchesFor(entity, lookup->name())) m->found[key] = object;
  return object;
}

// The related object the element names, found as ST_findObjectForRelationship
// would; in a batch, among what the batch found up front when it looked for
// that value (`key` then holds the value's key).
ManagedObjectPtr findRelated(ST_ImportBatch::Impl* batch, const ManagedObjectPtr& owner,
                             const store::RelationshipDescription& relationship,
                             const base::Value& element, MatchKey& key, bool& keyed) {
  keyed = false;
  const store::EntityDescription* destination = relationship.destinationEntity();
  if (batch && destination) {
    if (auto* m = batch->matchesFor(destination, batch->primaryKeyOf(relationship))) {
      base::Value value = batch->relatedValue(element, relationship);
      if (matchKey(value, key)) {
        auto hit = m->found.find(key);
        if (hit != m->found.end() && (!hit->second || !hit->second->isDeleted())) {
          keyed = true;
          return hit->second;
        }
      }
    }
  }
  return ST_findObjectForRelationship(owner, relationship, element);
}

}  // namespace

ST_ImportBatch::ST_ImportBatch(ContextPtr context) : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
  impl_->previous = ST_setCreationObserver(&Impl::created, impl_.get());
}

ST_ImportBatch::~ST_ImportBatch() {
  ST_setCreationObserver(impl_->previous.first, impl_->previous.second);
}

void ST_ImportBatch::findMatches(const std::string& entityClass,
                                 const std::vector<const base::Value*>& elements) {
  if (!impl_->context) return;
  // The entity and its lookup attribute's plan, as the batch's imports use them.
  const Impl::EntityInfo& info = impl_->infoFor(entityClass);
  const store::EntityDescription* entity = info.entity;
  if (!entity) return;
  if (const auto* lookup = info.lookup) {
    std::vector<base::Value> values;
    values.reserve(elements.size());
    for (const base::Value* element : elements)
      if (element && element->isDictionary())
        values.push_back(info.lookupPlan ? lookupValue(*element, *info.lookupPlan)
                                         : ST_valueForAttribute(*element, *lookup));
    impl_->fetchMatches(entityClass, entity, lookup->name(), std::move(values));
  }
  impl_->fetchRelatedMatches(*entity, elements);
}

ManagedObjectPtr ST_ImportBatch::importFromObject(const std::string& entityClass,
                                                  const base::Value& data, base::Error* error) {
  return importFrom(entityClass, data, impl_->context, error, impl_.get());
}

ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data,
                                     const ContextPtr& context, base::Error* error) {
  return importFrom(entityClass, data, context, error, nullptr);
}

ManagedObjectPtr ST_importFromObject(const std::string& entityClass, const base::Value& data,
                                     base::Error* error) {
  return ST_importFromObject(entityClass, data, ST_defaultContext(), error);
}

std::optional<std::vector<ManagedObjectPtr>> ST_importFromArray(const std::string& entityClass,
                                                                const base::Array& list,
                                                                const ContextPtr& context) {
  std::vector<store::PredicateArgument> ids;
  ids.reserve(list.size());
  // Reported once nothing of the list is left in the default context.
  std::optional<base::Error> failure;
  auto fail = [&](const base::Error& error) { failure = error; };
  // The list goes into `whole` a page at a time through a child of its own:
  // each page's objects found with one fetch per entity, then saved into
  // `whole` and let go, so that a long list holds only one page of objects
  // there. A page that cannot be saved leaves nothing of the list behind.
  //
  // When the default context holds no unsaved change and the import holds
  // its queue throughout (the main thread, for the main-queue default
  // context), `whole` is the default context itself and a failure rolls it
  // back to its saved state; each object then moves up once. Otherwise
  // `whole` is a child of the default context, as StoreStack::saveWithBlock
  // makes, which reaches it in one save once every page is in.
  ContextPtr top = ST_defaultContext();
  bool direct = false;
  if (top && top->concurrencyType() == store::ConcurrencyType::MainQueue &&
      base::isMainThread() && top->isOnQueue() && !top->hasChanges()) {
    // What is waiting to be announced is not the import's: a rollback would
    // drop it.
    top->processPendingChanges();
    direct = !top->hasChanges();
  }
  ContextPtr whole = direct ? top : ST_context();
  ContextPtr local = ST_contextWithParent(whole);
  auto pages = [&] {
    constexpr std::size_t kPage = 1000;
    std::vector<const base::Value*> page;
    std::vector<ManagedObjectPtr> objects;
    for (std::size_t from = 0; from < list.size(); from += kPage) {
      const std::size_t to = std::min(list.size(), from + kPage);
      page.clear();
      for (std::size_t i = from; i < to; ++i) page.push_back(&list[i]);
      objects.clear();
      {
        ST_ImportBatch batch(local);
        try {
          batch.findMatches(entityClass, page);
        } catch (const base::Exception&) {
          // Looked up one by one instead.
        }
        for (const base::Value* element : page)
          if (ManagedObjectPtr object = batch.importFromObject(entityClass, *element))
            objects.push_back(std::move(object));
      }
      // The objects live in the child; their permanent ids are the ones every
      // context shares. One request per page (each request walks the
      // context), for the related objects made too: the contexts above then
      // carry no temporary id to map.
      // These objects never left the child under their temporary ids, so
      // nothing needs the coordinator to remember them: a long list would
      // otherwise leave two map entries per object for the process's life.
      base::Error error;
      std::vector<ManagedObjectPtr> inserted = local->insertedObjects();
      if (!local->obtainPermanentIDsForObjects(inserted, &error, false)) {
        fail(error);
        break;
      }
      for (const auto& object : objects) ids.emplace_back(object->objectID());
      // Held by nothing but the child, the page's objects give their values
      // to `whole` instead of copying them.
      objects.clear();
      inserted.clear();
      if (!local->save(&error)) {
        fail(error);
        break;
      }
      local->reset();
    }
    local->reset();
  };
  if (direct) {
    try {
      local->performAndWait(pages);
    } catch (...) {
      local->performAndWait([&] { local->reset(); });
      top->rollback();
      throw;
    }
    if (failure) top->rollback();
  } else {
    local->performAndWait(pages);
    if (!failure) ST_saveWithErrorCallback(whole, fail);
  }
  if (failure) {
    StoreStack::handleErrors(*failure);
    return std::nullopt;
  }
  // Built in place: a braced list would copy every id.
  std::vector<store::PredicateArgument> args;
  args.emplace_back(std::move(ids));
  return ST_findAllWithPredicate(entityClass,
                                 store::Predicate::format("self IN %@", std::move(args)), context);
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
        // Related data is an object, or a number that is its lookup value.
        if (!element.isDictionary() && !element.isInteger() && !element.isReal()) {
          ST_logImportWarning(
              "Import of %s: relationship \"%s\" cannot take a value of type %s; left out",
              owner->entity().name().c_str(), relationship.name().c_str(),
              ST_valueKindName(element).c_str());
          return;
        }
        ST_ImportBatch::Impl* batch =
            tBatch && tBatch->context.get() == owner->managedObjectContext() ? tBatch : nullptr;
        MatchKey key;
        bool keyed = false;
        ManagedObjectPtr related = findRelated(batch, owner, relationship, element, key, keyed);
        bool isNew = !related;
        const store::EntityDescription* destination = relationship.destinationEntity();
        if (isNew) {
          ContextPtr context = contextOf(owner);
          if (!destination || !context) return;
          related = batch ? batch->create(*destination)
                          : ST_createInstanceInContext(*destination, context);
          if (!related) return;
        }
        if (importChecked(related, isNew, element)) return;
        if (batch && keyed && isNew)
          if (auto* m = batch->matchesFor(destination, batch->primaryKeyOf(relationship)))
            m->found[key] = related;
        ST_addObject(owner, related, relationship);
      });
}

bool ST_performDataImportFromObject(const ManagedObjectPtr& object, const base::Value& data,
                                    const RelationshipImportBlock& relationshipBlock) {
  if (!object) return false;
  PlanScope scope;
  const EntityPlan& plan = scope.planFor(object->entity());
  if (plan.shouldImport && !plan.shouldImport(*object, data)) return false;
  if (plan.willImport) plan.willImport(*object, data);
  for (const auto& attribute : plan.attributes) setAttribute(object, attribute, data);
  if (relationshipBlock)
    for (const auto& relationship : plan.relationships)
      importRelationship(object, relationship, data, relationshipBlock);
  if (plan.didImport) plan.didImport(*object, data);
  return true;
}

void ST_setAttributes(const ManagedObjectPtr& object,
                      const std::vector<const store::AttributeDescription*>& attributes,
                      const base::Value& data) {
  const std::string& className = object->entity().managedObjectClassName();
  for (const auto* attribute : attributes)
    if (attribute) setAttribute(object, makeAttributePlan(*attribute, className), data);
}

void ST_setRelationships(const ManagedObjectPtr& object,
                         const std::vector<const store::RelationshipDescription*>& relationships,
                         const base::Value& data, const RelationshipImportBlock& block) {
  const std::string& className = object->entity().managedObjectClassName();
  for (const auto* relationship : relationships)
    if (relationship && block)
      importRelationship(object, makeRelationshipPlan(*relationship, className), data, block);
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
