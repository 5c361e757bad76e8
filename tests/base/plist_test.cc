/*
 * Checks the XML property list writer and reader against each other and against hand-written
 * input, then does the same for the binary keyed archive. Text is written by dataWithPropertyList
 * and read by propertyListWithData, and isValidPropertyList must refuse exactly what the writer
 * refuses, with the same message. The tests pin exact limits: date years 0000 to 9999, real
 * calendar days, at least 250 levels of nesting, no entity declarations, and characters XML cannot
 * carry. The keyed archive tests reuse the same sample tree, add null and NaN, and then cut and
 * corrupt the bytes so the reader must return an absent value instead of reading past the end.
 */
#include "platform/base/plist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/keyed_archive.h"

namespace base {
namespace {

// One of each kind of value, each at an awkward point: a string that needs XML escaping, the
// smallest int64, 0.1 (not exact in binary), 2.0 (a real that looks whole), empty data and
// containers, and an empty key. The date is 366 days × 86,400 = 31,622,400 seconds before the
// reference date, because 2000 was a leap year.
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
  // The key lists are compared in order, so this checks that the reader keeps the order in which
  // the keys were written.
  EXPECT_EQ(back.dictionary().keys(), tree.dictionary().keys());
  // 2.0 must come back as a real and not as the integer 2; a writer that dropped the fraction
  // would fail here.
  EXPECT_TRUE(back["whole"].isReal());
  EXPECT_TRUE(back["count"].isInteger());
  EXPECT_TRUE(back["when"].isDate());
  EXPECT_NE(xml->find("<date>2000-01-01T00:00:00Z</date>"), std::string::npos);
}

// Whitespace around values, a leading plus sign, an exponent, "+infinity", base64 broken over
// lines, a self-closing empty string, CDATA and both kinds of reference all have to be accepted.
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
  // "AAEC" decodes to the bytes 0, 1, 2 and "/w==" to 0xff. The line breaks and indentation
  // between them are skipped.
  EXPECT_EQ(v["d"], Value(Data{0, 1, 2, 0xff}));
  EXPECT_EQ(v["s"], Value(""));
  // CDATA is taken verbatim, &amp; becomes &, and the hex character reference becomes its three
  // UTF-8 bytes.
  EXPECT_EQ(v["c"], Value("<b> & \xE2\x98\xBA"));
}

// Each input breaks one rule: a key with no value, a value with no key, junk after digits, an
// integer past int64 (20 digits against a maximum of 19), month 13, base64 of the wrong length, an
// unknown element, a mismatched close tag or an empty plist.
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
    // Only the external-entity input can yield a string. The loop accepts either an empty string
    // or the corrupt-read error checked below.
    if (v.isString()) {
      EXPECT_EQ(v.string(), "") << xml;  // entity left unexpanded
      continue;
    }
    EXPECT_TRUE(v.isAbsent()) << xml;
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError) << xml;
  }
}

TEST(PropertyListTest, RefusesValuesItCannotWrite) {
  // Values without a written form: null at the top or inside a container, an absent value,
  // malformed or overlong UTF-8, control characters in values and keys, noncharacters and
  // surrogates, code points above the Unicode range, and dates that are not finite or fall outside
  // four-digit years.
  const Value cases[] = {
      Value::null(),
      Array{Value::null()},
      Dictionary{{"k", Value()}},
      Value(std::string("bad \xFF utf8")),
      Value(std::string("bell \x07")),
      Value(std::string("nul \0 inside", 12)),
      Dictionary{{std::string("\x01"), 1}},
      // Characters XML cannot carry even as references: U+FFFF, U+FFFE, a surrogate.
      Value(std::string("max \xEF\xBF\xBF")),
      Value(std::string("\xEF\xBF\xBE")),
      Value(std::string("half \xED\xA0\x80 pair")),
      Dictionary{{std::string("\xEF\xBF\xBF"), 1}},
      Value(std::string("overlong \xC0\xAF")),
      Value(std::string("beyond \xF4\x90\x80\x80")),
      // Dates the written form cannot hold.
      Date::fromTimeIntervalSince1970(std::numeric_limits<double>::infinity()),
      Date::fromTimeIntervalSince1970(-std::numeric_limits<double>::infinity()),
      Date::fromTimeIntervalSince1970(std::nan("")),
      Date::fromTimeIntervalSince1970(253402300800.0),  // 10000-01-01
      Date::fromTimeIntervalSince1970(-62167219201.0),  // the second before 0000-01-01
      Date::fromTimeIntervalSince1970(1e300),
  };
  // Writing and validating must both refuse each value, and their messages must match. This way a
  // validity check predicts the writer's failure word for word.
  for (const auto& v : cases) {
    Error error;
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(v, &error)) << v.description();
    EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
    Error why;
    EXPECT_FALSE(PropertyListSerialization::isValidPropertyList(v, &why));
    EXPECT_EQ(why.localizedDescription(), error.localizedDescription());
  }
  Error error;
  PropertyListSerialization::isValidPropertyList(Value(std::string("\xEF\xBF\xBF")), &error);
  // The message names the offending character in U+ notation, so the user can find it.
  EXPECT_NE(error.localizedDescription().find("U+FFFF"), std::string::npos);
}

