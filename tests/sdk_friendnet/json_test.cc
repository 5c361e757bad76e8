/*
 * Tests FNJsonParser, FNJsonWriter and the FNJSON facade over them. The parser reports a failure
 * as an error trace ordered innermost first, where each entry wraps the one before as its
 * underlying error, and a later success clears the trace. Tests check exact codes and messages,
 * the kinds of values read, a 512-level depth limit, a conformance corpus, and truncated or
 * altered input. For the writer they check compact, sorted and human-readable output, escaping,
 * refusal of values JSON can't hold, and a proxy callback that converts such values. The facade
 * reports the outermost trace entry through an optional error pointer.
 */
#include "sdk/friendnet/json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A trace's messages in trace order, so a whole trace compares in one check.
std::vector<std::string> messages(const std::vector<base::Error>& trace) {
  std::vector<std::string> out;
  for (const auto& e : trace) out.push_back(e.localizedDescription());
  return out;
}

// One parser input, the code of its innermost trace entry, and every message expected.
struct ReadCase {
  const char* name;
  std::string text;
  std::int64_t code;  // 0: accepted
  std::vector<std::string> trace;
};

// Failures report exact codes and the whole trace, innermost first.
TEST(FNJsonParserTest, ReadsAndRejectsWithExactTraces) {
  // Built with an explicit length so the NUL byte stays in the string. It gives the same error as
  // the unclosed string case.
  const std::string nul("\"a\0b\"", 5);
  // Missing commas are accepted. An error inside an array or object gains an outer entry per
  // enclosing container, and surrogate and hex errors gain "Broken unicode character".
  const ReadCase cases[] = {
      {"empty", "", 11, {"Unexpected end of string"}},
      {"blank", " \t\n\v\f\r", 11, {"Unexpected end of string"}},
      {"missing comma in array", "[1 2]", 0, {}},
      {"missing comma in object", "{\"a\":1 \"b\":2}", 0, {}},
      {"trailing comma array", "[1,]", 9, {"Trailing comma disallowed in array"}},
      {"trailing comma object", "{\"a\":1,}", 9, {"Trailing comma disallowed in object"}},
      {"leading zero", "01", 2, {"Leading 0 disallowed in number"}},
      {"lone minus", "-", 2, {"No digits after initial minus"}},
      {"bare point", "1.", 2, {"No digits after decimal point"}},
      {"bare exponent", "1e+", 2, {"No digits after exponent"}},
      {"leading plus", "+1", 2, {"Leading + disallowed in number"}},
      {"leading point", ".5", 3, {"Unrecognised leading character"}},
      {"tru", "tru", 3, {"Expected 'true'"}},
      {"truex", "truex", 10, {"Garbage after JSON"}},
      {"1x", "1x", 10, {"Garbage after JSON"}},
      {"fals", "fals", 3, {"Expected 'false'"}},
      {"nul", "nul", 3, {"Expected 'null'"}},
      {"unclosed string", "\"abc", 5, {"Unescaped control character '0x0'"}},
      {"escape at end", "\"abc\\", 11, {"Unexpected EOF while parsing string"}},
      {"raw tab", "\"a\tb\"", 5, {"Unescaped control character '0x9'"}},
      {"illegal escape", "\"\\x\"", 8, {"Illegal escape sequence '0x78'"}},
      {"lone low surrogate",
       "\"\\uDFFF\"",
       6,
       {"Invalid high character in surrogate pair", "Broken unicode character"}},
      {"high then letter",
       "\"\\uD83Dx\"",
       6,
       {"Missing low character in surrogate pair", "Broken unicode character"}},
      {"high then bad low",
       "\"\\uD83D\\u0041\"",
       6,
       {"Invalid low surrogate char", "Broken unicode character"}},
      {"bad hex",
       "\"\\u12G4\"",
       6,
       {"Missing hex digit in quad", "Missing hex quad", "Broken unicode character"}},
      {"in array",
       "[\"\\q\"]",
       8,
       {"Illegal escape sequence '0x71'", "Expected value while parsing array"}},
      {"in object",
       "{\"k\":[tru]}",
       3,
       {"Expected 'true'", "Expected value while parsing array",
        "Object value expected for key: k"}},
      {"key not string", "{1:2}", 3, {"Object key string expected"}},
      {"missing colon", "{\"a\" 1}", 3, {"Expected ':' separating key and value"}},
      {"open array", "[1", 11, {"End of input while parsing array"}},
      {"open array after comma", "[1,", 11, {"End of input while parsing array"}},
      {"open object", "{\"a\":1", 11, {"End of input while parsing object"}},
      {"open array with blank",
       "[ ",
       11,
       {"Unexpected end of string", "Expected value while parsing array"}},
      {"text ends at NUL", nul, 5, {"Unescaped control character '0x0'"}},
      {"invalid UTF-8", "\"\xC3\x28\"", 12, {"Input is not valid UTF-8"}},
      {"huge number", "1e400", 2, {"Failed creating decimal instance"}},
  };
  for (const auto& c : cases) {
    FNJsonParser parser;
    auto value = parser.fragmentWithString(c.text);
    // An accepted input needs both a value and an empty trace.
    if (c.code == 0) {
      EXPECT_TRUE(value) << c.name;
      EXPECT_TRUE(parser.errorTrace().empty()) << c.name;
      continue;
    }
    EXPECT_FALSE(value) << c.name;
    ASSERT_FALSE(parser.errorTrace().empty()) << c.name;
    // front() is the innermost entry, the first cause found.
    EXPECT_EQ(parser.errorTrace().front().code(), c.code) << c.name;
    EXPECT_EQ(messages(parser.errorTrace()), c.trace) << c.name;
    // Every entry, outer ones included, is in kFNJsonErrorDomain.
    for (const auto& e : parser.errorTrace()) EXPECT_EQ(e.domain(), kFNJsonErrorDomain);
  }
}

