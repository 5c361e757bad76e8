/*
 * Tests the JSON reader and writer end to end through parse, which wraps the reader. Each test
 * feeds text or built values through the reader and the writer and checks the value, the error
 * code and the error's byte index. Reading keeps the order of object keys, keeps integers that fit
 * in 64 bits exact, and fails at the first bad byte. Writing refuses values that plain JSON cannot
 * hold. Several tests feed the writer's output back into the reader, so a change to either side
 * shows up here.
 */
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace base {
namespace {

// Passes the options and the error out-parameter straight through. With the defaults of no options
// and no error, most checks read as parse(text) and look only at isAbsent or the value.
Value parse(std::string_view text, unsigned options = 0, Error* error = nullptr) {
  return JSONSerialization::JSONObjectWithData(text, options, error);
}

TEST(JSONTest, ReadsTypesKeepingOrderAndExactIntegers) {
  // Both int64 bounds are written out in full, so the reader must keep them as integers and not
  // turn them into reals. The escaped surrogate pair must come out as one character, not two.
  Value v = parse(R"({"z":1,"a":[true,false,null],"m":-9223372036854775808,)"
                  R"("big":9223372036854775807,"r":2.5,"e":1e2,"s":"caf\u00e9 \ud83c\udfb5"})");
  ASSERT_TRUE(v.isDictionary());
  EXPECT_EQ(v.dictionary().keys(), (std::vector<std::string>{"z", "a", "m", "big", "r", "e", "s"}));
  EXPECT_TRUE(v["z"].isInteger());
  EXPECT_EQ(v["m"].integerValue(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(v["big"].integerValue(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(v["a"][2].isNull());
  EXPECT_TRUE(v["r"].isReal());
  // 1e2 has no fraction yet is read as a real, so the kind follows the form of the text (an
  // exponent) and not the value.
  EXPECT_TRUE(v["e"].isReal());
  EXPECT_EQ(v["s"].string(), "caf\xC3\xA9 \xF0\x9F\x8E\xB5");
}

TEST(JSONTest, RoundTripsThroughWriter) {
  const char* texts[] = {
      R"({"b":1,"a":{"x":[1,2.0,-0.5,"q\"\\\n\u0001"]},"n":null,"t":true})",
      R"([])",
      R"([{},[],""])",
      R"({"k":1.0E+300,"u":"\u2028"})",
  };
  // Each text is read, then written both compact and pretty, then read again. Both the values and
  // the rewritten text must match, which shows that no pass turns 2.0 into 2 or 1.0E+300 into an
  // integer.
  for (const char* text : texts) {
    Error error;
    Value v = parse(text, 0, &error);
    // On failure the debug description is printed next to the text, so a broken case names its own
    // reason.
    ASSERT_FALSE(v.isAbsent()) << text << ": " << error.userInfo()[kDebugDescriptionKey].string();
    for (unsigned options : {0u, kJSONWritingPrettyPrinted}) {
      auto written = JSONSerialization::dataWithJSONObject(v, options);
      ASSERT_TRUE(written) << text;
      Value again = parse(*written);
      EXPECT_EQ(again, v) << *written;
      // Integers stay integers and reals stay reals.
      EXPECT_EQ(JSONSerialization::dataWithJSONObject(again, options), written);
    }
  }
}

// Keys are written in insertion order unless kJSONWritingSortedKeys is set. Pretty printing
// indents by two spaces and puts " : " between key and value, as the expected string spells out.
TEST(JSONTest, WriterOptions) {
  Value v = Dictionary{{"b", 1}, {"a", Array{1, 2}}};
  EXPECT_EQ(JSONSerialization::dataWithJSONObject(v), R"({"b":1,"a":[1,2]})");
  EXPECT_EQ(JSONSerialization::dataWithJSONObject(v, kJSONWritingSortedKeys),
            R"({"a":[1,2],"b":1})");
  EXPECT_EQ(JSONSerialization::dataWithJSONObject(v, kJSONWritingPrettyPrinted),
            "{\n  \"b\" : 1,\n  \"a\" : [\n    1,\n    2\n  ]\n}");
}

// Both sides refuse a top-level scalar by default. Reading "3" gives absent with the JSON error
// code, and writing a bare string gives no text, until the matching fragments option is passed.
// isValidJSONObject accepts an empty array but rejects a bare integer.
TEST(JSONTest, FragmentsOnlyWhenAsked) {
  Error error;
  EXPECT_TRUE(parse("3", 0, &error).isAbsent());
  EXPECT_EQ(error.code(), kJSONErrorCode);
  EXPECT_EQ(parse("3", kJSONReadingAllowFragments), Value(3));
  EXPECT_EQ(parse(" \"x\" ", kJSONReadingAllowFragments), Value("x"));
  EXPECT_FALSE(JSONSerialization::dataWithJSONObject(Value("x")));
  EXPECT_EQ(JSONSerialization::dataWithJSONObject(Value("x"), kJSONWritingFragmentsAllowed),
            "\"x\"");
  EXPECT_TRUE(JSONSerialization::isValidJSONObject(Array{}));
  EXPECT_FALSE(JSONSerialization::isValidJSONObject(Value(1)));
}

TEST(JSONTest, RejectsBadInputWithPositionAndReason) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t index;
  };
  // index is the byte offset where reading stopped. For example, "[1,]" fails at 3, the ']' where
  // a value was due, and "[1] x" fails at 4, the 'x' after the space. Cut-off input reports its
  // own length, as with 6 for {"a":1 and 4 for "[tru".
  const Case cases[] = {
      {"empty", "", 0},
      {"truncated object", R"({"a":1)", 6},
      {"truncated string", R"(["abc)", 5},
      {"truncated literal", "[tru", 4},
      {"trailing comma", "[1,]", 3},
      {"trailing garbage", "[1] x", 4},
      {"bad escape", R"(["\q"])", 3},
      {"short unicode escape", R"(["\u12"])", 6},
      {"lone high surrogate", R"(["\ud800"])", 8},
      {"lone low surrogate", R"(["\udc00"])", 7},
      {"high surrogate then letter", R"(["\ud800\u0041"])", 13},
      {"encoded surrogate in UTF-8", "[\"\xED\xA0\x80\"]", 3},
      {"invalid UTF-8", "[\"\xC3\x28\"]", 3},
      {"raw control character", "[\"a\nb\"]", 3},
      {"number overflow", "[1e400]", 5},
      {"single quotes", "['a']", 1},
      {"comment", "[1 /* c */]", 3},
  };
  // Every case is read with fragments allowed, so only the fault the case names, and not the
  // top-level rule, can make it fail.
  for (const auto& c : cases) {
    Error error;
    Value v = parse(c.text, kJSONReadingAllowFragments, &error);
    EXPECT_TRUE(v.isAbsent()) << c.name;
    EXPECT_EQ(error.domain(), kCocoaErrorDomain) << c.name;
    EXPECT_EQ(error.code(), kJSONErrorCode) << c.name;
    EXPECT_FALSE(error.userInfo()[kDebugDescriptionKey].string().empty()) << c.name;
    EXPECT_EQ(error.userInfo()[kJSONErrorIndexKey].integerValue(),
              static_cast<std::int64_t>(c.index))
        << c.name << ": " << error.userInfo()[kDebugDescriptionKey].string();
  }
}

