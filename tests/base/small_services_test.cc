/*
 * Checks digests and HMAC-SHA1 against fixed expected hex, and checks the text form, parsing and
 * randomness of UUIDs. The local hex helper turns digest bytes into the lowercase text the
 * expected values use.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/base/digest.h"
#include "platform/base/uuid.h"

namespace base {
namespace {

// Writes the high nibble and then the low one for each byte, so the output is twice the input's
// length.
std::string hex(const Data& d) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(DigestTest, KnownVectors) {
  struct Case {
    Data (*fn)(std::string_view);
    std::string input;
    const char* expected;
  };
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  const Case cases[] = {
      {md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {md5, fox, "9e107d9d372bb6826bd81d3542a419d6"},
      {sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(hex(c.fn(c.input)), c.expected);
  }
  // Bytes after a zero byte count.
  EXPECT_NE(md5(std::string_view("a\0b", 3)), md5("a"));
}

TEST(DigestTest, HmacSha1KnownVectors) {
  EXPECT_EQ(hex(hmacSHA1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hex(hmacSHA1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  // Keys longer than a block are hashed first.
  EXPECT_EQ(hex(hmacSHA1(std::string(80, '\xaa'),
                         "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(hex(hmacSHA1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
  // A key used before, twice over: each text is signed from the key's start.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(hex(hmacSHA1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(UUIDTest, TextFormsAndParsing) {
  UUID u;
  const std::string upper = u.string();
  const std::string lower = u.lowercaseString();
  ASSERT_EQ(upper.size(), 36u);
  // Dashes at 8, 13, 18 and 23 give groups of 8-4-4-4-12 hex digits. Every other character is an
  // uppercase hex digit whose lowercase form is at the same place.
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(upper[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(upper[i])));
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(upper[i])));
      EXPECT_EQ(lower[i], std::tolower(static_cast<unsigned char>(upper[i])));
    }
  }
  EXPECT_EQ(upper[14], '4');                                          // version 4
  EXPECT_NE(std::string("89AB").find(upper[19]), std::string::npos);  // RFC 4122 variant
  EXPECT_EQ(UUID::fromString(upper), u);
  EXPECT_EQ(UUID::fromString(lower), u);
  EXPECT_EQ(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")->lowercaseString(),
            "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // Each is refused: empty, missing dashes, one digit short, a non-hex digit, one digit extra, or
  // a wrong separator.
  for (const char* bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        "E621E1F8+C36C-495A-93FC-0C247A3E6E5F"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UUID::fromString(bad).has_value());
  }
}

TEST(UUIDTest, FreshIdentifiersAndRandomNumbersDiffer) {
  std::set<std::string> ids;
  std::set<std::uint32_t> numbers;
  std::uint32_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    ids.insert(UUID().string());
    const std::uint32_t r = random32();
    numbers.insert(r);
    bits |= r;
  }
  EXPECT_EQ(ids.size(), 64u);
  // Up to three repeats among 64 draws are tolerated, but all 64 UUIDs must differ.
  EXPECT_GT(numbers.size(), 60u);
  // OR-ing the 64 draws must set bit 31, so the numbers are not confined to 31 bits.
  EXPECT_EQ(bits >> 31, 1u);  // the top bit is reachable
}

}  // namespace
}  // namespace base
