#include "sdk/analytics/hit_model.h"

#include <gtest/gtest.h>

#include "sdk/analytics/hit_util.h"
#include "sdk/analytics/transaction.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class HitModelTest : public AnalyticsTest {
 protected:
  ANAModel model{ANAHitMetaModel::sharedInstance()};
};

TEST_F(HitModelTest, TableShape) {
  auto keys = ANAHitFormat::allKeys();
  ASSERT_EQ(keys.size(), 58u);
  EXPECT_EQ(keys.front(), "apiVersion");
  EXPECT_EQ(keys.back(), "timingValue");
  auto exf = ANAHitFormat::metaInfoForKey("exFatal");
  EXPECT_EQ(exf->urlParameter(), "exf");
  EXPECT_TRUE(exf->isTemporary());
  EXPECT_EQ(exf->assumedValue(), "1");
  EXPECT_TRUE(std::dynamic_pointer_cast<ANAReadOnlySetter>(
      ANAHitFormat::metaInfoForKey("clientId")->setter()));
  EXPECT_FALSE(ANAHitFormat::metaInfoForKey("description")->setter());
  EXPECT_FALSE(ANAMetaInfo::initWithUrlParam("", false, std::nullopt, nullptr));
  EXPECT_TRUE(logged("ERROR: Missing or empty URL parameter!"));
  ANAMetaModel meta;
  EXPECT_TRUE(meta.addField(exf, "k"));
  EXPECT_FALSE(meta.addField(ANAHitFormat::metaInfoForKey("hitType"), "k"));
  EXPECT_EQ(meta.metaInfoForKey("k"), exf);
}

TEST_F(HitModelTest, TemporaryPermanentRawAndAssumedValues) {
  EXPECT_TRUE(model.setValue(base::Value(true), "nonInteraction"));
  EXPECT_EQ(model.temporaryValues().at("nonInteraction"), "1");
  EXPECT_EQ(model.paramsWithValues()["ni"].string(), "1");
  model.clearTemporaryValues();
  EXPECT_FALSE(model.paramsWithValues().contains("ni"));

  model.setValue(base::Value("100"), "sampleRate");
  EXPECT_FALSE(model.paramsWithValues().contains("sf"));
  model.setValue(base::Value(50), "sampleRate");
  EXPECT_EQ(model.paramsWithValues()["sf"].string(), "50");

  model.setValue(base::Value("news"), "description");
  model.setValue(base::Value(), "description", true);  // hides it for one hit
  EXPECT_FALSE(model.get("description"));
  EXPECT_FALSE(model.paramsWithValues().contains("cd"));
  model.clearTemporaryValues();
  EXPECT_EQ(model.get("description"), "news");

  EXPECT_TRUE(model.setValue(base::Value("live"), "&cd"));
  EXPECT_EQ(model.values().at("description"), "live");
  EXPECT_TRUE(model.setValue(base::Value("dim"), "&cd3"));
  EXPECT_EQ(model.paramsWithValues()["cd3"].string(), "dim");

  EXPECT_FALSE(model.setValue(base::Value("x"), "trackingId"));
  EXPECT_TRUE(logged("ERROR: Trying to set key trackingId, but this field is read-only."));
  EXPECT_TRUE(model.rawSetValue(base::Value("UA-9"), "trackingId", false));
  EXPECT_EQ(model.paramsWithValues()["tid"].string(), "UA-9");

  EXPECT_TRUE(model.setValue(base::Value("y"), "notInTable"));
  EXPECT_EQ(model.get("notInTable"), "y");
  EXPECT_FALSE(model.paramsWithValues().contains("notInTable"));

  EXPECT_FALSE(model.setValue(base::Value(base::Dictionary{}), "appName"));
  EXPECT_FALSE(model.setValue(base::Value(base::Date()), "appName"));
  EXPECT_TRUE(logged("ERROR: Cannot set non-string value"));
  EXPECT_FALSE(model.setFromDictionary({{"appName", "A"}, {"clientId", "c"}}, false));
  EXPECT_EQ(model.get("appName"), "A");  // every entry is attempted
}