// Integers outside int64 become reals instead of failing: 18446744073709551615 is above the int64
// maximum, and -9223372036854775809 is one below the minimum. 1e-400 underflows to 0.0 and is
// accepted, while 1e400 in the rejection cases is an error.
TEST(JSONTest, HugeNumbersWithoutOverflow) {
  Value v = parse(
      "[18446744073709551615, 123456789012345678901234567890, -9223372036854775809,"
      " 1e308, 1e-400]");
  ASSERT_TRUE(v.isArray());
  EXPECT_TRUE(v[0].isReal());
  EXPECT_DOUBLE_EQ(v[0].doubleValue(), 18446744073709551615.0);
  EXPECT_DOUBLE_EQ(v[1].doubleValue(), 1.2345678901234568e29);
  EXPECT_TRUE(v[2].isReal());
  EXPECT_DOUBLE_EQ(v[3].doubleValue(), 1e308);
  EXPECT_EQ(v[4].doubleValue(), 0.0);
  // Conversions of huge reals saturate.
  EXPECT_EQ(v[1].integerValue(), std::numeric_limits<std::int64_t>::max());
}

// Exactly kJSONMaximumDepth nested arrays are read. One more fails at index kJSONMaximumDepth, the
// offset of the first '[' past the limit, since bytes 0 to kJSONMaximumDepth-1 are the allowed
// openers.
TEST(JSONTest, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kJSONMaximumDepth)).isArray());
  Error error;
  EXPECT_TRUE(parse(nested(kJSONMaximumDepth + 1), 0, &error).isAbsent());
  EXPECT_EQ(error.userInfo()[kJSONErrorIndexKey].integerValue(), kJSONMaximumDepth);
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_TRUE(parse(std::string(1'000'000, '[')).isAbsent());
  EXPECT_TRUE(parse(std::string(100'000, '{')).isAbsent());

  // Wrapping an empty array kJSONMaximumDepth times gives a depth of kJSONMaximumDepth+1, one past
  // the limit. This shows the writer enforces the same bound as the reader.
  Value deep = Array{};
  for (int i = 0; i < kJSONMaximumDepth; ++i) deep = Array{deep};
  EXPECT_FALSE(JSONSerialization::dataWithJSONObject(deep, 0, &error));
  EXPECT_EQ(error.code(), kJSONErrorCode);
}

// Each case holds one thing the writer must refuse with the JSON error code: binary data, a date,
// NaN, infinity, a value that is not UTF-8, an absent Value, or a key that is not UTF-8.
TEST(JSONTest, WriterRejectsValuesJSONCannotHold) {
  const Value cases[] = {
      Array{Value(Data{1, 2})},
      Array{Value(Date())},
      Array{Value(std::numeric_limits<double>::quiet_NaN())},
      Array{Value(std::numeric_limits<double>::infinity())},
      Array{Value(std::string("\xFF"))},
      Array{Value()},
      Value(Dictionary{{"\xC3", 1}}),
  };
  for (const auto& v : cases) {
    Error error;
    EXPECT_FALSE(JSONSerialization::dataWithJSONObject(v, 0, &error)) << v.description();
    EXPECT_EQ(error.code(), kJSONErrorCode);
  }
}

// A NUL byte fails wherever it appears, even after a complete value, and the index is its own
// offset. In the last case the three-byte byte order mark plus "{}" put the NUL at 5, so the index
// counts bytes from the very start, including the mark.
TEST(JSONTest, TextWithANulByteIsRefused) {
  struct Case {
    std::string text;
    std::int64_t index;
  };
  const Case cases[] = {
      {std::string("[1]\0{garbage", 12), 3},
      {std::string("[1]\0", 4), 3},
      {std::string("\0[1]", 4), 0},
      {std::string("[\"a\0b\"]", 7), 3},
      {std::string("\xEF\xBB\xBF{}\0", 6), 5},
  };
  for (const Case& c : cases) {
    Error error;
    EXPECT_TRUE(parse(c.text, kJSONReadingAllowFragments, &error).isAbsent()) << c.index;
    EXPECT_EQ(error.code(), kJSONErrorCode);
    EXPECT_EQ(error.userInfo()[kJSONErrorIndexKey], Value(c.index));
  }
}

TEST(JSONTest, StringsAreWrittenAsTheRawParserWritesThem) {
  std::vector<std::string> texts;
  // Each byte from 1 to 127, placed between two letters, covers every ASCII control character and
  // every character that needs escaping.
  for (int c = 1; c < 0x80; ++c) texts.push_back("a" + std::string(1, static_cast<char>(c)) + "b");
  for (const char* t : {"", "plain words", "/ \\ \"", "caf\xC3\xA9", "\xE2\x80\xA8 \xEF\xBF\xBF",
                        "\xF0\x9F\x8E\xB5", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80",
                        // not UTF-8: overlong, surrogate, past U+10FFFF, cut short, stray
                        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
                        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "x\xC3", "\x80",
                        "\xC3\x28", "\xE2\x28\xA1", "\xF0\x9F\x8E\x28"})
    texts.push_back(t);
  // nlohmann's strict dump is the reference, and the writer must produce the same text for each
  // string. Where nlohmann throws on input that is not UTF-8, expected stays empty, and the writer
  // must then fail as well.
  for (const std::string& text : texts) {
    std::optional<std::string> expected;
    try {
      expected = nlohmann::json::array({text}).dump(-1, ' ', false,
                                                    nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
    }
    Error error;
    auto written = JSONSerialization::dataWithJSONObject(Array{text}, 0, &error);
    EXPECT_EQ(written, expected) << ::testing::PrintToString(text);
    if (!written) {
      EXPECT_EQ(error.code(), kJSONErrorCode);
    }
  }
}

// A leading byte order mark is skipped before the value. A repeated key leaves one entry, so the
// size is 1 and the later value wins.
TEST(JSONTest, ByteOrderMarkAndDuplicateKeys) {
  EXPECT_EQ(parse("\xEF\xBB\xBF[1]"), Value(Array{1}));
  Value v = parse(R"({"a":1,"a":2})");
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v["a"], Value(2));
  // A repeated key keeps its first place and takes the last value, in
  // objects of any size (larger ones are indexed) and at any depth.
  struct Case {
    const char* text;
    std::vector<std::string> keys;
    Value a;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", {"a", "b"}, 3},
      {R"({"b":0,"a":1,"c":2,"a":[4],"a":5})", {"b", "a", "c"}, 5},
      {R"({"a":1,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"a":{"x":1}})",
       {"a", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"},
       Value(Dictionary{{"x", 1}})},
      {R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"a":1,"k1":0,"a":2})",
       {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "a"},
       2},
  };
  for (const auto& c : cases) {
    Value d = parse(c.text);
    EXPECT_EQ(d.dictionary().keys(), c.keys) << c.text;
    EXPECT_EQ(d["a"], c.a) << c.text;
    // Each object is read twice inside an array, and the second copy is checked. This shows the
    // rule holds after an earlier object has been read and one level down.
    Value nested = parse(std::string("[") + c.text + "," + c.text + "]");
    EXPECT_EQ(nested[1].dictionary().keys(), c.keys) << c.text;
    EXPECT_EQ(nested[1]["a"], c.a) << c.text;
  }
  // Nine distinct keys with k1 repeated last: k1 takes 0 in place and k9 is untouched.
  Value big = parse(R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":0})");
  EXPECT_EQ(big["k1"], Value(0));
  EXPECT_EQ(big["k9"], Value(9));
}

}  // namespace
}  // namespace base
