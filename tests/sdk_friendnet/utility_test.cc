/*
 * Tests the SDK's utility functions group by group: query parsing and URL encoding, IDs and app
 * base URLs, expiry and time helpers under a manual clock, and publish-permission checks. Further
 * groups cover platform lookups with and without an SDK resource bundle, JSON helpers that log
 * their failures, graph-object lookup by id, and view centring.
 */
#include "sdk/friendnet/utility.h"

#include <gtest/gtest.h>

#include "platform/base/file_manager.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"
#include "sdk/friendnet/graph_object.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

class UtilityTest : public fntest::FNTest {};

TEST_F(UtilityTest, ParsesQueryParts) {
  struct Case {
    std::string query;
    base::Dictionary expected;
  };
  // Later duplicates win ("a" ends as "3"). A bare key maps to an empty value, only the first '='
  // splits, empty pieces are dropped, and '+' and percent escapes are decoded.
  const Case cases[] = {
      {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
      {"flag", {{"flag", ""}}},
      {"x=1=2", {{"x", "1=2"}}},
      {"&&", {}},
      {"q=hello+world%21", {{"q", "hello world!"}}},
      {"bad=%FF&ok=1&cut=%4", {{"ok", "1"}}},  // undecodable pieces are skipped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FNUtility::dictionaryByParsingURLQueryPart(c.query), c.expected) << c.query;
  }
}

TEST_F(UtilityTest, EncodesEverythingButUnreservedCharacters) {
  // Only letters, digits and -_.~ pass through unchanged. Multibyte UTF-8 is encoded byte by byte,
  // and decoding turns '+' into a space.
  EXPECT_EQ(FNUtility::stringByURLEncodingString("a b&c"), "a%20b%26c");
  EXPECT_EQ(FNUtility::stringByURLEncodingString("'\xE2\x80\x99"), "%27%E2%80%99");
  EXPECT_EQ(FNUtility::stringByURLEncodingString(":!*();@/&?#[]+$,='%\"-_.~"),
            "%3A%21%2A%28%29%3B%40%2F%26%3F%23%5B%5D%2B%24%2C%3D%27%25%22-_.~");
  EXPECT_EQ(FNUtility::stringByURLDecodingString("a%20b+c"), "a b c");
}

TEST_F(UtilityTest, IDsBaseUrlsAndExpiry) {
  EXPECT_EQ(FNUtility::stringFNIDFromObject(base::Value(base::Dictionary{{"id", "42"}})), "42");
  // A numeric id is not converted: the result equals the description of the whole value. A bare
  // value 42 gives "42".
  base::Value numeric(base::Dictionary{{"id", 42}});
  EXPECT_EQ(FNUtility::stringFNIDFromObject(numeric), numeric.description());
  EXPECT_EQ(FNUtility::stringFNIDFromObject(base::Value(42)), "42");
  // The scheme is "fn" followed by the app id when one is given, or by the second argument when
  // there is none.
  EXPECT_EQ(FNUtility::stringAppBaseUrlFromAppId("123", std::nullopt), "fn123://authorize");
  EXPECT_EQ(FNUtility::stringAppBaseUrlFromAppId(std::nullopt, "s"), "fns://authorize");

  kit::ManualClockScope clock;
  // "0", non-numeric text and a missing string give no date. "3600" gives the manual clock's now
  // plus 3600 seconds.
  EXPECT_FALSE(FNUtility::expirationDateFromExpirationTimeString("0"));
  EXPECT_FALSE(FNUtility::expirationDateFromExpirationTimeString("abc"));
  EXPECT_FALSE(FNUtility::expirationDateFromExpirationTimeString(std::nullopt));
  EXPECT_EQ(FNUtility::expirationDateFromExpirationTimeString("3600"),
            clock.now().addingTimeInterval(3600));
  unsigned long before = FNUtility::currentTimeInMilliseconds();
  clock.advance(1.5);
  // Advancing the manual clock by 1.5 s moves the millisecond count by exactly 1500.
  EXPECT_EQ(FNUtility::currentTimeInMilliseconds() - before, 1500u);
  // Twenty draws must each fall in the closed range [2, 3].
  for (int i = 0; i < 20; ++i) {
    double r = FNUtility::randomTimeInterval(2, 3);
    EXPECT_GE(r, 2);
    EXPECT_LE(r, 3);
  }
}

TEST_F(UtilityTest, Permissions) {
  for (const char* p : {"publish_actions", "publish_stream", "ads_management", "create_event",
                        "rsvp_event", "manage_pages"}) {
    EXPECT_TRUE(FNUtility::isPublishPermission(p)) << p;
  }
  // "xpublish" shows that containing the word "publish" is not enough.
  for (const char* p : {"email", "user_likes", "xpublish"})
    EXPECT_FALSE(FNUtility::isPublishPermission(p)) << p;
  EXPECT_TRUE(FNUtility::areAllPermissionsReadPermissions({}));
  EXPECT_FALSE(FNUtility::areAllPermissionsReadPermissions({"email", "publish_actions"}));
  // "email" is appended when it is absent and never duplicated.
  EXPECT_EQ(FNUtility::addBasicInfoPermission({"publish_actions"}),
            (std::vector<std::string>{"publish_actions", "email"}));
  EXPECT_EQ(FNUtility::addBasicInfoPermission({"email"}), std::vector<std::string>{"email"});
}

TEST_F(UtilityTest, PlatformWithoutIdentifiersOrBundle) {
  // With no bundle configured, the identifiers are absent, tracking status is Unspecified, and
  // lookups return the default text.
  EXPECT_FALSE(FNUtility::attributionID());
  EXPECT_FALSE(FNUtility::advertiserID());
  EXPECT_EQ(FNUtility::advertisingTrackingStatus(), FNAdvertisingTrackingStatus::Unspecified);
  EXPECT_FALSE(FNUtility::friendnetSDKBundle());
  EXPECT_EQ(FNUtility::localizedStringForKey("FNE:X", "Default"), "Default");
}

TEST_F(UtilityTest, LocalizedStringsFromTheSDKBundle) {
  // Builds App/FriendnetSDKResources.bundle/en.lproj/Localizable.strings under the test directory
  // and points the device bundle path at App. resetForTesting drops the earlier lookup so the new
  // bundle is found. A key missing from the file still falls back to the default.
  auto bundleDir = dir() / "App";
  auto sdk = bundleDir / "FriendnetSDKResources.bundle" / "en.lproj";
  std::filesystem::create_directories(sdk);
  base::FileManager::writeData((sdk / "Localizable.strings").string(),
                               std::string("\"FNE:X\" = \"Localized\";\n"), true);
  base::DeviceSettings settings = *base::device();
  settings.bundlePath = bundleDir.string();
  base::setDevice(settings);
  FNUtility::resetForTesting();
  ASSERT_TRUE(FNUtility::friendnetSDKBundle());
  EXPECT_EQ(FNUtility::localizedStringForKey("FNE:X", "Default"), "Localized");
  EXPECT_EQ(FNUtility::localizedStringForKey("FNE:Y", "Default"), "Default");
}

TEST_F(UtilityTest, SimpleJSONLogsFailures) {
  EXPECT_EQ(FNUtility::simpleJSONEncode(base::Value("x")), "\"x\"");
  EXPECT_EQ(FNUtility::simpleJSONDecode("3")->integerValue(), 3);
  EXPECT_FALSE(FNUtility::simpleJSONDecode(std::nullopt));
  // A missing input decodes to nothing without logging. Only malformed JSON and data that cannot
  // be encoded log.
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(FNUtility::simpleJSONDecode("[1,"));
  EXPECT_EQ(logged("FNConditionalLog: Shouldn't get a JSON decoding error"), 1);
  // Binary data cannot be encoded as JSON, so encoding returns nothing and logs.
  EXPECT_FALSE(FNUtility::simpleJSONEncode(base::Value(base::Data{1})));
  EXPECT_EQ(logged("FNConditionalLog: Shouldn't get a JSON encoding error"), 1);
}

TEST_F(UtilityTest, GraphObjectInArrayAndCentering) {
  auto a = FNGraphObject::graphObjectWrappingDictionary({{"id", "1"}});
  auto b = FNGraphObject::graphObjectWrappingDictionary({{"id", "2"}});
  auto b2 = FNGraphObject::graphObjectWrappingDictionary({{"id", "2"}, {"name", "x"}});
  // Lookup matches by id: b2 carries an extra name but shares id "2" with b, so b is returned.
  EXPECT_EQ(FNUtility::graphObjectInArray({a, b}, b2), b);
  EXPECT_EQ(FNUtility::graphObjectInArray({a}, b2), nullptr);

  // The spinner and the table are siblings, and the table starts 10 points down. The expected
  // centre is 160, half the table's width, and a vertical value that includes that 10-point
  // offset.
  auto superview = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
  auto table = std::make_shared<ui::TableView>(gfx::Rect(0, 10, 320, 440));
  auto spinner = std::make_shared<ui::View>(gfx::Rect(0, 0, 20, 20));
  superview->addSubview(table);
  superview->addSubview(spinner);
  FNUtility::centerView(*spinner, *table);
  EXPECT_EQ(spinner->center(), (gfx::Point{160, 242 + 10}));
  auto lonely = std::make_shared<ui::View>(gfx::Rect(5, 5, 20, 20));
  // A view with no superview is left with its centre at (0, 0).
  FNUtility::centerView(*lonely, *table);
  EXPECT_EQ(lonely->center(), (gfx::Point{0, 0}));
}

}  // namespace