// The trace runs from "Missing hex digit in quad" through "Missing hex quad" and "Broken unicode
// character" to the array's entry. Following underlyingError from the last entry visits each
// earlier one in turn, and the first wraps nothing.
TEST(FNJsonParserTest, TraceErrorsWrapTheOnesBefore) {
  FNJsonParser parser;
  EXPECT_FALSE(parser.fragmentWithString("[\"\\u12G4\"]"));
  const auto& trace = parser.errorTrace();
  ASSERT_EQ(trace.size(), 4u);
  const base::Error* e = &trace.back();
  for (int i = 3; i > 0; --i) {
    ASSERT_NE(e->underlyingError(), nullptr);
    e = e->underlyingError();
    EXPECT_EQ(e->localizedDescription(),
              trace[static_cast<std::size_t>(i - 1)].localizedDescription());
  }
  EXPECT_EQ(e->underlyingError(), nullptr);
  // A later success clears it.
  EXPECT_TRUE(parser.fragmentWithString("1"));
  EXPECT_TRUE(parser.errorTrace().empty());
}

TEST(FNJsonParserTest, ValuesOfTheRightKinds) {
  FNJsonParser parser;
  // The escapes decode to 17 bytes: ten one-byte characters, two for é, four for the surrogate
  // pair and one NUL kept inside the string.
  auto v = parser.objectWithString(
      " {\"s\":\"a\\/b\\\"\\\\\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\\u0000\", \"i\":-0, \"r\":1.5e2,"
      " \"big\":123456789012345678901234567890, \"t\":true, \"f\":false, \"n\":null,"
      " \"a\":[], \"o\":{}, \"k\":1, \"k\":2} ");
  ASSERT_TRUE(v);
  const auto& d = *v;
  EXPECT_EQ(d["s"].string(), std::string("a/b\"\\\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 17));
  // -0 is read as integer 0, not as a real.
  EXPECT_TRUE(d["i"].isInteger());
  EXPECT_EQ(d["i"].integerValue(), 0);
  EXPECT_DOUBLE_EQ(d["r"].doubleValue(), 150.0);
  // An integer too big for 64 bits becomes a real rounded to double precision.
  EXPECT_TRUE(d["big"].isReal());
  EXPECT_DOUBLE_EQ(d["big"].doubleValue(), 1.2345678901234568e29);
  EXPECT_TRUE(d["t"].isBool() && d["t"].boolValue());
  EXPECT_TRUE(d["f"].isBool() && !d["f"].boolValue());
  EXPECT_TRUE(d["n"].isNull());
  EXPECT_TRUE(d["a"].isArray());
  EXPECT_TRUE(d["o"].isDictionary());
  EXPECT_EQ(d["k"].integerValue(), 2);            // the last of a repeated key
  EXPECT_EQ(d.dictionary().keys().front(), "s");  // text order kept
}

// objectWithString refuses a top-level scalar with code 4, while fragmentWithString accepts it.
// Passing nullopt gives code 12.
TEST(FNJsonParserTest, ScalarsOnlyAsFragments) {
  FNJsonParser parser;
  EXPECT_FALSE(parser.objectWithString("3"));
  ASSERT_EQ(parser.errorTrace().size(), 1u);
  EXPECT_EQ(parser.errorTrace()[0].code(), 4);
  EXPECT_EQ(parser.errorTrace()[0].localizedDescription(), "Valid fragment, but not JSON");
  auto three = parser.fragmentWithString("3");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->integerValue(), 3);
  EXPECT_FALSE(parser.fragmentWithString(std::nullopt));
  EXPECT_EQ(parser.errorTrace()[0].code(), 12);
  EXPECT_EQ(parser.errorTrace()[0].localizedDescription(), "Input was 'nil'");
}

// 512 levels parse. At 513, the trace holds "Nested too deep" plus 512 array entries.
TEST(FNJsonParserTest, NestingLimitOf512) {
  FNJsonParser parser;
  EXPECT_TRUE(parser.fragmentWithString(std::string(512, '[') + std::string(512, ']')));
  EXPECT_FALSE(parser.fragmentWithString(std::string(513, '[') + std::string(513, ']')));
  const auto& trace = parser.errorTrace();
  ASSERT_EQ(trace.size(), 513u);  // the cause, then one per enclosing array
  EXPECT_EQ(trace.front().code(), 7);
  EXPECT_EQ(trace.front().localizedDescription(), "Nested too deep");
  EXPECT_EQ(trace.back().localizedDescription(), "Expected value while parsing array");

  // With no limit, depth still stops short of exhausting the stack.
  parser.setMaxDepth(0);
  EXPECT_TRUE(parser.fragmentWithString(std::string(1024, '[') + std::string(1024, ']')));
  // 200000 open brackets fail on depth, code 7, before the parser reaches end of input.
  std::string deep(200000, '[');
  EXPECT_FALSE(parser.fragmentWithString(deep));
  EXPECT_EQ(parser.errorTrace().front().code(), 7);
}

// A corpus in the manner of the standard parser test suites: y_ must be
// accepted, n_ refused, i_ is ours to decide (decisions noted).
TEST(FNJsonParserTest, ConformanceCorpus) {
  struct Entry {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Entry corpus[] = {
      {"y_array_empty", "[]", true},
      {"y_array_arraysWithSpaces", "[[]   ]", true},
      {"y_array_heterogeneous", "[null, 1, \"1\", {}]", true},
      {"y_number_negative_zero", "[-0]", true},
      {"y_number_real_capital_e_neg_exp", "[1E-2]", true},
      {"y_number_real_fraction_exponent", "[123.456e78]", true},
      {"y_number_after_space", "[ 4]", true},
      {"y_object_basic", "{\"asd\":\"sdf\"}", true},
      {"y_object_duplicated_key", "{\"a\":\"b\",\"a\":\"c\"}", true},
      {"y_object_empty_key", "{\"\":0}", true},
      {"y_object_escaped_null_in_key", "{\"foo\\u0000bar\": 42}", true},
      {"y_string_accepted_surrogate_pair", "[\"\\uD801\\udc37\"]", true},
      {"y_string_allowed_escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", true},
      {"y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]", true},
      {"y_string_unicode_U+FFFE_nonchar", "[\"\\uFFFE\"]", true},
      {"y_structure_lonely_true", "true", true},
      {"y_structure_whitespace_array", " [] ", true},
      {"n_array_extra_comma", "[\"\",]", false},
      {"n_array_just_comma", "[,]", false},
      {"n_array_unclosed", "[\"a\"", false},
      {"n_array_incomplete_invalid_value", "[x", false},
      {"n_number_+1", "[+1]", false},
      {"n_number_0_capital_E", "[0E]", false},
      {"n_number_hex", "[0x1]", false},
      {"n_number_infinity", "[Infinity]", false},
      {"n_number_NaN", "[NaN]", false},
      {"n_number_leading_zero", "[012]", false},
      {"n_number_minus_space", "[- 1]", false},
      {"n_object_trailing_comma", "{\"id\":0,}", false},
      {"n_object_single_quote", "{'a':0}", false},
      {"n_object_unquoted_key", "{a: \"b\"}", false},
      {"n_object_missing_value", "{\"a\":", false},
      {"n_string_single_quote", "['single quote']", false},
      {"n_string_escape_x", "[\"\\x00\"]", false},
      {"n_string_unescaped_newline", "[\"new\nline\"]", false},
      {"n_string_incomplete_surrogate", "[\"\\uD834\\uDd\"]", false},
      {"n_structure_trailing_garbage", "[1]x", false},
      {"n_structure_double_array", "[][]", false},
      {"n_structure_open_object", "{", false},
      {"n_structure_comment", "[1] // c", false},
      // Decisions of this reader:
      {"i_structure_missing_comma_accepted", "[1 true]", true},
      {"i_structure_vertical_tab_is_space", "[\v1\f]", true},
      {"i_string_lone_high_surrogate", "[\"\\uDADA\"]", false},
      {"i_string_lone_low_surrogate", "[\"\\uDd1e\"]", false},
      {"i_string_invalid_utf8", "[\"\xFF\"]", false},
      {"i_string_overlong_utf8", "[\"\xC0\xAF\"]", false},
      {"i_string_encoded_surrogate", "[\"\xED\xA0\x80\"]", false},
      {"i_number_huge_exp", "[1.5e99999]", false},
      {"i_number_very_big_integer", "[100000000000000000000000000000000000000]", true},
      {"i_number_tiny", "[1e-400]", true},
      {"i_structure_UTF-8_BOM", "\xEF\xBB\xBF[]", false},
  };
  // A fresh parser per entry, checking acceptance only.
  for (const auto& e : corpus) {
    FNJsonParser parser;
    EXPECT_EQ(parser.fragmentWithString(e.text).has_value(), e.accepted) << e.name;
  }
}

// Every prefix and every single-byte change of a document: no crash, and a
// result or a trace, never both.
TEST(FNJsonParserTest, SurvivesTruncationAndByteChanges) {
  // The document holds every value kind plus string, unicode and surrogate escapes. The prefix
  // loop covers both the empty string and the whole document.
  const std::string doc =
      "{\"a\":[1,-2.5e3,true,false,null,\"x\\u00e9\\uD83D\\uDE00\\n\"],\"b\":{\"c\":{}}}";
  // Structural characters, a NUL, a digit, an exponent letter and a lone UTF-8 continuation byte.
  const char replacements[] = {'\0', '"', '\\', '[', ']', '{',    '}',
                               ',',  ':', '-',  '0', 'e', '\x80', ' '};
  FNJsonParser parser;
  for (std::size_t i = 0; i <= doc.size(); ++i) {
    auto v = parser.fragmentWithString(std::string_view(doc).substr(0, i));
    // Exactly one of a value and a non-empty trace must hold.
    EXPECT_NE(v.has_value(), !parser.errorTrace().empty());
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (char r : replacements) {
      std::string mutated = doc;
      mutated[i] = r;
      auto v = parser.fragmentWithString(mutated);
      EXPECT_NE(v.has_value(), !parser.errorTrace().empty());
    }
  }
}

// By default keys keep the dictionary's order. Sorting orders them. Human-readable output indents
// by two spaces, puts each element on its own line and separates key and value with " : ". Empty
// containers stay [] and {} in both modes.
TEST(FNJsonWriterTest, CompactSortedAndHumanReadable) {
  base::Value d(base::Dictionary{{"b", 1}, {"a", 2}});
  FNJsonWriter writer;
  EXPECT_EQ(writer.stringWithObject(d), "{\"b\":1,\"a\":2}");  // the dictionary's own order
  writer.setSortKeys(true);
  EXPECT_EQ(writer.stringWithObject(d), "{\"a\":2,\"b\":1}");
  writer.setHumanReadable(true);
  EXPECT_EQ(writer.stringWithObject(d), "{\n  \"a\" : 2,\n  \"b\" : 1\n}");
  base::Value nested(base::Array{base::Value(base::Array{1}), base::Value(base::Dictionary{})});
  EXPECT_EQ(writer.stringWithObject(nested), "[\n  [\n    1\n  ],\n  {}\n]");
  for (bool human : {false, true}) {
    writer.setHumanReadable(human);
    EXPECT_EQ(writer.stringWithObject(base::Value(base::Array{})), "[]");
    EXPECT_EQ(writer.stringWithObject(base::Value(base::Dictionary{})), "{}");
  }
}

TEST(FNJsonWriterTest, ScalarsAndStrings) {
  FNJsonWriter writer;
  struct Case {
    base::Value value;
    std::string text;
  };
  const Case cases[] = {
      {base::Value(true), "true"},
      {base::Value(false), "false"},
      {base::Value(65), "65"},
      {base::Value(-1.5), "-1.5"},
      {base::Value::null(), "null"},
      {base::Value("a/b"), "\"a/b\""},
      {base::Value("\x1f\"\\\b\t\n\f\r\xC3\xA9"), "\"\\u001f\\\"\\\\\\b\\t\\n\\f\\r\xC3\xA9\""},
      {base::Value(std::string("\0", 1)), "\"\\u0000\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writer.stringWithFragment(c.value), c.text) << c.text;
}

// A top-level scalar is refused with code 4. Data inside a dictionary gives two entries, the Data
// refusal first and then the key's. Infinity and invalid UTF-8 are refused with code 1.
TEST(FNJsonWriterTest, RefusesWhatJsonCannotHold) {
  FNJsonWriter writer;
  EXPECT_FALSE(writer.stringWithObject(base::Value("x")));
  ASSERT_EQ(writer.errorTrace().size(), 1u);
  EXPECT_EQ(writer.errorTrace()[0].code(), 4);
  EXPECT_EQ(writer.errorTrace()[0].localizedDescription(), "Not valid type for JSON");

  EXPECT_FALSE(writer.stringWithObject(base::Value(base::Dictionary{{"d", base::Data{1}}})));
  EXPECT_EQ(messages(writer.errorTrace()),
            (std::vector<std::string>{"JSON serialisation not supported for Data",
                                      "Unsupported value for key d in object"}));
  EXPECT_FALSE(writer.stringWithFragment(base::Value(1.0 / 0.0)));
  EXPECT_EQ(writer.errorTrace()[0].code(), 1);
  EXPECT_FALSE(writer.stringWithFragment(base::Value("\xFF")));
  EXPECT_EQ(writer.errorTrace()[0].code(), 1);
}

TEST(FNJsonWriterTest, ValuesWithAJsonFormAreWrittenThroughTheProxy) {
  FNJsonWriter writer;
  // Dates answer their seconds since 1970; data answers nothing.
  writer.setProxyForJson([](const base::Value& v) -> std::optional<base::Value> {
    if (v.isDate()) return base::Value(v.date().timeIntervalSince1970());
    return std::nullopt;
  });
  const base::Value when(base::Date::fromTimeIntervalSince1970(1400000000.5));
  EXPECT_EQ(writer.stringWithObject(base::Value(base::Dictionary{{"at", when}})),
            "{\"at\":1400000000.5}");
  EXPECT_EQ(writer.stringWithFragment(when), "1400000000.5");
  EXPECT_FALSE(writer.stringWithObject(base::Value(base::Array{base::Data{1}})));
  EXPECT_EQ(writer.errorTrace()[0].localizedDescription(),
            "JSON serialisation not supported for Data");

  // At the top level the answer must itself be an object or array.
  writer.setProxyForJson([](const base::Value& v) -> std::optional<base::Value> {
    if (v.isDate()) return base::Value(base::Array{base::Value("date")});
    if (v.isData()) return base::Value("bytes");
    return std::nullopt;
  });
  EXPECT_EQ(writer.stringWithObject(when), "[\"date\"]");
  EXPECT_FALSE(writer.stringWithObject(base::Value(base::Data{1})));
  ASSERT_EQ(writer.errorTrace().size(), 1u);
  EXPECT_EQ(writer.errorTrace()[0].code(), 4);

  // A proxy that answers itself again and again ends in a refusal.
  writer.setProxyForJson([](const base::Value& v) -> std::optional<base::Value> { return v; });
  // A proxy that returns its input unchanged is refused instead of being asked again forever.
  EXPECT_FALSE(writer.stringWithObject(base::Value(base::Array{base::Data{1}})));

  FNJSON facade;
  // The facade accepts a proxy too. Here every unsupported value becomes 7.
  facade.setProxyForJson([](const base::Value&) { return std::optional<base::Value>(7); });
  EXPECT_EQ(facade.stringWithObject(base::Value(base::Array{base::Data{1}})), "[7]");
}

TEST(FNJsonWriterTest, NestingLimitOf512) {
  base::Value v(base::Array{});
  // The loop wraps the empty array 511 times, giving 512 levels written as 512 '[' and 512 ']'
  // characters (1024). One more wrap makes 513 and is refused with code 7.
  for (int i = 1; i < 512; ++i) v = base::Value(base::Array{v});
  FNJsonWriter writer;
  auto text = writer.stringWithObject(v);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 1024u);
  v = base::Value(base::Array{v});
  EXPECT_FALSE(writer.stringWithObject(v));
  EXPECT_EQ(writer.errorTrace()[0].code(), 7);
}

TEST(FNJSONTest, FacadeReportsTheOutermostError) {
  FNJSON json;
  base::Error error("untouched", 99);
  // On success the error argument is left untouched.
  auto ok = json.objectWithString("{\"a\":[1,2]}", &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(error.domain(), "untouched");
  EXPECT_FALSE(json.objectWithString("[tru]", &error));
  // On failure it receives the outermost entry, while errorTrace still holds both.
  EXPECT_EQ(error.localizedDescription(), "Expected value while parsing array");
  ASSERT_EQ(json.errorTrace().size(), 2u);
  EXPECT_FALSE(json.objectWithString("3", &error));
  EXPECT_EQ(error.code(), 4);
  auto scalar = json.fragmentWithString("3", &error);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(json.stringWithFragment(*scalar, &error), "3");
  EXPECT_FALSE(json.stringWithObject(*scalar, &error));
  EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
  // The depth set on the facade limits both reading and writing, so three levels are refused each
  // way.
  json.setMaxDepth(2);
  EXPECT_EQ(json.maxDepth(), 2u);
  EXPECT_FALSE(json.objectWithString("[[[1]]]"));
  EXPECT_FALSE(json.stringWithObject(
      base::Value(base::Array{base::Value(base::Array{base::Value(base::Array{})})})));
}

TEST(FNJSONTest, RoundTrip) {
  FNJSON json;
  const std::string text =
      "{\"id\":\"42\",\"list\":[1,2.5,true,null,\"\\u001f\"],\"nested\":{\"k\":\"v\\\\\"}}";
  auto value = json.objectWithString(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(json.stringWithObject(*value), text);
}

}  // namespace
