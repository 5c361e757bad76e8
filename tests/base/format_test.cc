/*
 * Checks the printf-style formatter that takes a vector of Value arguments. The cases cover
 * standard conversions, %@ descriptions and positional arguments. Wrong, missing or unsupported
 * arguments give markers of the form %!verb(reason) instead of undefined behaviour. runTable
 * compares formatArgs with each expected string and names the format on failure; the last test
 * covers printfString.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <climits>

namespace base {
namespace {

struct Case {
  const char* format;
  std::vector<Value> args;
  const char* expected;
};

void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(formatArgs(c.format, c.args), c.expected) << c.format;
}

// Worked cases: %u of -1 prints 2^32-1, %llu of -1 prints 2^64-1, %hhd of 300 keeps 300 mod 256 =
// 44, a * width of -4 left-justifies in 4 columns, and %.0f of 2.5 rounds to the even 2.
TEST(FormatTest, Conversions) {
  runTable({
      {"%@ and %@", {"text", 42}, "text and 42"},
      {"%d|%i|%u", {-5, 7, 8}, "-5|7|8"},
      {"%ld %lld %llu %qi", {1, -2, 3, -4}, "1 -2 3 -4"},
      {"%lld", {LLONG_MIN}, "-9223372036854775808"},
      {"%llu", {-1}, "18446744073709551615"},
      {"%u", {-1}, "4294967295"},  // an int seen as unsigned
      {"%f", {1.5}, "1.500000"},
      {"%.2f", {3.14159}, "3.14"},
      {"%.0f", {2.5}, "2"},
      {"%.*f", {3, 2.0}, "2.000"},
      {"%06d", {42}, "000042"},
      {"%06d", {-42}, "-00042"},
      {"%#08X", {0xBEEF}, "0X00BEEF"},
      {"%x", {255}, "ff"},
      {"%c%c", {72, 105}, "Hi"},
      {"%C", {0x20AC}, "\xE2\x82\xAC"},
      {"%s", {"caf\xC3\xA9"}, "caf\xC3\xA9"},
      {"100%%", {}, "100%"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%.2s", {"\xC3\xA9\xC3\xA9\xC3\xA9"}, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
      {"%*d", {-4, 7}, "7   "},
      {"%+d % d", {3, 3}, "+3  3"},
      {"%e", {12345.678}, "1.234568e+04"},
      {"%g", {0.0001}, "0.0001"},
      {"%hhd", {300}, "44"},
      {"%p", {255}, "0xff"},
  });
}

TEST(FormatTest, ObjectDescriptions) {
  runTable({
      {"%@", {true}, "1"},
      {"%@", {2.5}, "2.5"},
      {"%@", {Value()}, "(null)"},
      {"%@", {Value::null()}, "<null>"},
      {"%s", {Value()}, "(null)"},
      {"[%8@]", {"abc"}, "[     abc]"},
  });
  EXPECT_EQ(format("%@", Value(Array{1, "a"})), Value(Array{1, "a"}).description());
}

// %2$*1$d takes the width 5 from the first argument and the value 42 from the second; %3$@ with
// two arguments names no argument, so it gives the missing marker.
TEST(FormatTest, PositionalArguments) {
  runTable({
      {"%2$@ %1$@", {"world", "hello"}, "hello world"},
      {"%1$@ %1$@", {"x"}, "x x"},
      {"%1$d von %2$d", {3, 10}, "3 von 10"},
      {"%2$*1$d|", {5, 42}, "   42|"},
      {"%3$@", {"a", "b"}, "%!@(missing)"},
  });
}

TEST(FormatTest, MismatchedAndMissingArgumentsGiveMarkers) {
  runTable({
      // Wrong types never reinterpret memory: they give a marker.
      {"%d", {"12"}, "%!d(string)"},
      {"%s", {12}, "%!s(integer)"},
      {"%f", {"x"}, "%!f(string)"},
      {"%c", {Array{}}, "%!c(array)"},
      {"%x", {Data{1}}, "%!x(data)"},
      {"%d", {Value::null()}, "%!d(null)"},
      {"%.*f", {"3", 1.0}, "%!f(string)"},
      // Missing arguments; formatting goes on after them.
      {"%d apples and %@", {}, "%!d(missing) apples and %!@(missing)"},
      {"%@ %@", {"one"}, "one %!@(missing)"},
      {"%*d", {5}, "%!d(missing)"},
      // Plain conversions between numbers.
      {"%d", {3.9}, "3"},
      {"%d", {true}, "1"},
      {"%.1f", {2}, "2.0"},
      // Surplus arguments are ignored.
      {"none", {1, 2}, "none"},
  });
}

// Unknown conversions such as %k are copied as text and use no argument, and %n, which in printf
// writes through a pointer, is refused.
TEST(FormatTest, HostileFormatsAreHandledSafely) {
  runTable({
      {"%n", {1}, "%!n(unsupported)"},
      {"%k%y", {1}, "%k%y"},  // unknown: copied, no argument used
      {"trailing %", {}, "trailing %"},
      {"cut %-0", {}, "cut %-0"},
      {"%9999999999$@", {"a"}, "%!@(missing)"},
  });
  // Huge widths and precisions are capped.
  EXPECT_EQ(format("%99999999d", 1).size(), 1024u);
  // A width of 2^30 taken from the arguments is capped at 1024 characters, the same as a literal
  // width.
  EXPECT_EQ(format("%*d", 1 << 30, 1).size(), 1024u);
  // Precision is capped as well, and the bound allows a few characters beyond 1024.
  EXPECT_LE(format("%.99999999f", 1.0).size(), 1030u);
}

TEST(FormatTest, PrintfStringAtEveryLengthAroundItsBuffer) {
  EXPECT_EQ(printfString("%s", ""), "");
  EXPECT_EQ(printfString("n=%d %s", 42, "x"), "n=42 x");
  // Lengths on both sides of 512 and one far beyond, with a distinct last character, so a cut or
  // lost final byte shows.
  for (std::size_t length : {510u, 511u, 512u, 513u, 5000u}) {
    std::string text(length, 'a');
    text.back() = 'z';
    EXPECT_EQ(printfString("%s", text.c_str()), text) << length;
  }
}

}  // namespace
}  // namespace base