TEST(PropertyListTest, WritesOnlyWhatReadsBack) {
  // The edges of what XML carries, and of the date form's years.
  const Value edges = Array{
      std::string("\xEF\xBF\xBD \xEE\x80\x80 \xED\x9F\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"),
      Date::fromTimeIntervalSince1970(-62167219200.0),  // 0000-01-01T00:00:00Z
      Date::fromTimeIntervalSince1970(253402300799.0),  // 9999-12-31T23:59:59Z
      Date::fromTimeIntervalSince1970(951782400.0),     // 2000-02-29
  };
  auto xml = PropertyListSerialization::dataWithPropertyList(edges);
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<date>0000-01-01T00:00:00Z</date>"), std::string::npos);
  EXPECT_NE(xml->find("<date>9999-12-31T23:59:59Z</date>"), std::string::npos);
  EXPECT_EQ(PropertyListSerialization::propertyListWithData(std::string_view(*xml)), edges);

  // Nesting: what is written is never too deep for the reader.
  for (int depth : {100, 250, 251, 400}) {
    Value v = "leaf";
    // Wrappers alternate: even i wraps in a one-key dictionary and odd i in a one-element array.
    // So depth 100 ends with an array outermost, around 99 more levels and the leaf.
    for (int i = 0; i < depth; ++i) v = i % 2 ? Value(Array{v}) : Value(Dictionary{{"k", v}});
    auto text = PropertyListSerialization::dataWithPropertyList(v);
    if (!text) {
      // Refusing to write is allowed only above 250 levels. Anything that is written must read
      // back equal at every depth tried.
      EXPECT_GT(depth, 250);
      continue;
    }
    Error error;
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(std::string_view(*text), &error), v)
        << depth << " " << error.localizedDescription();
  }
}

TEST(PropertyListTest, RefusesEntityDeclarations) {
  // Entity a is 40,000 characters, b is 10 a's and c is 8 b's, so c is 3,200,000 characters. Three
  // c's per string across 2,000 strings would expand to 19.2 billion characters, so the reader
  // must refuse this before expanding anything.
  std::string bomb = "<!DOCTYPE plist [<!ENTITY a \"" + std::string(40000, 'x') + "\">";
  bomb +=
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  bomb += "<plist><array>";
  for (int i = 0; i < 2000; ++i) bomb += "<string>&c;&c;&c;</string>";
  bomb += "</array></plist>";
  // Every form of entity declaration is refused, even unused, parameter, unparsed and external
  // ones, so no expansion or fetch can ever start.
  const std::string cases[] = {
      "<!DOCTYPE plist [<!ENTITY x \"expanded\">]><plist><string>&x;</string></plist>",
      "<!DOCTYPE plist [<!ENTITY x \"unused\">]><plist><string>plain</string></plist>",
      "<!DOCTYPE plist [<!ENTITY % p \"<!ENTITY x 'y'>\">]><plist><true/></plist>",
      "<!DOCTYPE plist [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]>"
      "<plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><plist><string>&x;</string>"
      "</plist>",
      bomb,
  };
  for (const auto& xml : cases) {
    SCOPED_TRACE(xml.substr(0, 60));
    Error error;
    Value v = PropertyListSerialization::propertyListWithData(std::string_view(xml), &error);
    EXPECT_TRUE(v.isAbsent());
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
    EXPECT_NE(error.localizedDescription().find("declares entities"), std::string::npos)
        << error.localizedDescription();
  }
  // A document type without declarations is fine.
  EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                std::string_view("<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>")),
            Value(true));
}

