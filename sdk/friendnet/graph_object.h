#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/value.h"

class FNGraphObject;
class FNGraphObjectArray;

// One entry read from a graph object or array: a plain value, or the
// wrapper of a nested dictionary or array (made once, on first read).
class FNGraphValue {
 public:
  FNGraphValue() = default;  // absent
  FNGraphValue(base::Value value);
  FNGraphValue(std::shared_ptr<FNGraphObject> object);
  FNGraphValue(std::shared_ptr<FNGraphObjectArray> array);

  bool isAbsent() const { return !object_ && !array_ && value_.isAbsent(); }
  bool isNil() const { return !object_ && !array_ && value_.isNil(); }
  // The plain value; absent for a wrapper.
  const base::Value& value() const { return value_; }
  const std::shared_ptr<FNGraphObject>& graphObject() const { return object_; }
  const std::shared_ptr<FNGraphObjectArray>& graphArray() const { return array_; }
  // The entry as a plain value, wrappers unwrapped all the way down.
  base::Value toValue() const;
  // Same wrapper, or equal plain values.
  bool isIdenticalTo(const FNGraphValue& other) const;

 private:
  base::Value value_;
  std::shared_ptr<FNGraphObject> object_;
  std::shared_ptr<FNGraphObjectArray> array_;
};

// What an accessor selector is taken for.
enum class FNGraphObjectImplType { None = 0, Getter = 1, Setter = 2 };

// A protocol a graph object can be asked to conform to: its instance
// selectors ("first_name", "setFirst_name:") and the protocols it adopts.
struct FNGraphProtocol {
  std::string name;
  std::vector<std::string> requiredInstanceSelectors;
  std::vector<std::string> optionalInstanceSelectors;
  std::vector<const FNGraphProtocol*> adoptedProtocols;

  // The base protocol, and the FNGraphObject protocol every shape adopts.
  static const FNGraphProtocol& nsObject();
  static const FNGraphProtocol& graphObject();
  // This protocol or one it adopts, at any depth, is `other`.
  bool conformsTo(const FNGraphProtocol& other) const;
};

// A JSON object of the social network as a mutable dictionary that also
// answers accessors named after its keys (a getter "first_name" reads the
// key first_name, a setter "setFirstName:" writes firstName). Nested
// dictionaries and arrays are wrapped when first read, and the same wrapper
// is returned on later reads. Main thread.
class FNGraphObject : public std::enable_shared_from_this<FNGraphObject> {
 public:
  // Use the factories.
  FNGraphObject() = default;

  static std::shared_ptr<FNGraphObject> graphObject();
  // A copy of the dictionary's entries: the caller's dictionary stays as it is.
  static std::shared_ptr<FNGraphObject> graphObjectWrappingDictionary(const base::Dictionary& d);
  // A dictionary becomes a graph object, an array a graph array, wrappers
  // stay themselves and anything else is returned as it is.
  static FNGraphValue graphObjectWrappingObject(const FNGraphValue& object);
  // Same non-null object, or both "id" entries strings and equal.
  static bool isGraphObjectID(const std::shared_ptr<FNGraphObject>& anObject,
                              const std::shared_ptr<FNGraphObject>& anotherObject);
  static FNGraphObjectImplType inferredImplTypeForSelector(std::string_view selector);
  static bool isProtocolImplementationInferable(const FNGraphProtocol& protocol,
                                                bool checkFNGraphObjectAdoption);

  std::size_t count() const { return json_.size(); }
  FNGraphValue objectForKey(std::string_view key);
  void setObject(const FNGraphValue& object, std::string_view key);
  void removeObjectForKey(std::string_view key);
  // The keys in order; every entry is wrapped first.
  std::vector<std::string> keyEnumerator();

  bool respondsToSelector(std::string_view selector) const;
  bool conformsToProtocol(const FNGraphProtocol& protocol) const;
  // Carries out an inferred accessor: a getter's answer, or absent after a
  // setter stored `argument`. Throws base::Exception for a selector that is
  // neither the class's own nor an inferred accessor.
  FNGraphValue forwardInvocation(std::string_view selector, const FNGraphValue& argument = {});

  // The whole object as a plain dictionary value.
  base::Value jsonValue() const;
  std::string description() const { return jsonValue().description(); }

 private:
  void graphObjectifyAll();

  base::Dictionary json_;  // wrapped entries hold a placeholder here
  std::unordered_map<std::string, FNGraphValue> wrapped_;
};

// A JSON array whose nested dictionaries and arrays are wrapped on first read.
class FNGraphObjectArray : public std::enable_shared_from_this<FNGraphObjectArray> {
 public:
  FNGraphObjectArray() = default;
  static std::shared_ptr<FNGraphObjectArray> graphObjectArrayWrappingArray(const base::Array& a);

  std::size_t count() const { return elements_.size(); }
  // Absent past the end.
  FNGraphValue objectAtIndex(std::size_t index);
  void insertObject(const FNGraphValue& object, std::size_t index);
  void removeObjectAtIndex(std::size_t index);
  void addObject(const FNGraphValue& object) { elements_.push_back(object); }
  void removeLastObject();
  void replaceObjectAtIndex(std::size_t index, const FNGraphValue& object);
  // Every element wrapped, in order (or reversed).
  std::vector<FNGraphValue> objectEnumerator();
  std::vector<FNGraphValue> reverseObjectEnumerator();

  base::Value jsonValue() const;

 private:
  void graphObjectifyAll();
  std::vector<FNGraphValue> elements_;
};