TEST_F(HitModelTest, HitBuildingChecksRequiredParameters) {
  for (const char* k : {"apiVersion", "trackingId", "clientId"})
    model.rawSetValue(base::Value("x"), k, false);
  model.setValue(base::Value("App"), "appName");
  model.setValue(base::Value("c"), "eventCategory");
  EXPECT_FALSE(ANAHitBuilder::hitWithType("appview", model));
  EXPECT_TRUE(logged("ERROR: Missing parameter(s): description"));
  EXPECT_TRUE(model.temporaryValues().empty());
  EXPECT_FALSE(ANAHitBuilder::hitWithType("social", model));
  EXPECT_TRUE(logged("ERROR: Missing parameter(s): socialNetwork, socialAction"));
  EXPECT_TRUE(ANAHitBuilder::hitWithType("exception", model));
  anaSetDebugEnabled(true);
  auto foo = ANAHitBuilder::hitWithType("foo", model);
  ASSERT_TRUE(foo);
  EXPECT_TRUE(logged("DEBUG: Unknown hit type: foo"));
  EXPECT_EQ((*foo)["t"].string(), "foo");
  EXPECT_EQ((*foo)["sr"].string(), "320x480");
  EXPECT_EQ((*foo)["ul"].string(), "en");
}

TEST_F(HitModelTest, StringUtilities) {
  EXPECT_EQ(ANAHitUtil::systemLanguageFromLanguages({}), "en");
  EXPECT_EQ(ANAHitUtil::systemLanguageFromLanguages({"de-CH", "en"}), "de-ch");
  EXPECT_EQ(ANAHitUtil::systemCountryFromLocale(base::Locale("de_CH")), "ch");
  struct Money {
    std::int64_t micros;
    const char* text;
  };
  for (const Money& m : {Money{999999, ".999999"},
                         {-1000000, "-1"},
                         {1, ".000001"},
                         {12500000, "12.5"},
                         {0, "0"},
                         {-250000, "-.25"},
                         {1000001, "1.000001"},
                         {INT64_MIN, "-9223372036854.775808"}})
    EXPECT_EQ(ANAStringUtil::currencyMicrosString(m.micros), m.text) << m.micros;
  EXPECT_EQ(ANAStringUtil::decimalString(100, 2), "100");
  EXPECT_EQ(ANAStringUtil::decimalString(12.5, 2), "12.5");
  EXPECT_EQ(ANAStringUtil::decimalString(0.1, 2), "0.1");
  EXPECT_EQ(ANAStringUtil::decimalString(3, 0), "3");
  EXPECT_EQ(ANAStringUtil::percentEncode("a b&c=d"), "a+b%26c%3Dd");
  EXPECT_EQ(ANAStringUtil::percentEncode("it's"), "it%27s");
  EXPECT_EQ(ANAStringUtil::percentEncode("\xC3\xA9-_.~:/?#[]@!$()*+,;"),
            "%C3%A9-_.~%3A%2F%3F%23%5B%5D%40%21%24%28%29%2A%2B%2C%3B");
  base::Dictionary q = ANAStringUtil::decodeParametersFromQuery("a=1&b&c=x%20y+z&bad=%E9&a=2");
  EXPECT_EQ(q["a"].string(), "2");
  EXPECT_EQ(q["b"].string(), "");
  EXPECT_EQ(q["c"].string(), "x y z");
  EXPECT_FALSE(q.contains("bad"));
  EXPECT_FALSE(ANAStringUtil::decodeParametersFromUrl("::not a url"));
  EXPECT_TRUE(ANAStringUtil::decodeParametersFromUrl("http://h/p")->empty());
  EXPECT_EQ(ANAStringUtil::trim(" \n id \t"), "id");
}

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
