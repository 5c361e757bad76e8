/*
 * Tests the hit parameter table, the model that stores field values per key, hit building, the
 * string helpers and transactions. Most tests work on one model bound to the shared hit meta
 * model. The table test builds a fresh model for each row, so values from one row cannot show up
 * in another's parameters. Failing calls are checked twice: by their return value and by the exact
 * error line the fixture's logged() finds.
 */
#include "sdk/analytics/hit_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include "sdk/analytics/hit_util.h"
#include "sdk/analytics/transaction.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

// Each TEST_F gets its own fixture instance, so values set on the model never carry over into the
// next test.
class HitModelTest : public AnalyticsTest {
 protected:
  // Bound to the shared meta model, so keys resolve through the same descriptors that hitMetaInfos
  // returns.
  ANAModel model{ANAHitMetaModel::sharedInstance()};
};

// The wire vocabulary as the collector reads it: a swapped parameter or a
// permanent per-hit value would leave every hit well-formed yet wrong.
TEST_F(HitModelTest, ParameterTableMatchesTheWireVocabulary) {
  // One expected table entry. readOnly is checked through whether the row has a setter. assumed is
  // the row's assumed value (nullptr means none), and a value equal to it is left out of
  // paramsWithValues, as the sampleRate case below shows.
  struct Row {
    const char* key;
    const char* parameter;
    bool temporary;
    bool readOnly;
    const char* assumed;
  };
  // Compared by index against hitMetaInfos, so reordering rows fails the test even when every
  // row's contents still match.
  const Row expected[] = {
      {"apiVersion", "v", false, true, nullptr},
      {"trackingId", "tid", false, true, nullptr},
      {"clientId", "cid", false, true, nullptr},
      {"clientVersion", "_v", false, true, nullptr},
      {"reserved", "u", false, true, nullptr},
      {"x10data", "_x", true, true, nullptr},
      {"queueTime", "qt", true, true, nullptr},
      {"cacheBuster", "z", true, true, nullptr},
      {"hitTime", "ht", true, true, nullptr},
      {"anonymizeIp", "aip", false, false, "0"},
      {"sessionControl", "sc", true, false, nullptr},
      {"sampleRate", "sf", false, false, "100"},
      {"encoding", "de", false, false, nullptr},
      {"language", "ul", false, false, nullptr},
      {"screenResolution", "sr", false, false, nullptr},
      {"screenColors", "sd", false, false, nullptr},
      {"hitType", "t", true, false, nullptr},
      {"description", "cd", false, false, nullptr},
      {"referrer", "dr", true, false, nullptr},
      {"adNetworkHitId", "a", true, false, nullptr},
      {"nonInteraction", "ni", true, false, nullptr},
      {"appName", "an", false, false, nullptr},
      {"appVersion", "av", false, false, nullptr},
      {"appId", "aid", false, false, nullptr},
      {"appInstallerId", "aiid", false, false, nullptr},
      {"eventCategory", "ec", true, false, nullptr},
      {"eventAction", "ea", true, false, nullptr},
      {"eventLabel", "el", true, false, nullptr},
      {"eventValue", "ev", true, false, nullptr},
      {"socialAction", "sa", true, false, nullptr},
      {"socialNetwork", "sn", true, false, nullptr},
      {"socialTarget", "st", true, false, nullptr},
      {"campaignSource", "cs", true, false, nullptr},
      {"campaignMedium", "cm", true, false, nullptr},
      {"campaignName", "cn", true, false, nullptr},
      {"campaignKeyword", "ck", true, false, nullptr},
      {"campaignContent", "cc", true, false, nullptr},
      {"campaignId", "ci", true, false, nullptr},
      {"gclid", "gclid", true, false, nullptr},
      {"dclid", "dclid", true, false, nullptr},
      {"gmob_t", "gmob_t", true, false, nullptr},
      {"transactionId", "ti", true, false, nullptr},
      {"transactionAffiliation", "ta", true, false, nullptr},
      {"transactionRevenue", "tr", true, false, "0"},
      {"transactionShipping", "ts", true, false, "0"},
      {"transactionTax", "tt", true, false, "0"},
      {"transactionCurrencyCode", "cu", true, false, nullptr},
      {"itemName", "in", true, false, nullptr},
      {"itemCode", "ic", true, false, nullptr},
      {"itemPrice", "ip", true, false, "0"},
      {"itemQuantity", "iq", true, false, "0"},
      {"itemCategory", "iv", true, false, nullptr},
      {"exDescription", "exd", true, false, nullptr},
      {"exFatal", "exf", true, false, "1"},
      {"timingVar", "utv", true, false, nullptr},
      {"timingCategory", "utc", true, false, nullptr},
      {"timingLabel", "utl", true, false, nullptr},
      {"timingValue", "utt", true, false, nullptr},
  };
  const auto& table = ANAHitFormat::hitMetaInfos();
  // ASSERT rather than EXPECT, so the loop never indexes past the shorter of the two arrays.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& want = expected[i];
    const auto& [key, info] = table[i];
    // Labels each failure with the row's key; otherwise a failure inside the loop would not say
    // which row broke.
    SCOPED_TRACE(want.key);
    EXPECT_EQ(key, want.key);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->urlParameter(), want.parameter);
    EXPECT_EQ(info->isTemporary(), want.temporary);
    // Only read-only rows carry a setter, and it must be an ANAReadOnlySetter; writable rows have
    // none at all.
    EXPECT_EQ(info->setter() != nullptr, want.readOnly);
    if (want.readOnly) {
      EXPECT_TRUE(std::dynamic_pointer_cast<ANAReadOnlySetter>(info->setter()));
    }
    EXPECT_EQ(info->assumedValue(),
              want.assumed ? std::optional<std::string>(want.assumed) : std::nullopt);
    // No row in the table has a getter.
    EXPECT_FALSE(info->getter());
    // Both lookups must return the very same shared descriptor pointer, not merely an equal one.
    EXPECT_EQ(ANAHitFormat::metaInfoForKey(want.key), info);
    EXPECT_EQ(ANAHitMetaModel::sharedInstance()->metaInfoForKey(want.key), info);

    // On the wire: the value goes out under its parameter, and once the hit
    // is built only permanent values remain. Read-only rows are filled raw.
    ANAModel fresh(ANAHitMetaModel::sharedInstance());
    // setValue refuses read-only rows (see trackingId below), so those rows go through rawSetValue
    // instead.
    EXPECT_TRUE(want.readOnly ? fresh.rawSetValue(base::Value("v1"), want.key, false)
                              : fresh.setValue(base::Value("v1"), want.key));
    base::Dictionary params = fresh.paramsWithValues();
    // Exactly one parameter shows that a fresh model emits nothing of its own and that each key
    // maps to a single parameter.
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(params[want.parameter].string(), "v1");
    fresh.clearTemporaryValues();
    // Temporary rows are gone after clearTemporaryValues, and permanent ones are still emitted.
    EXPECT_EQ(fresh.paramsWithValues().contains(want.parameter), !want.temporary);
  }
  // allKeys must agree with the table's length as well.
  EXPECT_EQ(ANAHitFormat::allKeys().size(), std::size(expected));
}