// Date text must be exactly YYYY-MM-DDTHH:MM:SSZ with two-digit fields, a four-digit year, no sign
// and no spaces. It must also name a real day: 1900 is not a leap year because it is divisible by
// 100 but not 400. Hour 24 and second 60 are refused.
TEST(PropertyListTest, DatesAreRealDaysInTheWrittenForm) {
  struct Case {
    const char* text;
    double seconds;  // since 1970; NaN: refused
  };
  const double refused = std::nan("");
  const Case cases[] = {
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2023-02-28T23:59:59Z", 1677628799},
      {"1969-12-31T23:59:59Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200.0},
      {"9999-12-31T23:59:59Z", 253402300799.0},
      {"2023-02-29T00:00:00Z", refused},
      {"2024-04-31T00:00:00Z", refused},
      {"1900-02-29T00:00:00Z", refused},
      {"2024-00-10T00:00:00Z", refused},
      {"2024-01-00T00:00:00Z", refused},
      {"2024-01-01T24:00:00Z", refused},
      {"2024-01-01T00:60:00Z", refused},
      {"2024-01-01T00:00:60Z", refused},
      {"2024-1-1T0:0:0Z", refused},
      {"2024-01-01T00:00:00", refused},
      {"2024-01-01 00:00:00Z", refused},
      {" 2024-01-01T00:00:00Z", refused},
      {"2024-01-01T00:00:00Z ", refused},
      {"2024- 1-01T00:00:00Z", refused},
      {"+024-01-01T00:00:00Z", refused},
      {"-001-01-01T00:00:00Z", refused},
      {"10000-01-01T00:00:00Z", refused},
      {"2147483647-12-31T23:59:59Z", refused},
      {"99999999999999999999-01-01T00:00:00Z", refused},
      {"", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string xml = std::string("<plist><date>") + c.text + "</date></plist>";
    Value v = PropertyListSerialization::propertyListWithData(std::string_view(xml));
    if (std::isnan(c.seconds)) {
      EXPECT_TRUE(v.isAbsent());
    } else {
      ASSERT_TRUE(v.isDate());
      // Exact equality works because every accepted case is a whole number of seconds, which a
      // double holds exactly.
      EXPECT_EQ(v.date().timeIntervalSince1970(), c.seconds);
    }
  }
}

// An element inside a text-only element, or inside a key, makes the whole document corrupt. Its
// text is not taken as if the element were absent.
TEST(PropertyListTest, ElementsWhereTextBelongsAreErrors) {
  for (const char* xml :
       {"<plist><string><foo/></string></plist>", "<plist><string>a<b>c</b></string></plist>",
        "<plist><integer>1<x/></integer></plist>", "<plist><real><x/>2</real></plist>",
        "<plist><date><x/>2024-01-01T00:00:00Z</date></plist>", "<plist><data><x/></data></plist>",
        "<plist><dict><key>a<i/></key><true/></dict></plist>"}) {
    Error error;
    EXPECT_TRUE(
        PropertyListSerialization::propertyListWithData(std::string_view(xml), &error).isAbsent())
        << xml;
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError) << xml;
  }
  // Comments are not text, and do not count as elements either.
  EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                std::string_view("<plist><string>a<!-- note -->b</string></plist>")),
            Value("ab"));
}

TEST(KeyedArchiveTest, RoundTripsEveryValueExactly) {
  Value tree = sampleTree();
  tree.set("null", Value::null());
  // These two values have no XML form but must pass through the archive.
  tree.set("nan", std::numeric_limits<double>::quiet_NaN());
  tree.set("date", Date::fromTimeIntervalSinceReferenceDate(12.25));
  Data archive = KeyedArchiver::archivedDataWithRootObject(tree);
  Value back = KeyedUnarchiver::unarchiveObjectWithData(archive);
  EXPECT_EQ(back.dictionary().keys(), tree.dictionary().keys());
  // NaN never equals itself, so it is checked with isnan and then removed from both trees before
  // the rest is compared with ==.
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
  // An absent value is not stored, so the key does not exist afterwards, while a key that was
  // never written decodes as absent.
  archiver.encode("skipped", Value());
  KeyedUnarchiver unarchiver(archiver.encodedData());
  ASSERT_TRUE(unarchiver.valid());
  EXPECT_EQ(unarchiver.decodeIntegerForKey("CODE_KEY_TYPE"), 2);
  EXPECT_EQ(unarchiver.decodeDoubleForKey("CODE_KEY_LAT"), 52.5);
  EXPECT_FALSE(unarchiver.containsValueForKey("skipped"));
  EXPECT_TRUE(unarchiver.decodeObjectForKey("missing").isAbsent());
  // An archive whose root is an Array rather than keyed values does not make a valid unarchiver.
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
  // The two bytes are repeated 100,000 times, nesting far past any depth the reader accepts. The
  // result must still be an absent value.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {'a', 1});
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(deep).isAbsent());
}

}  // namespace
}  // namespace base
