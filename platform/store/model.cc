/*
 * Builds and checks an object model: entities with attributes and relationships, made in code or
 * read from a JSON model file. Adding properties assigns each one its index and, for
 * relationships, its slot; finish() then checks names and duplicates and resolves destination and
 * inverse names into pointers, and only a finished model is returned by fromJSON, fromFile, merged
 * or mergedModelFromBundle. Merging clones the entities of several unfinished models into one and
 * finishes that, so files may name each other's entities. versionHash() reduces an entity's stored
 * shape to 16 hex digits.
 */
#include "platform/store/model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/store/errors.h"

namespace store {

namespace {

// Both lookups below scan this table; it fixes the text used in model files and in version hashes.
constexpr std::pair<AttributeType, std::string_view> kTypeNames[] = {
    {AttributeType::Integer16, "integer16"}, {AttributeType::Integer32, "integer32"},
    {AttributeType::Integer64, "integer64"}, {AttributeType::Decimal, "decimal"},
    {AttributeType::Double, "double"},       {AttributeType::Float, "float"},
    {AttributeType::String, "string"},       {AttributeType::Boolean, "boolean"},
    {AttributeType::Date, "date"},           {AttributeType::Binary, "binary"},
};

// Names become SQL identifiers (always quoted as well), so only plain ones pass.
bool isPlainName(std::string_view s) {
  // At most 128 characters; the first must be a letter or underscore and the rest letters, digits
  // or underscores, so "_a1" passes while "2x" and "a-b" fail.
  if (s.empty() || s.size() > 128) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

base::Error modelError(const std::string& what) {
  // Every model problem is reported as a validation error whose description starts with "Invalid
  // object model: ".
  return base::Error::withDescription(base::kCocoaErrorDomain, kManagedObjectValidationError,
                                      "Invalid object model: " + what);
}

void fail(base::Error* error, const std::string& what) {
  // A null error pointer only drops the details; callers still return false or null.
  if (error) *error = modelError(what);
}

// Converts a parsed JSON value into a base::Value, recursing through arrays and objects.
base::Value fromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return base::Value::null();
    case nlohmann::json::value_t::boolean:
      return base::Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return base::Value(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // Unsigned JSON integers are cast to std::int64_t, since Value takes a signed 64-bit
      // integer.
      return base::Value(static_cast<std::int64_t>(j.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return base::Value(j.get<double>());
    case nlohmann::json::value_t::string:
      return base::Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      base::Array a;
      for (const auto& e : j) a.push_back(fromJson(e));
      return base::Value(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      base::Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), fromJson(it.value()));
      return base::Value(std::move(d));
    }
    default:
      // Any other JSON type, such as a discarded value, becomes an absent Value.
      return base::Value();
  }
}

base::Dictionary userInfoOf(const nlohmann::json& j) {
  auto it = j.find("userInfo");
  // A missing userInfo, or one that is not a JSON object, gives an empty dictionary.
  if (it == j.end() || !it->is_object()) return {};
  return fromJson(*it).dictionary();
}

}  // namespace

std::string_view attributeTypeName(AttributeType type) {
  for (const auto& [t, n] : kTypeNames)
    if (t == type) return n;
  // Any type not in the table falls back to "string".
  return "string";
}

std::optional<AttributeType> attributeTypeFromName(std::string_view name) {
  for (const auto& [t, n] : kTypeNames)
    if (n == name) return t;
  // Unknown names give nullopt, which parseModel turns into an error.
  return std::nullopt;
}

EntityDescription::EntityDescription(std::string name, std::string className)
    : name_(std::move(name)), className_(className.empty() ? name_ : std::move(className)) {}

AttributeDescription& EntityDescription::addAttribute(std::string name, AttributeType type) {
  auto a = std::make_unique<AttributeDescription>();
  a->name_ = std::move(name);
  a->type_ = type;
  a->entity_ = this;
  // The index is the attribute's position, which managed objects use to index their values and
  // changed-attribute bits.
  a->index_ = attributes_.size();
  attributes_.push_back(std::move(a));
  return *attributes_.back();
}

RelationshipDescription& EntityDescription::addRelationship(std::string name,
                                                            std::string destination, bool toMany) {
  auto r = std::make_unique<RelationshipDescription>();
  r->name_ = std::move(name);
  r->destinationName_ = std::move(destination);
  r->toMany_ = toMany;
  r->entity_ = this;
  r->index_ = relationships_.size();
  // To-one and to-many relationships are numbered separately: to-one A gets slot 0, to-many B gets
  // 1-1=0, to-one C gets 1, and to-many D gets 3-2=1.
  r->slot_ = toMany ? relationships_.size() - toOneCount_ : toOneCount_++;
  relationships_.push_back(std::move(r));
  return *relationships_.back();
}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
  // Linear scan returning the first match; finish() rejects duplicate names, so in a finished
  // model at most one matches.
  for (const auto& a : attributes_)
    if (a->name() == name) return a.get();
  return nullptr;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
  for (const auto& r : relationships_)
    if (r->name() == name) return r.get();
  return nullptr;
}