// initWithUrlParam returns null and logs an error for an empty parameter. addField refuses a
// second descriptor under a key that is already taken and keeps the first one.
TEST_F(HitModelTest, MetaInfoNeedsAParameterAndAMetaModelKeepsTheFirstDescriptor) {
  auto exf = ANAHitFormat::metaInfoForKey("exFatal");
  EXPECT_FALSE(ANAMetaInfo::initWithUrlParam("", false, std::nullopt, nullptr));
  EXPECT_TRUE(logged("ERROR: Missing or empty URL parameter!"));
  ANAMetaModel meta;
  EXPECT_TRUE(meta.addField(exf, "k"));
  EXPECT_FALSE(meta.addField(ANAHitFormat::metaInfoForKey("hitType"), "k"));
  EXPECT_EQ(meta.metaInfoForKey("k"), exf);
}

TEST_F(HitModelTest, TemporaryPermanentRawAndAssumedValues) {
  // A bool true is stored as the string "1". It lands in temporaryValues because nonInteraction is
  // a temporary row.
  EXPECT_TRUE(model.setValue(base::Value(true), "nonInteraction"));
  EXPECT_EQ(model.temporaryValues().at("nonInteraction"), "1");
  EXPECT_EQ(model.paramsWithValues()["ni"].string(), "1");
  model.clearTemporaryValues();
  EXPECT_FALSE(model.paramsWithValues().contains("ni"));

  // "100" equals sampleRate's assumed value, so sf is omitted. The integer 50 is turned into the
  // string "50" and is sent.
  model.setValue(base::Value("100"), "sampleRate");
  EXPECT_FALSE(model.paramsWithValues().contains("sf"));
  model.setValue(base::Value(50), "sampleRate");
  EXPECT_EQ(model.paramsWithValues()["sf"].string(), "50");

  model.setValue(base::Value("news"), "description");
  // An empty temporary value masks the permanent "news" for one hit. get returns nothing and cd is
  // not emitted until temporary values are cleared, after which the permanent value shows again.
  model.setValue(base::Value(), "description", true);  // hides it for one hit
  EXPECT_FALSE(model.get("description"));
  EXPECT_FALSE(model.paramsWithValues().contains("cd"));
  model.clearTemporaryValues();
  EXPECT_EQ(model.get("description"), "news");

  // A key starting with & names a URL parameter directly. "&cd" resolves to the description field,
  // while "&cd3", which no row has, is still emitted as cd3.
  EXPECT_TRUE(model.setValue(base::Value("live"), "&cd"));
  EXPECT_EQ(model.values().at("description"), "live");
  EXPECT_TRUE(model.setValue(base::Value("dim"), "&cd3"));
  EXPECT_EQ(model.paramsWithValues()["cd3"].string(), "dim");

  // A read-only row rejects setValue with a log line; rawSetValue bypasses that check.
  EXPECT_FALSE(model.setValue(base::Value("x"), "trackingId"));
  EXPECT_TRUE(logged("ERROR: Trying to set key trackingId, but this field is read-only."));
  EXPECT_TRUE(model.rawSetValue(base::Value("UA-9"), "trackingId", false));
  EXPECT_EQ(model.paramsWithValues()["tid"].string(), "UA-9");

  // Keys outside the table are stored and readable, but they never become URL parameters.
  EXPECT_TRUE(model.setValue(base::Value("y"), "notInTable"));
  EXPECT_EQ(model.get("notInTable"), "y");
  EXPECT_FALSE(model.paramsWithValues().contains("notInTable"));

  // Dictionary and Date values are rejected for a string field.
  EXPECT_FALSE(model.setValue(base::Value(base::Dictionary{}), "appName"));
  EXPECT_FALSE(model.setValue(base::Value(base::Date()), "appName"));
  EXPECT_TRUE(logged("ERROR: Cannot set non-string value"));
  // Returns false because clientId is read-only, yet it does not stop at that failure: appName is
  // still set.
  EXPECT_FALSE(model.setFromDictionary({{"appName", "A"}, {"clientId", "c"}}, false));
  EXPECT_EQ(model.get("appName"), "A");  // every entry is attempted
}

