/*
 * Wraps JSON dictionaries and arrays as graph objects that convert nested containers lazily. A
 * dictionary or array value becomes an FNGraphObject or FNGraphObjectArray the first time it is
 * read, and that wrapper is cached, so later reads and edits share it. FNGraphValue holds a plain
 * value, an object or an array, and jsonValue/toValue rebuild plain JSON by recursing through the
 * cached wrappers. Dynamic dispatch is emulated with selector strings: colon-free names read a
 * key, and one-colon names beginning with "set" write one. A protocol counts as implemented only
 * when its selectors all fit those shapes.
 */
#include "sdk/friendnet/graph_object.h"

#include <algorithm>

#include "platform/base/error.h"

namespace {

// Selectors the class implements itself.
const std::vector<std::string>& ownSelectors() {
  // Selectors that respondsToSelector accepts whatever their shape; the colon-free ones would also
  // pass as getters.
  static const std::vector<std::string> s = {"count",
                                             "objectForKey:",
                                             "keyEnumerator",
                                             "removeObjectForKey:",
                                             "setObject:forKey:",
                                             "description",
                                             "isEqual:",
                                             "hash",
                                             "class",
                                             "self",
                                             "respondsToSelector:",
                                             "conformsToProtocol:"};
  return s;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

FNGraphValue::FNGraphValue(base::Value value) : value_(std::move(value)) {}
FNGraphValue::FNGraphValue(std::shared_ptr<FNGraphObject> object) : object_(std::move(object)) {
  // A null object leaves a default-constructed plain value.
  if (!object_) value_ = base::Value();
}
FNGraphValue::FNGraphValue(std::shared_ptr<FNGraphObjectArray> array) : array_(std::move(array)) {}

base::Value FNGraphValue::toValue() const {
  if (object_) return object_->jsonValue();
  if (array_) return array_->jsonValue();
  return value_;
}

bool FNGraphValue::isIdenticalTo(const FNGraphValue& other) const {
  // Objects and arrays compare by pointer, not content, so two equal dictionaries in separate
  // wrappers are not identical; plain values compare by value.
  if (object_ || other.object_) return object_ == other.object_;
  if (array_ || other.array_) return array_ == other.array_;
  return value_ == other.value_;
}

const FNGraphProtocol& FNGraphProtocol::nsObject() {
  static const FNGraphProtocol p{"NSObject",
                                 {"isEqual:", "hash", "class", "self", "description",
                                  "respondsToSelector:", "conformsToProtocol:"},
                                 {"debugDescription"},
                                 {}};
  return p;
}

const FNGraphProtocol& FNGraphProtocol::graphObject() {
  static const FNGraphProtocol p{
      "FNGraphObject",
      {"count", "objectForKey:", "keyEnumerator", "removeObjectForKey:", "setObject:forKey:"},
      {},
      {&nsObject()}};
  return p;
}

bool FNGraphProtocol::conformsTo(const FNGraphProtocol& other) const {
  // Conformance is identity of the static protocol record, searched depth-first through adopted
  // protocols; null entries are skipped.
  if (this == &other) return true;
  return std::any_of(adoptedProtocols.begin(), adoptedProtocols.end(),
                     [&](const FNGraphProtocol* p) { return p && p->conformsTo(other); });
}

std::shared_ptr<FNGraphObject> FNGraphObject::graphObject() {
  return std::make_shared<FNGraphObject>();
}

std::shared_ptr<FNGraphObject> FNGraphObject::graphObjectWrappingDictionary(
    const base::Dictionary& d) {
  auto object = std::make_shared<FNGraphObject>();
  object->json_ = d;
  return object;
}

FNGraphValue FNGraphObject::graphObjectWrappingObject(const FNGraphValue& object) {
  // Already-wrapped values come back unchanged, so wrapping twice keeps the same shared object.
  if (object.graphObject() || object.graphArray()) return object;
  const base::Value& v = object.value();
  if (v.isDictionary()) return FNGraphValue(graphObjectWrappingDictionary(v.dictionary()));
  if (v.isArray())
    return FNGraphValue(FNGraphObjectArray::graphObjectArrayWrappingArray(v.array()));
  // Strings, numbers and other scalars pass through unchanged.
  return object;
}

bool FNGraphObject::isGraphObjectID(const std::shared_ptr<FNGraphObject>& anObject,
                                    const std::shared_ptr<FNGraphObject>& anotherObject) {
  // The same non-null pointer matches without an id. Otherwise both objects need an "id" string
  // and the strings must be equal, so two objects without ids never match.
  if (anObject && anObject == anotherObject) return true;
  if (!anObject || !anotherObject) return false;
  FNGraphValue a = anObject->objectForKey("id");
  FNGraphValue b = anotherObject->objectForKey("id");
  return a.value().isString() && b.value().isString() && a.value().string() == b.value().string();
}

FNGraphObjectImplType FNGraphObject::inferredImplTypeForSelector(std::string_view selector) {
  // "name" has no colon, so it is a Getter. "setName:" has one colon, starts with "set" and is at
  // least 5 long, so it is a Setter. "set:" is too short and "objectForKey:" lacks the prefix, so
  // both are None.
  auto colons = std::count(selector.begin(), selector.end(), ':');
  if (colons == 0) return FNGraphObjectImplType::Getter;
  if (colons == 1 && selector.size() >= 5 && selector.substr(0, 3) == "set") {
    return FNGraphObjectImplType::Setter;
  }
  return FNGraphObjectImplType::None;
}

bool FNGraphObject::isProtocolImplementationInferable(const FNGraphProtocol& protocol,
                                                      bool checkFNGraphObjectAdoption) {
  const FNGraphProtocol& graphProtocol = FNGraphProtocol::graphObject();
  // Only the top-level call demands adoption of FNGraphObject; recursive calls pass false, and
  // reaching FNGraphObject itself ends that branch as inferable.
  if (checkFNGraphObjectAdoption && !protocol.conformsTo(graphProtocol)) return false;
  if (&protocol == &graphProtocol) return true;
  // Any optional selector rules the protocol out.
  if (!protocol.optionalInstanceSelectors.empty()) return false;
  for (const auto& selector : protocol.requiredInstanceSelectors) {
    if (inferredImplTypeForSelector(selector) == FNGraphObjectImplType::None) return false;
  }
  for (const FNGraphProtocol* adopted : protocol.adoptedProtocols) {
    if (!adopted || !isProtocolImplementationInferable(*adopted, false)) return false;
  }
  return true;
}

FNGraphValue FNGraphObject::objectForKey(std::string_view key) {
  // A key converted earlier returns its cached wrapper, so repeated reads share one object.
  if (auto it = wrapped_.find(std::string(key)); it != wrapped_.end()) return it->second;
  const base::Value* v = json_.find(key);
  if (!v) return {};
  FNGraphValue plain(*v);
  FNGraphValue wrapped = graphObjectWrappingObject(plain);
  if (wrapped.graphObject() || wrapped.graphArray()) {
    // Caches the wrapper and nulls the JSON slot. The key stays in json_ for keys() and jsonValue,
    // while wrapped_ holds the live content.
    wrapped_[std::string(key)] = wrapped;
    json_.set(key, base::Value::null());
  }
  return wrapped;
}

void FNGraphObject::setObject(const FNGraphValue& object, std::string_view key) {
  if (object.graphObject() || object.graphArray()) {
    // Containers live in wrapped_ with a null placeholder in json_. Plain values erase any cached
    // wrapper first, so a stale one can't shadow the new value.
    json_.set(key, base::Value::null());
    wrapped_[std::string(key)] = object;
    return;
  }
  wrapped_.erase(std::string(key));
  json_.set(key, object.value());
}

void FNGraphObject::removeObjectForKey(std::string_view key) {
  wrapped_.erase(std::string(key));
  // Clears both stores so the key disappears from reads, keys and JSON output.
  json_.remove(key);
}

void FNGraphObject::graphObjectifyAll() {
  // objectForKey only overwrites existing keys with null, so the key set is unchanged while every
  // container gets converted.
  for (const std::string& key : json_.keys()) objectForKey(key);
}

std::vector<std::string> FNGraphObject::keyEnumerator() {
  // Converts every nested container before returning the keys.
  graphObjectifyAll();
  return json_.keys();
}

bool FNGraphObject::respondsToSelector(std::string_view selector) const {
  // Listed selectors answer true, and so does any getter- or setter-shaped name, so every
  // colon-free name is reported as supported.
  return contains(ownSelectors(), selector) ||
         inferredImplTypeForSelector(selector) != FNGraphObjectImplType::None;
}

bool FNGraphObject::conformsToProtocol(const FNGraphProtocol& protocol) const {
  // The two built-in protocols always conform; any other must adopt FNGraphObject and be
  // inferable.
  if (&protocol == &FNGraphProtocol::graphObject() || &protocol == &FNGraphProtocol::nsObject()) {
    return true;
  }
  return isProtocolImplementationInferable(protocol, true);
}

FNGraphValue FNGraphObject::forwardInvocation(std::string_view selector,
                                              const FNGraphValue& argument) {
  // "count" is handled before inference, which would otherwise read it as the key "count".
  if (selector == "count") return FNGraphValue(base::Value(count()));
  switch (inferredImplTypeForSelector(selector)) {
    case FNGraphObjectImplType::Setter: {
      // Strips "set" and the trailing colon, then lowercases a leading ASCII capital:
      // "setFirstName:" becomes "firstName".
      std::string key(selector.substr(3, selector.size() - 4));
      if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z')
        key[0] = static_cast<char>(key[0] - 'A' + 'a');
      setObject(argument, key);
      return {};
    }
    case FNGraphObjectImplType::Getter:
      // The whole selector is the key, so "first_name" reads that key.
      return objectForKey(selector);
    case FNGraphObjectImplType::None:
      break;
  }
  // Colon-bearing selectors that are not setters end here with an invalid-argument exception.
  throw base::Exception(
      base::kInvalidArgumentException,
      "-[FNGraphObject " + std::string(selector) + "]: unrecognized selector sent to instance");
}

base::Value FNGraphObject::jsonValue() const {
  base::Dictionary out;
  for (const auto& [key, value] : json_) {
    auto it = wrapped_.find(key);
    // Wrapped keys take their content from the cached wrapper, recursing through nested objects;
    // other keys use the stored JSON value.
    out.set(key, it == wrapped_.end() ? value : it->second.toValue());
  }
  return base::Value(std::move(out));
}

std::shared_ptr<FNGraphObjectArray> FNGraphObjectArray::graphObjectArrayWrappingArray(
    const base::Array& a) {
  auto array = std::make_shared<FNGraphObjectArray>();
  array->elements_.reserve(a.size());
  // Elements are stored as plain values; objectAtIndex converts them one at a time.
  for (const auto& v : a) array->elements_.emplace_back(v);
  return array;
}

FNGraphValue FNGraphObjectArray::objectAtIndex(std::size_t index) {
  // An out-of-range read returns an empty value instead of throwing.
  if (index >= elements_.size()) return {};
  FNGraphValue& slot = elements_[index];
  if (!slot.graphObject() && !slot.graphArray()) {
    FNGraphValue wrapped = FNGraphObject::graphObjectWrappingObject(slot);
    // Only a converted container replaces the slot; scalars stay plain, and the stored wrapper is
    // shared by later reads.
    if (wrapped.graphObject() || wrapped.graphArray()) slot = wrapped;
  }
  return slot;
}

void FNGraphObjectArray::insertObject(const FNGraphValue& object, std::size_t index) {
  // An index past the end is clamped, so the object is appended: index 9 on 3 elements inserts at
  // 3.
  elements_.insert(
      elements_.begin() + static_cast<std::ptrdiff_t>(std::min(index, elements_.size())), object);
}

void FNGraphObjectArray::removeObjectAtIndex(std::size_t index) {
  // An out-of-range removal does nothing.
  if (index < elements_.size())
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FNGraphObjectArray::removeLastObject() {
  // On an empty array this does nothing.
  if (!elements_.empty()) elements_.pop_back();
}

void FNGraphObjectArray::replaceObjectAtIndex(std::size_t index, const FNGraphValue& object) {
  // An out-of-range replacement does nothing.
  if (index < elements_.size()) elements_[index] = object;
}

void FNGraphObjectArray::graphObjectifyAll() {
  for (std::size_t i = 0; i < elements_.size(); ++i) objectAtIndex(i);
}

std::vector<FNGraphValue> FNGraphObjectArray::objectEnumerator() {
  graphObjectifyAll();
  return elements_;
}

std::vector<FNGraphValue> FNGraphObjectArray::reverseObjectEnumerator() {
  graphObjectifyAll();
  // Returns a reversed copy after converting every element.
  return {elements_.rbegin(), elements_.rend()};
}

base::Value FNGraphObjectArray::jsonValue() const {
  base::Array out;
  out.reserve(elements_.size());
  // Each element is turned back into plain JSON, wrappers recursively.
  for (const auto& e : elements_) out.push_back(e.toValue());
  return base::Value(std::move(out));
}
