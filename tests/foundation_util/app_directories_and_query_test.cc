/*
 * Covers several utility functions. Query strings are parsed into dictionaries of value arrays,
 * and URL form text is encoded and decoded. MD5 hex digests are checked, as are device identifiers
 * built from a scripted hardware address and the bundle identifier. App directories are found or
 * created inside a sandbox. The device and directory tests swap in settings that point at
 * temporary folders holding a hand-written Info.plist, and restore the saved settings afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/util/device_identifier.h"
#include "foundation/util/file_manager_app_directories.h"
#include "foundation/util/string_md5_digest.h"
#include "foundation/util/string_xquery_components.h"
#include "foundation/util/url_query_components.h"
#include "platform/base/device_settings.h"
#include "tests/kit/temp_dir.h"

namespace {

// Builds the array of strings that each query key maps to.
base::Array strings(std::initializer_list<const char*> items) {
  base::Array out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

// Repeated keys collect their values in order, and a part with no '=' is dropped. "k=v=w" keeps
// only "v". '+' and %20 both decode to a space. An empty key or empty value is kept. A part whose
// percent escape or UTF-8 fails to decode is dropped while the other parts survive.
TEST(QueryComponentsTest, ParsesQueries) {
  struct Case {
    const char* query;
    base::Dictionary expected;
  };
  const Case cases[] = {
      {"a=1&b=2&a=3", {{"a", strings({"1", "3"})}, {"b", strings({"2"})}}},
      {"flag&x=a+b%20c", {{"x", strings({"a b c"})}}},
      {"k=v=w", {{"k", strings({"v"})}}},
      {"empty=&=novalue", {{"empty", strings({""})}, {"", strings({"novalue"})}}},
      {"caf%C3%A9=%E2%82%AC&sp+ace=1", {{"café", strings({"€"})}, {"sp ace", strings({"1"})}}},
      {"bad=%zz&badutf=%FF&ok=1", {{"ok", strings({"1"})}}},
      {"", {}},
      {"&&", {}},
  };
  for (const auto& c : cases) {
    base::Dictionary got = dictionaryFromQueryComponents(c.query);
    EXPECT_EQ(base::Value(got), base::Value(c.expected)) << c.query;
    EXPECT_EQ(got.keys(), c.expected.keys()) << c.query;  // first-seen order
  }
}

// A URL without '?' has no query and yields nullopt, while a trailing '?' yields an empty
// dictionary, so callers can tell the two apart.
TEST(QueryComponentsTest, UrlsWithAndWithoutQuery) {
  auto video = base::URL::fromString("https://videos.example/watch?v=abc123&feature=share");
  ASSERT_TRUE(video);
  auto parts = queryComponents(*video);
  ASSERT_TRUE(parts);
  EXPECT_EQ((*parts)["v"][0].string(), "abc123");
  EXPECT_FALSE(queryComponents(*base::URL::fromString("https://videos.example/watch")));
  auto empty = queryComponents(*base::URL::fromString("https://videos.example/watch?"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(QueryComponentsTest, FormEncoding) {
  // Form encoding turns spaces into '+' and percent-encodes '%' and non-ASCII text as UTF-8 bytes,
  // but leaves '&' as it is. Decoding maps '+' back to a space and fails on a truncated escape
  // such as %4.
  EXPECT_EQ(stringByEncodingURLFormat("a b&c"), "a+b&c");
  EXPECT_EQ(stringByEncodingURLFormat("100% é"), "100%25+%C3%A9");
  EXPECT_EQ(stringByDecodingURLFormat("a+b%2Bc"), "a b+c");
  EXPECT_FALSE(stringByDecodingURLFormat("%4"));
}

// Empty and absent input both give no digest at all. Input is treated as C text, so bytes after an
// embedded NUL are ignored.
TEST(MD5DigestTest, HexDigests) {
  EXPECT_FALSE(stringFromMD5(""));
  EXPECT_FALSE(stringFromMD5(std::nullopt));
  EXPECT_EQ(stringFromMD5("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(stringFromMD5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(stringFromMD5(std::string("abc\0def", 7)), stringFromMD5("abc"));
}

// The scripted address is formatted as upper-case, colon-separated hex. The global identifier
// hashes that text alone; the per-app identifier hashes it followed by the bundle identifier from
// the temporary Info.plist. With no address, all three return nullopt.
TEST(DeviceIdentifierTest, FromTheHardwareAddress) {
  setHardwareAddressSourceForTesting([] {
    return std::optional<std::array<std::uint8_t, 6>>({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff});
  });
  auto saved = *base::device();
  kit::TempDir bundle;
  std::ofstream(bundle.path() / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>org.example.kvt</string></dict></plist>\n";
  base::DeviceSettings settings = saved;
  settings.bundlePath = bundle.path().string();
  base::setDevice(settings);

  EXPECT_EQ(macaddress(), "00:1A:2B:3C:4D:FF");
  EXPECT_EQ(uniqueGlobalDeviceIdentifier(), stringFromMD5("00:1A:2B:3C:4D:FF"));
  EXPECT_EQ(uniqueDeviceIdentifier(), stringFromMD5("00:1A:2B:3C:4D:FForg.example.kvt"));

  setHardwareAddressSourceForTesting([] { return std::nullopt; });
  EXPECT_FALSE(macaddress());
  EXPECT_FALSE(uniqueDeviceIdentifier());
  EXPECT_FALSE(uniqueGlobalDeviceIdentifier());
  // nullptr restores the real hardware address source, and the saved device settings are put back.
  setHardwareAddressSourceForTesting(nullptr);
  base::setDevice(saved);
}

// Each test gets a sandbox root and a bundle whose Info.plist names the executable KVT, which
// becomes the Application Support subfolder name.
class AppDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *base::device();
    base::DeviceSettings settings = saved_;
    settings.sandboxRoot = (sandbox_.path() / "sandbox").string();
    settings.bundlePath = bundle_.path().string();
    std::ofstream(bundle_.path() / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>KVT</string></dict></plist>\n";
    base::setDevice(settings);
  }
  void TearDown() override { base::setDevice(saved_); }

  base::DeviceSettings saved_;
  kit::TempDir sandbox_;
  kit::TempDir bundle_;
};

// The first call creates the folder; a second call on the now existing folder returns the same
// path.
TEST_F(AppDirectoriesTest, ApplicationSupportIsFoundAndCreated) {
  auto first = applicationSupportDirectory();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (sandbox_.path() / "sandbox/Library/Application Support/KVT").string());
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  EXPECT_EQ(applicationSupportDirectory(), first);  // exists now, still fine
}

// An unknown directory value fails with an error in kDirectoryLocationDomain, and userInfo carries
// both inputs.
TEST_F(AppDirectoriesTest, FailuresAreReported) {
  // The error starts with stale content, so the test can see that each call overwrites it.
  base::Error error = base::Error("stale", 1);
  EXPECT_FALSE(findOrCreateDirectory(99, 1, std::nullopt, &error));
  EXPECT_EQ(error.domain(), kDirectoryLocationDomain);
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(error.localizedDescription(), "No path found for directory in domain.");
  EXPECT_EQ(error.userInfo()["NSSearchPathDirectory"].intValue(), 99);
  EXPECT_EQ(error.userInfo()["NSSearchPathDomainMask"].intValue(), 1);
  EXPECT_FALSE(findOrCreateDirectory(14, 8, std::nullopt, &error));  // not the user domain

  // A file where the folder should go.
  auto caches = findOrCreateDirectory(13, 1, std::nullopt, &error);
  // Success resets the passed error to code 0 and an empty domain instead of leaving the earlier
  // failure in place.
  ASSERT_TRUE(caches);
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(error.domain(), "");
  std::ofstream(*caches + "/blocked") << "x";
  // A plain file with the subfolder's name makes creation fail with a nonzero code.
  EXPECT_FALSE(findOrCreateDirectory(13, 1, "blocked", &error));
  EXPECT_NE(error.code(), 0);
}

}  // namespace