// hitWithType checks the parameters each hit type requires and logs the missing ones by key name.
TEST_F(HitModelTest, HitBuildingChecksRequiredParameters) {
  // Fills the read-only base fields raw, so only type-specific requirements can make a build fail.
  for (const char* k : {"apiVersion", "trackingId", "clientId"})
    model.rawSetValue(base::Value("x"), k, false);
  model.setValue(base::Value("App"), "appName");
  model.setValue(base::Value("c"), "eventCategory");
  // appview needs description, which is unset. The failed build still clears temporary values, so
  // the eventCategory set just above is gone.
  EXPECT_FALSE(ANAHitBuilder::hitWithType("appview", model));
  EXPECT_TRUE(logged("ERROR: Missing parameter(s): description"));
  EXPECT_TRUE(model.temporaryValues().empty());
  // social needs both socialNetwork and socialAction, and the log lists them in that order.
  EXPECT_FALSE(ANAHitBuilder::hitWithType("social", model));
  EXPECT_TRUE(logged("ERROR: Missing parameter(s): socialNetwork, socialAction"));
  // exception builds with only the values already present.
  EXPECT_TRUE(ANAHitBuilder::hitWithType("exception", model));
  // With debug enabled, an unknown type only logs a debug line and still yields a hit whose t is
  // the type name.
  anaSetDebugEnabled(true);
  auto foo = ANAHitBuilder::hitWithType("foo", model);
  ASSERT_TRUE(foo);
  EXPECT_TRUE(logged("DEBUG: Unknown hit type: foo"));
  EXPECT_EQ((*foo)["t"].string(), "foo");
  // sr and ul were never set on the model, so the builder supplies them.
  EXPECT_EQ((*foo)["sr"].string(), "320x480");
  EXPECT_EQ((*foo)["ul"].string(), "en");
}

