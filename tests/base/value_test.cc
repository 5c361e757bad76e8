#include "platform/base/value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(ValueTest, AbsentIsDistinctFromNull) {
  Value absent;
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_FALSE(absent.isNull());
  EXPECT_TRUE(Value::null().isNull());
  EXPECT_FALSE(absent == Value::null());
  Value d = Dictionary{{"a", Value::null()}};
  EXPECT_TRUE(d["a"].isNull());
  EXPECT_TRUE(d["b"].isAbsent());
  EXPECT_TRUE(d["a"]["x"][3].isAbsent());
}

TEST(ValueTest, StringConversionsFollowPlatformRules) {
  struct Case {
    const char* text;
    int intValue;
    bool boolValue;
    double doubleValue;
  };
  const Case cases[] = {
      {"42", 42, true, 42},         {"  -17abc", -17, true, -17},
      {"abc", 0, false, 0},         {"", 0, false, 0},
      {"3.75", 3, true, 3.75},      {"+0009", 9, true, 9},
      {"YES", 0, true, 0},          {"true", 0, true, 0},
      {"no", 0, false, 0},          {"0", 0, false, 0},
      {"99999999999", INT_MAX, true, 99999999999.0},
      {"-99999999999", INT_MIN, true, -99999999999.0},
      {"0x1A", 0, false, 0},        {"1e3", 1, true, 1000},
  };
  for (const auto& c : cases) {
    Value v(c.text);
    EXPECT_EQ(v.intValue(), c.intValue) << c.text;
    EXPECT_EQ(v.boolValue(), c.boolValue) << c.text;
    EXPECT_DOUBLE_EQ(v.doubleValue(), c.doubleValue) << c.text;
  }
}

TEST(ValueTest, NumbersAsText) {
  EXPECT_EQ(Value(true).stringValue(), "1");
  EXPECT_EQ(Value(-12).stringValue(), "-12");
  EXPECT_EQ(Value(0.1).stringValue(), "0.1");
  EXPECT_EQ(Value(2.0).stringValue(), "2");
  EXPECT_EQ(Value(INT64_MAX).stringValue(), "9223372036854775807");
}

TEST(ValueTest, EqualityAndHashAreDeep) {
  Value a = Dictionary{{"x", 1}, {"y", Array{Value("s"), Value(2.5)}}};
  Value b = Dictionary{{"y", Array{Value("s"), Value(2.5)}}, {"x", 1.0}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.mutableDictionary().set("x", 2);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(Value(1) == Value(true));
  EXPECT_FALSE(Value(1) == Value(1.5));
}

TEST(ValueTest, CopiesAreIndependent) {
  Value a = Array{Value(1), Value(2)};
  Value b = a;
  b.push_back(3);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 3u);
}

TEST(ValueTest, DictionaryKeepsInsertionOrderAndIndexesLargeOnes) {
  Dictionary d;
  for (int i = 0; i < 100; ++i) d.set("k" + std::to_string(99 - i), i);
  EXPECT_EQ(d.keys().front(), "k99");
  EXPECT_EQ(d["k0"].intValue(), 99);
  d.set("k50", -1);
  EXPECT_EQ(d.size(), 100u);
  EXPECT_EQ(d["k50"].intValue(), -1);
  EXPECT_TRUE(d.remove("k99"));
  EXPECT_TRUE(d["k99"].isAbsent());
  EXPECT_EQ(d["k1"].intValue(), 98);
  EXPECT_EQ(d.keys().front(), "k98");
  // Shrinking below the index threshold and growing past it again.
  for (int i = 0; i < 95; ++i) d.remove("k" + std::to_string(i));
  EXPECT_EQ(d.size(), 4u);
  EXPECT_EQ(d["k96"].intValue(), 3);
  for (int i = 0; i < 20; ++i) d.set("n" + std::to_string(i), i);
  EXPECT_EQ(d["n19"].intValue(), 19);
  EXPECT_EQ(d["k98"].intValue(), 1);
}

// Run under ThreadSanitizer in CI: reading copies of one large dictionary on
// several threads must not write anything they share.
TEST(ValueTest, ThreadsReadCopiesOfOneLargeDictionary) {
  Value shared;
  for (int i = 0; i < 64; ++i) shared.set("key" + std::to_string(i), i);
  // A removal used to leave the lookup index for the next read to rebuild.
  shared.set("extra", 0);
  shared.mutableDictionary().remove("extra");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = shared, &wrong] {
      for (int round = 0; round < 50; ++round)
        for (int i = 0; i < 64; ++i)
          if (copy["key" + std::to_string(i)].intValue() != i) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace base
