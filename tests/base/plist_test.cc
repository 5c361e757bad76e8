#include "platform/base/plist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/keyed_archive.h"

namespace base {
namespace {

Value sampleTree() {
  return Dictionary{
      {"name", "Caf\xC3\xA9 <&> \"q\" \r\n\t"},
      {"count", std::int64_t{-9223372036854775807LL - 1}},
      {"ratio", 0.1},
      {"whole", 2.0},
      {"on", true},
      {"off", false},
      {"when", Date::fromTimeIntervalSinceReferenceDate(-31622400)},  // 2000-01-01
      {"blob", Data{0, 1, 2, 0xfe, 0xff}},
      {"empty", Data{}},
      {"list", Array{1, "two", Array{}, Dictionary{}}},
      {"", "empty key"},
  };
}

TEST(PropertyListTest, RoundTripKeepsTypesAndOrder) {
  Value tree = sampleTree();
  Error error;
  auto xml = PropertyListSerialization::dataWithPropertyList(tree, &error);
  ASSERT_TRUE(xml) << error.localizedDescription();
  Value back = PropertyListSerialization::propertyListWithData(std::string_view(*xml), &error);
  ASSERT_TRUE(back.isDictionary()) << error.localizedDescription();
  EXPECT_EQ(back, tree);
  EXPECT_EQ(back.dictionary().keys(), tree.dictionary().keys());
  EXPECT_TRUE(back["whole"].isReal());
  EXPECT_TRUE(back["count"].isInteger());
  EXPECT_TRUE(back["when"].isDate());
  EXPECT_NE(xml->find("<date>2000-01-01T00:00:00Z</date>"), std::string::npos);
}

TEST(PropertyListTest, ReadsHandWrittenFile) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//X//DTD PLIST 1.0//EN" "http://example.invalid/plist.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleName</key> <string>KVT</string>
  <key>n</key> <integer> +42 </integer>
  <key>r</key> <real>-1.5e3</real>
  <key>inf</key> <real>+infinity</real>
  <key>d</key> <data>
    AAEC
    /w==
  </data>
  <key>s</key> <string/>
  <key>c</key> <string><![CDATA[<b>]]> &amp; &#x263A;</string>
</dict>
</plist>)";
  Error error;
  Value v = PropertyListSerialization::propertyListWithData(std::string_view(xml), &error);
  ASSERT_TRUE(v.isDictionary()) << error.localizedDescription();
  EXPECT_EQ(v["CFBundleName"], Value("KVT"));
  EXPECT_EQ(v["n"], Value(42));
  EXPECT_EQ(v["r"], Value(-1500.0));
  EXPECT_TRUE(std::isinf(v["inf"].doubleValue()));
  EXPECT_EQ(v["d"], Value(Data{0, 1, 2, 0xff}));
  EXPECT_EQ(v["s"], Value(""));
  EXPECT_EQ(v["c"], Value("<b> & \xE2\x98\xBA"));
}

TEST(PropertyListTest, RejectsMalformedInput) {
  const char* cases[] = {
      "",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>99999999999999999999</integer></plist>",
      "<plist><real>abc</real></plist>",
      "<plist><date>2001-13-01T00:00:00Z</date></plist>",
      "<plist><data>a</data></plist>",
      "<plist><set/></plist>",
      "<plist><array><string>a</array></plist>",
      "<plist></plist>",
      // An external entity is never fetched or expanded.
      "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
  };
  for (const char* xml : cases) {
    Error error;
    Value v = PropertyListSerialization::propertyListWithData(std::string_view(xml), &error);
    if (v.isString()) {
      EXPECT_EQ(v.string(), "") << xml;  // entity left unexpanded
      continue;
    }
    EXPECT_TRUE(v.isAbsent()) << xml;
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError) << xml;
  }
}

TEST(PropertyListTest, RefusesValuesItCannotWrite) {
  const Value cases[] = {
      Value::null(),
      Array{Value::null()},
      Dictionary{{"k", Value()}},
      Value(std::string("bad \xFF utf8")),
      Value(std::string("bell \x07")),
      Value(std::string("nul \0 inside", 12)),
      Dictionary{{std::string("\x01"), 1}},
  };
  for (const auto& v : cases) {
    Error error;
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(v, &error)) << v.description();
    EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
    EXPECT_FALSE(PropertyListSerialization::isValidPropertyList(v));
  }
}

TEST(KeyedArchiveTest, RoundTripsEveryValueExactly) {
  Value tree = sampleTree();
  tree.set("null", Value::null());
  tree.set("nan", std::numeric_limits<double>::quiet_NaN());
  tree.set("date", Date::fromTimeIntervalSinceReferenceDate(12.25));
  Data archive = KeyedArchiver::archivedDataWithRootObject(tree);
  Value back = KeyedUnarchiver::unarchiveObjectWithData(archive);
  EXPECT_EQ(back.dictionary().keys(), tree.dictionary().keys());
  EXPECT_TRUE(std::isnan(back["nan"].doubleValue()));
  back.mutableDictionary().remove("nan");
  tree.mutableDictionary().remove("nan");
  EXPECT_EQ(back, tree);
  EXPECT_TRUE(back["null"].isNull());
  EXPECT_EQ(back["date"].date().timeIntervalSinceReferenceDate(), 12.25);
}

TEST(KeyedArchiveTest, CoderStyleKeys) {
  KeyedArchiver archiver;
  archiver.encode("CODE_KEY_TYPE", 2);
  archiver.encode("CODE_KEY_LAT", 52.5);
  archiver.encode("skipped", Value());
  KeyedUnarchiver unarchiver(archiver.encodedData());
  ASSERT_TRUE(unarchiver.valid());
  EXPECT_EQ(unarchiver.decodeIntegerForKey("CODE_KEY_TYPE"), 2);
  EXPECT_EQ(unarchiver.decodeDoubleForKey("CODE_KEY_LAT"), 52.5);
  EXPECT_FALSE(unarchiver.containsValueForKey("skipped"));
  EXPECT_TRUE(unarchiver.decodeObjectForKey("missing").isAbsent());
  EXPECT_FALSE(KeyedUnarchiver(KeyedArchiver::archivedDataWithRootObject(Array{})).valid());
}

TEST(KeyedArchiveTest, DamagedArchivesFailCleanly) {
  Data good = KeyedArchiver::archivedDataWithRootObject(sampleTree());
  // Every truncation fails instead of reading past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Error error;
    Data cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(cut, &error).isAbsent()) << n;
    EXPECT_EQ(error.code(), kCoderReadCorruptError);
  }
  const Data bad[] = {
      {'K', 'V', 'T', 'A', 9, 'n'},                                // unknown version
      {'K', 'V', 'T', 'A', 1, 'a', 0xff, 0xff, 0xff, 0xff, 0x0f},  // huge count
      {'K', 'V', 'T', 'A', 1, 's', 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1},
      {'K', 'V', 'T', 'A', 1, 'n', 'n'},  // trailing bytes
      {'K', 'V', 'T', 'A', 1, '?'},
  };
  for (const auto& d : bad) EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(d).isAbsent());
  Data deep{'K', 'V', 'T', 'A', 1};
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {'a', 1});
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(deep).isAbsent());
}

}  // namespace
}  // namespace base
