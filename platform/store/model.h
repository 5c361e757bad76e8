#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace store {

class EntityDescription;
class ManagedObjectModel;

enum class AttributeType {
  Integer16,
  Integer32,
  Integer64,
  Decimal,
  Double,
  Float,
  String,
  Boolean,
  Date,
  Binary,
};

// "string", "integer16", ...; the names model files use.
std::string_view attributeTypeName(AttributeType type);
std::optional<AttributeType> attributeTypeFromName(std::string_view name);

enum class DeleteRule { NoAction, Nullify, Cascade, Deny };

// What attributes and relationships share. Owned by its entity; immutable
// once the model is in use by a coordinator. Any thread may read.
class PropertyDescription {
 public:
  virtual ~PropertyDescription() = default;

  const std::string& name() const { return name_; }
  const EntityDescription& entity() const { return *entity_; }
  bool isOptional() const { return optional_; }
  bool isTransient() const { return transient_; }
  bool isIndexed() const { return indexed_; }
  const base::Dictionary& userInfo() const { return userInfo_; }
  // Position among the entity's attributes or among its relationships.
  std::size_t index() const { return index_; }

 protected:
  friend class EntityDescription;
  friend class ManagedObjectModel;
  std::string name_;
  EntityDescription* entity_ = nullptr;
  bool optional_ = true;
  bool transient_ = false;
  bool indexed_ = false;
  base::Dictionary userInfo_;
  std::size_t index_ = 0;
};

class AttributeDescription : public PropertyDescription {
 public:
  AttributeType type() const { return type_; }
  const base::Value& defaultValue() const { return default_; }

  AttributeDescription& setOptional(bool v) {
    optional_ = v;
    return *this;
  }
  AttributeDescription& setTransient(bool v) {
    transient_ = v;
    return *this;
  }
  AttributeDescription& setIndexed(bool v) {
    indexed_ = v;
    return *this;
  }
  AttributeDescription& setDefaultValue(base::Value v) {
    default_ = std::move(v);
    return *this;
  }
  AttributeDescription& setUserInfo(base::Dictionary d) {
    userInfo_ = std::move(d);
    return *this;
  }

 private:
  friend class EntityDescription;
  friend class ManagedObjectModel;
  AttributeType type_ = AttributeType::String;
  base::Value default_;
};

class RelationshipDescription : public PropertyDescription {
 public:
  const std::string& destinationEntityName() const { return destinationName_; }
  // Resolved when the model is finished; null before.
  const EntityDescription* destinationEntity() const { return destination_; }
  const std::string& inverseName() const { return inverseName_; }
  const RelationshipDescription* inverseRelationship() const { return inverse_; }
  bool isToMany() const { return toMany_; }
  bool isOrdered() const { return ordered_; }
  DeleteRule deleteRule() const { return deleteRule_; }
  // Position among the entity's to-one relationships, or among its to-many
  // ones: objects keep a slot for each kind only.
  std::size_t slot() const { return slot_; }

  RelationshipDescription& setOptional(bool v) {
    optional_ = v;
    return *this;
  }
  RelationshipDescription& setTransient(bool v) {
    transient_ = v;
    return *this;
  }
  RelationshipDescription& setInverse(std::string name) {
    inverseName_ = std::move(name);
    return *this;
  }
  RelationshipDescription& setOrdered(bool v) {
    ordered_ = v;
    return *this;
  }
  RelationshipDescription& setDeleteRule(DeleteRule r) {
    deleteRule_ = r;
    return *this;
  }
  RelationshipDescription& setUserInfo(base::Dictionary d) {
    userInfo_ = std::move(d);
    return *this;
  }

 private:
  friend class EntityDescription;
  friend class ManagedObjectModel;
  std::string destinationName_;
  const EntityDescription* destination_ = nullptr;
  std::string inverseName_;
  const RelationshipDescription* inverse_ = nullptr;
  bool toMany_ = false;
  bool ordered_ = false;
  DeleteRule deleteRule_ = DeleteRule::Nullify;
  std::size_t slot_ = 0;
};