TEST_F(HitModelTest, StringUtilities) {
  // An empty language list falls back to "en"; otherwise the first entry is used, lowercased in
  // full.
  EXPECT_EQ(ANAHitUtil::systemLanguageFromLanguages({}), "en");
  EXPECT_EQ(ANAHitUtil::systemLanguageFromLanguages({"de-CH", "en"}), "de-ch");
  // The country is the lowercased region part of the locale.
  EXPECT_EQ(ANAHitUtil::systemCountryFromLocale(base::Locale("de_CH")), "ch");
  struct Money {
    std::int64_t micros;
    const char* text;
  };
  // Micros are divided by one million, with trailing zeros dropped and no zero before the point:
  // 12500000 gives "12.5" and -250000 gives "-.25". INT64_MIN must format without overflowing when
  // negated.
  for (const Money& m : {Money{999999, ".999999"},
                         {-1000000, "-1"},
                         {1, ".000001"},
                         {12500000, "12.5"},
                         {0, "0"},
                         {-250000, "-.25"},
                         {1000001, "1.000001"},
                         {INT64_MIN, "-9223372036854.775808"}})
    EXPECT_EQ(ANAStringUtil::currencyMicrosString(m.micros), m.text) << m.micros;
  // The second argument caps the fraction digits. Trailing zeros and a bare point are dropped, so
  // 100 gives "100". Unlike currency strings, 0.1 keeps its leading zero.
  EXPECT_EQ(ANAStringUtil::decimalString(100, 2), "100");
  EXPECT_EQ(ANAStringUtil::decimalString(12.5, 2), "12.5");
  EXPECT_EQ(ANAStringUtil::decimalString(0.1, 2), "0.1");
  EXPECT_EQ(ANAStringUtil::decimalString(3, 0), "3");
  // Space becomes "+", reserved characters become uppercase %XX escapes, -_.~ are kept as they
  // are, and each UTF-8 byte is escaped on its own.
  EXPECT_EQ(ANAStringUtil::percentEncode("a b&c=d"), "a+b%26c%3Dd");
  EXPECT_EQ(ANAStringUtil::percentEncode("it's"), "it%27s");
  EXPECT_EQ(ANAStringUtil::percentEncode("\xC3\xA9-_.~:/?#[]@!$()*+,;"),
            "%C3%A9-_.~%3A%2F%3F%23%5B%5D%40%21%24%28%29%2A%2B%2C%3B");
  // A later duplicate key wins (a ends as "2"), a key without "=" maps to an empty string, and "+"
  // and "%20" both decode to a space. A pair whose escape does not decode is dropped entirely.
  base::Dictionary q = ANAStringUtil::decodeParametersFromQuery("a=1&b&c=x%20y+z&bad=%E9&a=2");
  EXPECT_EQ(q["a"].string(), "2");
  EXPECT_EQ(q["b"].string(), "");
  EXPECT_EQ(q["c"].string(), "x y z");
  EXPECT_FALSE(q.contains("bad"));
  // An unparseable URL yields null, and a URL without a query yields an empty dictionary.
  EXPECT_FALSE(ANAStringUtil::decodeParametersFromUrl("::not a url"));
  EXPECT_TRUE(ANAStringUtil::decodeParametersFromUrl("http://h/p")->empty());
  // Spaces, tabs and newlines are stripped from both ends.
  EXPECT_EQ(ANAStringUtil::trim(" \n id \t"), "id");
}

// Adding a second item with the same code replaces the first. An item with an empty product name
// and a null item are both rejected with a log line, and neither changes the item list.
TEST_F(HitModelTest, Transactions) {
  ANATransaction t("T1", "shop");
  t.addItemWithCode("SKU", "first", std::nullopt, 1, 1);
  t.addItemWithCode("SKU", "second", std::string("cat"), 2, 2);
  ASSERT_EQ(t.items().size(), 1u);
  EXPECT_EQ(t.items()[0]->productName(), "second");
  t.addItemWithCode("SKU2", "", std::nullopt, 1, 1);
  EXPECT_TRUE(logged("ERROR: Cannot create a transaction item with nil or empty productName."));
  t.addItem(nullptr);
  EXPECT_TRUE(logged("ERROR: Item productCode must not be nil."));
  EXPECT_EQ(t.items().size(), 1u);
}

}  // namespace
}  // namespace anatest