const PropertyDescription* EntityDescription::property(std::string_view name) const {
  // An attribute wins over a relationship of the same name, though finish() rejects such a clash.
  if (const auto* a = attribute(name)) return a;
  return relationship(name);
}

std::string EntityDescription::versionHash() const {
  // The canonical text lists non-transient properties in declaration order, e.g.
  // "E:Note|A:title:string|R:tags:Tag:m:o"; renaming, retyping, reordering or changing cardinality
  // changes the hash, while optional, indexed, userInfo and delete rules do not.
  std::string canon = "E:" + name_;
  for (const auto& a : attributes_) {
    if (a->isTransient()) continue;
    canon += "|A:" + a->name() + ":" + std::string(attributeTypeName(a->type()));
  }
  for (const auto& r : relationships_) {
    if (r->isTransient()) continue;
    canon += "|R:" + r->name() + ":" + r->destinationEntityName() + (r->isToMany() ? ":m" : ":1") +
             (r->isOrdered() ? ":o" : "");
  }
  std::uint64_t h = 1469598103934665603ull;
  // Each byte is xored into the hash, which is then multiplied, so byte order matters.
  for (unsigned char c : canon) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // 16 hex digits plus the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::unique_ptr<EntityDescription> EntityDescription::clone() const {
  auto e = std::make_unique<EntityDescription>(name_, className_);
  e->userInfo_ = userInfo_;
  for (const auto& a : attributes_) {
    // Re-adding in the same order gives each copy the same index and slot as its source;
    // destination and inverse pointers are not copied and are resolved again when the new model is
    // finished.
    auto& c = e->addAttribute(a->name(), a->type());
    c.optional_ = a->optional_;
    c.transient_ = a->transient_;
    c.indexed_ = a->indexed_;
    c.userInfo_ = a->userInfo_;
    c.default_ = a->default_;
  }
  for (const auto& r : relationships_) {
    auto& c = e->addRelationship(r->name(), r->destinationName_, r->toMany_);
    c.optional_ = r->optional_;
    c.transient_ = r->transient_;
    c.userInfo_ = r->userInfo_;
    c.inverseName_ = r->inverseName_;
    c.ordered_ = r->ordered_;
    c.deleteRule_ = r->deleteRule_;
  }
  return e;
}

EntityDescription& ManagedObjectModel::addEntity(std::string name, std::string className) {
  entities_.push_back(std::make_unique<EntityDescription>(std::move(name), std::move(className)));
  entities_.back()->model_ = this;
  // Any new entity makes the model unfinished, so the next finish() checks it all again.
  finished_ = false;
  return *entities_.back();
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
  for (const auto& e : entities_)
    if (e->name() == name) return e.get();
  return nullptr;
}

base::Dictionary ManagedObjectModel::entityVersionHashesByName() const {
  base::Dictionary d;
  for (const auto& e : entities_) d.set(e->name(), e->versionHash());
  return d;
}