// An entity: its name, the class its objects are made of, its attributes and
// relationships in declaration order. Built on one thread, then read-only.
class EntityDescription {
 public:
  EntityDescription(std::string name, std::string className = {});
  EntityDescription(const EntityDescription&) = delete;
  EntityDescription& operator=(const EntityDescription&) = delete;

  const std::string& name() const { return name_; }
  // The registered object class; the entity name when none was given.
  const std::string& managedObjectClassName() const { return className_; }
  const base::Dictionary& userInfo() const { return userInfo_; }
  EntityDescription& setUserInfo(base::Dictionary d) {
    userInfo_ = std::move(d);
    return *this;
  }
  EntityDescription& setManagedObjectClassName(std::string n) {
    className_ = std::move(n);
    return *this;
  }

  AttributeDescription& addAttribute(std::string name, AttributeType type);
  // A to-one (toMany false) or to-many relationship to the named entity.
  RelationshipDescription& addRelationship(std::string name, std::string destination, bool toMany);

  const std::vector<std::unique_ptr<AttributeDescription>>& attributes() const {
    return attributes_;
  }
  const std::vector<std::unique_ptr<RelationshipDescription>>& relationships() const {
    return relationships_;
  }
  std::size_t toOneCount() const { return toOneCount_; }
  std::size_t toManyCount() const { return relationships_.size() - toOneCount_; }
  const AttributeDescription* attribute(std::string_view name) const;
  const RelationshipDescription* relationship(std::string_view name) const;
  // An attribute or a relationship of that name.
  const PropertyDescription* property(std::string_view name) const;

  // A hash over what the stored form depends on (names, types, relationship
  // shapes); changes when the schema changes. Hex text.
  std::string versionHash() const;

  const ManagedObjectModel* model() const { return model_; }

 private:
  friend class ManagedObjectModel;
  std::unique_ptr<EntityDescription> clone() const;

  std::string name_;
  std::string className_;
  base::Dictionary userInfo_;
  std::vector<std::unique_ptr<AttributeDescription>> attributes_;
  std::vector<std::unique_ptr<RelationshipDescription>> relationships_;
  std::size_t toOneCount_ = 0;
  const ManagedObjectModel* model_ = nullptr;
};

// A set of entities. Built in code (addEntity) or read from a model file, then
// finished (relationships resolved, names checked) before first use. Shared
// read-only between threads once finished.
class ManagedObjectModel {
 public:
  ManagedObjectModel() = default;
  ManagedObjectModel(const ManagedObjectModel&) = delete;
  ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

  EntityDescription& addEntity(std::string name, std::string className = {});

  // Resolves destinations and inverses and checks every name. Idempotent;
  // after success the model must not change. Coordinators call it.
  bool finish(base::Error* error = nullptr);
  bool isFinished() const { return finished_; }

  const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
  const EntityDescription* entity(std::string_view name) const;
  // Entity name -> version hash text.
  base::Dictionary entityVersionHashesByName() const;

  // A model file: JSON, {"entities": [{"name", "class", "userInfo",
  // "attributes": [{"name", "type", "optional", "indexed", "transient",
  // "default", "userInfo"}], "relationships": [{"name", "destination",
  // "toMany", "ordered", "inverse", "deleteRule", "optional", "userInfo"}]}]}.
  static std::shared_ptr<ManagedObjectModel> fromFile(const std::string& path,
                                                      base::Error* error = nullptr);
  static std::shared_ptr<ManagedObjectModel> fromJSON(std::string_view text,
                                                      base::Error* error = nullptr);
  // A new model holding copies of every entity of the given models; null when
  // two define the same entity name.
  static std::shared_ptr<ManagedObjectModel> merged(
      const std::vector<std::shared_ptr<const ManagedObjectModel>>& models,
      base::Error* error = nullptr);
  // The merged model of every model file (extension kModelFileExtension) in a
  // bundle directory; null when there is none or one cannot be read.
  static std::shared_ptr<ManagedObjectModel> mergedModelFromBundle(const std::string& bundlePath,
                                                                   base::Error* error = nullptr);

 private:
  std::vector<std::unique_ptr<EntityDescription>> entities_;
  bool finished_ = false;
};

inline constexpr const char* kModelFileExtension = ".storemodel";

}  // namespace store
