/*
 * Exercises FNGraphObject and FNGraphObjectArray, which wrap dictionaries and arrays of
 * base::Value so graph data can be read and edited through keys, indexes and accessor selector
 * strings. The tests check four things. Wrapping copies the source. Nested dictionaries and arrays
 * come back as the same wrapper on every read, and edits to them reach the parent's JSON. Selector
 * strings map to getters and setters. Only some protocols can have their implementation inferred.
 * Each test builds its own objects, so no state passes between them.
 */
#include "sdk/friendnet/graph_object.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"

namespace {

TEST(FNGraphObjectTest, WrapsACopyAndNestedValuesOnce) {
  base::Dictionary source{
      {"id", "1"},
      {"place", base::Value(base::Dictionary{{"name", "Here"}})},
      {"list", base::Value(base::Array{base::Value(base::Dictionary{{"k", 1}})})}};
  // The wrapper holds a copy, so setting "new" leaves source unchanged while the wrapper's count
  // grows to four: id, place, list and new.
  auto object = FNGraphObject::graphObjectWrappingDictionary(source);
  object->setObject(base::Value("x"), "new");
  EXPECT_FALSE(source.contains("new"));
  EXPECT_EQ(object->count(), 4u);

  FNGraphValue place = object->objectForKey("place");
  ASSERT_TRUE(place.graphObject());
  // A second read of "place" gives the same wrapper pointer, so the nested wrapper is made once
  // and reused, and writes through it land in the parent.
  EXPECT_EQ(place.graphObject(), object->objectForKey("place").graphObject());
  place.graphObject()->setObject(base::Value("There"), "name");
  EXPECT_EQ(object->jsonValue()["place"]["name"].string(), "There");  // edits reach the parent

  FNGraphValue list = object->objectForKey("list");
  ASSERT_TRUE(list.graphArray());
  auto first = list.graphArray()->objectAtIndex(0);
  ASSERT_TRUE(first.graphObject());
  EXPECT_EQ(first.graphObject(), list.graphArray()->objectAtIndex(0).graphObject());
  // Index 5 is past the single element, and the read yields an absent value instead of throwing.
  EXPECT_TRUE(list.graphArray()->objectAtIndex(5).isAbsent());

  // Wrapping a wrapper gives the wrapper back.
  EXPECT_TRUE(FNGraphObject::graphObjectWrappingObject(place).isIdenticalTo(place));
  // Keys come back in insertion order, with the key added through setObject last.
  EXPECT_EQ(object->keyEnumerator(), (std::vector<std::string>{"id", "place", "list", "new"}));
  object->removeObjectForKey("place");
  EXPECT_TRUE(object->objectForKey("place").isAbsent());
}

TEST(FNGraphObjectTest, InferredAccessors) {
  using T = FNGraphObjectImplType;
  struct Case {
    const char* selector;
    T type;
  };
  // A selector with no colon, such as first_name, is a getter. A single colon after "set" plus at
  // least one character is a setter. A bare "set:", a two-colon selector, and a one-colon selector
  // without the set prefix infer nothing.
  for (Case c : {Case{"first_name", T::Getter}, Case{"setF:", T::Setter}, Case{"set:", T::None},
                 Case{"setObject:forKey:", T::None}, Case{"objectForKey:", T::None},
                 Case{"setFirstName:", T::Setter}}) {
    EXPECT_EQ(FNGraphObject::inferredImplTypeForSelector(c.selector), c.type) << c.selector;
  }
  auto user = FNGraphObject::graphObject();
  // The setter lowercases the first letter after "set" and keeps the rest. So setFirstName: writes
  // firstName, and setFirst_name: writes first_name.
  user->forwardInvocation("setFirstName:", base::Value("Ann"));
  user->forwardInvocation("setFirst_name:", base::Value("Bo"));
  EXPECT_EQ(user->jsonValue()["firstName"].string(), "Ann");
  EXPECT_EQ(user->jsonValue()["first_name"].string(), "Bo");
  EXPECT_EQ(user->forwardInvocation("first_name").value().string(), "Bo");
  // Getters look the key up exactly as written, so FirstName does not find firstName.
  EXPECT_TRUE(user->forwardInvocation("FirstName").isAbsent());
  // "count" is the class's own, not a key.
  user->setObject(base::Value("key"), "count");
  // "count" resolves to the object's own member, which counts three keys (firstName, first_name,
  // count), and not to the stored string "key".
  EXPECT_EQ(user->forwardInvocation("count").value().integerValue(), 3);
  EXPECT_TRUE(user->respondsToSelector("anything"));
  // A two-argument selector is not answered, and forwarding it throws instead of returning absent.
  EXPECT_FALSE(user->respondsToSelector("a:b:"));
  EXPECT_THROW(user->forwardInvocation("a:b:"), base::Exception);
}

TEST(FNGraphObjectTest, ProtocolInference) {
  // A protocol is given as a name, required selectors, optional selectors and the protocols it
  // adopts.
  const FNGraphProtocol user{
      "FNGraphUser", {"id", "name", "setName:"}, {}, {&FNGraphProtocol::graphObject()}};
  const FNGraphProtocol withOptional{
      "Opt", {"id"}, {"nickname"}, {&FNGraphProtocol::graphObject()}};
  const FNGraphProtocol badSelector{
      "Bad", {"doThis:withThat:"}, {}, {&FNGraphProtocol::graphObject()}};
  const FNGraphProtocol notAdopting{"Loose", {"id"}, {}, {}};
  const FNGraphProtocol derived{"Derived", {"age"}, {}, {&user}};
  const FNGraphProtocol derivedFromBad{"Derived2", {"age"}, {}, {&withOptional}};
  // In these cases, inference holds when every selector is a getter or setter and there are no
  // optional selectors. With the flag true, the protocol must also descend from the graph object
  // protocol. A derived protocol fails when a parent fails, as derivedFromBad does through
  // withOptional.
  EXPECT_TRUE(FNGraphObject::isProtocolImplementationInferable(user, true));
  EXPECT_TRUE(
      FNGraphObject::isProtocolImplementationInferable(FNGraphProtocol::graphObject(), true));
  EXPECT_FALSE(FNGraphObject::isProtocolImplementationInferable(withOptional, true));
  EXPECT_FALSE(FNGraphObject::isProtocolImplementationInferable(badSelector, true));
  EXPECT_FALSE(FNGraphObject::isProtocolImplementationInferable(notAdopting, true));
  EXPECT_TRUE(FNGraphObject::isProtocolImplementationInferable(notAdopting, false));
  EXPECT_TRUE(FNGraphObject::isProtocolImplementationInferable(derived, true));
  EXPECT_FALSE(FNGraphObject::isProtocolImplementationInferable(derivedFromBad, true));
  auto object = FNGraphObject::graphObject();
  // A plain graph object conforms to an inferable protocol and to the base object protocol, but
  // not to one with optional selectors.
  EXPECT_TRUE(object->conformsToProtocol(user));
  EXPECT_TRUE(object->conformsToProtocol(FNGraphProtocol::nsObject()));
  EXPECT_FALSE(object->conformsToProtocol(withOptional));
}

// Equal string ids match across objects. Numeric ids match only on the very same object, never
// across two objects with equal numbers. Objects without an id, and null arguments, never match.
TEST(FNGraphObjectTest, SameIDOnlyForEqualStrings) {
  auto a = FNGraphObject::graphObjectWrappingDictionary({{"id", "7"}});
  auto b = FNGraphObject::graphObjectWrappingDictionary({{"id", "7"}});
  auto n1 = FNGraphObject::graphObjectWrappingDictionary({{"id", 7}});
  auto n2 = FNGraphObject::graphObjectWrappingDictionary({{"id", 7}});
  auto none = FNGraphObject::graphObject();
  EXPECT_TRUE(FNGraphObject::isGraphObjectID(a, b));
  EXPECT_TRUE(FNGraphObject::isGraphObjectID(n1, n1));
  EXPECT_FALSE(FNGraphObject::isGraphObjectID(n1, n2));
  EXPECT_FALSE(FNGraphObject::isGraphObjectID(a, n1));
  EXPECT_FALSE(FNGraphObject::isGraphObjectID(none, FNGraphObject::graphObject()));
  EXPECT_FALSE(FNGraphObject::isGraphObjectID(nullptr, nullptr));
}

TEST(FNGraphObjectArrayTest, MutationsAndEnumeration) {
  // Trace of the edits: [1,{k:2}], then add 3 gives [1,{k:2},3], insert 0 at the front gives
  // [0,1,{k:2},3], replacing index 1 gives [0,10,{k:2},3], removing index 3 gives [0,10,{k:2}],
  // and removing the last leaves [0,10].
  auto array = FNGraphObjectArray::graphObjectArrayWrappingArray(
      {base::Value(1), base::Value(base::Dictionary{{"k", 2}})});
  array->addObject(base::Value(3));
  array->insertObject(base::Value(0), 0);
  array->replaceObjectAtIndex(1, base::Value(10));
  array->removeObjectAtIndex(3);
  array->removeLastObject();
  ASSERT_EQ(array->count(), 2u);
  auto items = array->objectEnumerator();
  EXPECT_EQ(items[0].value().integerValue(), 0);
  // The reverse enumerator starts from the last element, 10.
  EXPECT_EQ(array->reverseObjectEnumerator()[0].value().integerValue(), 10);
  EXPECT_EQ(array->jsonValue(), base::Value(base::Array{0, 10}));
}

}  // namespace