bool ManagedObjectModel::finish(base::Error* error) {
  // A finished model is not checked again until an entity is added.
  if (finished_) return true;
  for (const auto& e : entities_) {
    if (!isPlainName(e->name())) return fail(error, "entity name '" + e->name() + "'"), false;
    // Each entity is counted against all the others, so a name used twice fails on its first
    // occurrence.
    if (std::count_if(entities_.begin(), entities_.end(),
                      [&](const auto& o) { return o->name() == e->name(); }) > 1)
      return fail(error, "entity '" + e->name() + "' defined twice"), false;
    std::vector<std::string> names;
    for (const auto& a : e->attributes()) names.push_back(a->name());
    // Attributes and relationships share one namespace, so an attribute and a relationship with
    // the same name are a duplicate.
    for (const auto& r : e->relationships()) names.push_back(r->name());
    for (const auto& n : names)
      if (!isPlainName(n)) return fail(error, "property name '" + n + "' of " + e->name()), false;
    std::sort(names.begin(), names.end());
    // After sorting, equal names sit side by side, so one adjacent_find finds any duplicate.
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
      return fail(error, "duplicate property in " + e->name()), false;
  }
  // Destinations are resolved in a second pass, after every entity name has been checked, so a
  // relationship may point to an entity defined later.
  for (const auto& e : entities_) {
    for (const auto& r : e->relationships_) {
      r->destination_ = entity(r->destinationName_);
      if (!r->destination_)
        return fail(error, "relationship " + e->name() + "." + r->name() +
                               " has unknown destination '" + r->destinationName_ + "'"),
               false;
      // Only to-many relationships keep the ordered flag; a to-one marked ordered is quietly
      // cleared.
      if (!r->toMany_) r->ordered_ = false;
      r->inverse_ = nullptr;
      if (!r->inverseName_.empty()) {
        // The inverse is looked up on the destination entity, not on the entity that owns the
        // relationship.
        r->inverse_ = r->destination_->relationship(r->inverseName_);
        if (!r->inverse_)
          return fail(error, "relationship " + e->name() + "." + r->name() +
                                 " has unknown inverse '" + r->inverseName_ + "'"),
                 false;
      }
    }
  }
  finished_ = true;
  return true;
}

namespace {
// Declared ahead so fromJSON can appear before the definitions below.
std::shared_ptr<ManagedObjectModel> parseModel(std::string_view text, base::Error* error);
std::string readFile(const std::string& path, base::Error* error, bool& ok);
}  // namespace

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::fromJSON(std::string_view text,
                                                                 base::Error* error) {
  auto model = parseModel(text, error);
  // A parse error or a failed finish() both give null, with error set when the caller passed one.
  if (!model || !model->finish(error)) return nullptr;
  return model;
}

namespace {
std::shared_ptr<ManagedObjectModel> parseModel(std::string_view text, base::Error* error) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("entities") ||
      !root["entities"].is_array()) {
    fail(error, "model file is not a JSON object with an \"entities\" list");
    return nullptr;
  }
  auto model = std::make_shared<ManagedObjectModel>();
  // at() on a missing key, or get() on a value of the wrong JSON type, throws; the handler turns
  // that into a model error.
  try {
    for (const auto& je : root["entities"]) {
      auto& e =
          model->addEntity(je.at("name").get<std::string>(), je.value("class", std::string()));
      e.setUserInfo(userInfoOf(je));
      for (const auto& ja : je.value("attributes", nlohmann::json::array())) {
        auto type = attributeTypeFromName(ja.at("type").get<std::string>());
        if (!type) {
          fail(error, "unknown attribute type '" + ja.at("type").get<std::string>() + "'");
          return nullptr;
        }
        auto& a = e.addAttribute(ja.at("name").get<std::string>(), *type);
        // Defaults when a key is missing: optional true, indexed false, transient false.
        a.setOptional(ja.value("optional", true))
            .setIndexed(ja.value("indexed", false))
            .setTransient(ja.value("transient", false))
            .setUserInfo(userInfoOf(ja));
        if (ja.contains("default")) a.setDefaultValue(fromJson(ja["default"]));
      }
      for (const auto& jr : je.value("relationships", nlohmann::json::array())) {
        auto& r =
            e.addRelationship(jr.at("name").get<std::string>(),
                              jr.at("destination").get<std::string>(), jr.value("toMany", false));
        r.setOrdered(jr.value("ordered", false))
            .setInverse(jr.value("inverse", std::string()))
            .setOptional(jr.value("optional", true))
            .setTransient(jr.value("transient", false))
            .setUserInfo(userInfoOf(jr));
        // Missing deleteRule means nullify; any name outside the four known ones fails the whole
        // parse.
        std::string rule = jr.value("deleteRule", std::string("nullify"));
        if (rule == "nullify")
          r.setDeleteRule(DeleteRule::Nullify);
        else if (rule == "cascade")
          r.setDeleteRule(DeleteRule::Cascade);
        else if (rule == "deny")
          r.setDeleteRule(DeleteRule::Deny);
        else if (rule == "noAction")
          r.setDeleteRule(DeleteRule::NoAction);
        else {
          fail(error, "unknown delete rule '" + rule + "'");
          return nullptr;
        }
      }
    }
  } catch (const nlohmann::json::exception& ex) {
    fail(error, ex.what());
    return nullptr;
  }
  return model;
}

std::string readFile(const std::string& path, base::Error* error, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // ok separates a missing file from an empty one, since both return an empty string.
  ok = static_cast<bool>(in);
  if (!in) {
    if (error)
      *error = base::Error(base::kCocoaErrorDomain, 260,
                           {{base::kLocalizedDescriptionKey, "No model file at " + path},
                            {kFilePathErrorKey, path}});
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::fromFile(const std::string& path,
                                                                 base::Error* error) {
  bool ok = false;
  std::string text = readFile(path, error, ok);
  // Text that cannot be read stops here, with the file error already set.
  return ok ? fromJSON(text, error) : nullptr;
}

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::merged(
    const std::vector<std::shared_ptr<const ManagedObjectModel>>& models, base::Error* error) {
  auto out = std::make_shared<ManagedObjectModel>();
  for (const auto& m : models) {
    // Null entries in the list are skipped.
    if (!m) continue;
    for (const auto& e : m->entities()) {
      // Each entity name may appear in only one input model; the first repeat fails the merge.
      if (out->entity(e->name())) {
        fail(error, "entity '" + e->name() + "' is in more than one model");
        return nullptr;
      }
      // Entities are cloned, so the input models are left untouched, and each clone is repointed
      // to the merged model.
      out->entities_.push_back(e->clone());
      out->entities_.back()->model_ = out.get();
    }
  }
  if (!out->finish(error)) return nullptr;
  return out;
}

std::shared_ptr<ManagedObjectModel> ManagedObjectModel::mergedModelFromBundle(
    const std::string& bundlePath, base::Error* error) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // Lists only the top level of the bundle directory; an unreadable directory simply ends the
  // listing and then fails as having no model file.
  for (fs::directory_iterator it(bundlePath, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == kModelFileExtension)
      files.push_back(it->path());
  if (files.empty()) {
    fail(error, "no model file in " + bundlePath);
    return nullptr;
  }
  // Sorting fixes the order in which entities are merged whatever order the directory is listed
  // in.
  std::sort(files.begin(), files.end());
  std::vector<std::shared_ptr<const ManagedObjectModel>> models;
  // Files may refer to each other's entities: only the merged model is finished.
  for (const auto& f : files) {
    bool ok = false;
    std::string text = readFile(f.string(), error, ok);
    auto m = ok ? parseModel(text, error) : nullptr;
    // The first file that cannot be read or parsed fails the whole bundle, keeping that file's
    // error.
    if (!m) return nullptr;
    models.push_back(std::move(m));
  }
  return merged(models, error);
}

}  // namespace store
