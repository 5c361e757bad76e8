/*
 * Tests the timeline entities imported from JSON into the store. It covers lookup by ident or
 * id_str, so that a second import updates the same row, and gallery photo order with each photo's
 * back link. It also covers tweet fields lifted from the nested user, entity decoding, date
 * parsing with newest-first sorting, and the teasers built from bodies and prefaces. import<T>
 * imports under T's entity name and casts the result, giving null when the import fails or the
 * type differs.
 */
#include <gtest/gtest.h>

#include "content/model/kvt_timeline_entities.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "tests/content/content_fixture.h"

namespace {

using contenttest::json;

class TimelineEntitiesTest : public contenttest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    useStore();
  }
  template <typename T>
  std::shared_ptr<T> import(const std::string& text) {
    return std::dynamic_pointer_cast<T>(ST_importFromObject(T::kEntityName, json(text)));
  }
};

TEST_F(TimelineEntitiesTest, FeedItemsImportByTheirLookupAttributes) {
  auto news = import<KVTNews>(
      R"({"type":"News","ident":"1001","title":"Rehearsals","author":"Editor",)"
      R"("preface":"<p>Tom &amp; Jerry</p>","date":"2013-05-01T10:25:00Z"})");
  ASSERT_NE(nullptr, news);
  EXPECT_EQ("Rehearsals", news->title().value_or(""));
  ASSERT_TRUE(news->date().has_value());
  // The same ident finds the same row.
  auto again = import<KVTNews>(R"({"ident":"1001","title":"Rehearsals, day 2"})");
  // The second import with ident 1001 returns the same object and overwrites its title.
  EXPECT_EQ(news, again);
  EXPECT_EQ("Rehearsals, day 2", news->title().value_or(""));

  auto gallery = import<KVTGallery>(
      R"({"ident":"1002","title":"Red carpet","publishDate":"2013-05-01T11:00:00Z","photos":[)"
      R"({"title":"3","imageUrl":"http://h/3.jpg"},{"title":"1","imageUrl":"http://h/1.jpg"},)"
      R"({"title":"2","imageUrl":"http://h/2.jpg"}]})");
  ASSERT_NE(nullptr, gallery);
  // Photos keep their JSON order, not their title order: "3", "1", "2".
  auto photos = gallery->photos();
  ASSERT_EQ(3u, photos.size());
  EXPECT_EQ("3", photos[0]->title().value_or(""));
  EXPECT_EQ("2", photos[2]->title().value_or(""));
  // Each photo links back to the gallery it was imported in.
  EXPECT_EQ(gallery, photos[1]->gallery());

  auto quote = import<KVTQuote>(
      R"({"type":"LiveUpdate","ident":"1004","text":"We are live!","publishDate":"2013-05-01T12:05:00Z"})");
  ASSERT_NE(nullptr, quote);
  EXPECT_EQ("LiveUpdate", quote->type().value_or(""));

  auto tweet = import<KVTTweet>(
      R"({"id_str":"334455","text":"Hello &amp; welcome","created_at":"Wed May 01 10:30:00 +0000 2013",)"
      R"("user":{"screen_name":"contest","name":"Contest"}})");
  ASSERT_NE(nullptr, tweet);
  // screen_name and name are read from the nested user object.
  EXPECT_EQ("contest", tweet->screen_name().value_or(""));
  EXPECT_EQ("Contest", tweet->name().value_or(""));
  // strippedText decodes the &amp; entity.
  EXPECT_EQ("Hello & welcome", tweet->strippedText());
}

TEST_F(TimelineEntitiesTest, TweetTimeParsesAndSortsNewestFirst) {
  // The store reads feed dates in the device's zone (UTC here).
  auto news = import<KVTNews>(R"({"ident":"1","date":"2013-05-01T10:00:00Z"})");
  auto tweet = import<KVTTweet>(R"({"id_str":"9","created_at":"Wed May 01 10:05:00 +0000 2013"})");
  // An unparseable created_at leaves the tweet with no comparison date.
  auto broken = import<KVTTweet>(R"({"id_str":"8","created_at":"yesterday"})");
  ASSERT_TRUE(news && tweet && broken);
  ASSERT_TRUE(tweet->dateForComparison().has_value());
  // The tweet at 10:05 and the news at 10:00 are 300 seconds apart.
  EXPECT_DOUBLE_EQ(300, tweet->dateForComparison()->timeIntervalSinceDate(*news->date()));
  EXPECT_FALSE(broken->dateForComparison().has_value());

  std::vector<store::ManagedObjectPtr> list = {broken, news, tweet};
  // The tweet with no date sorts last, after both dated items.
  KVTSortNewestFirst(list);
  EXPECT_EQ(tweet, list[0]);
  EXPECT_EQ(news, list[1]);
  EXPECT_EQ(broken, list[2]);
  // compare orders newest first: the newer item compares as ascending against the older.
  EXPECT_EQ(kOrderedAscending, tweet->compare(*news));
  EXPECT_EQ(kOrderedDescending, news->compare(*tweet));
}

TEST_F(TimelineEntitiesTest, Teasers) {
  struct Case {
    const char* body;
    const char* gallery;
    const char* media;
  };
  const std::string thirty = "A body of exactly thirty chars";
  ASSERT_EQ(30u, thirty.size());
  // An empty body gives just "...". A 30-character body is kept whole with "..." added. Blank
  // lines collapse to one space and entities are decoded.
  const Case cases[] = {
      {"", "...", ""},
      {"A body of exactly thirty chars", "A body of exactly thirty chars...",
       "A body of exactly thirty chars..."},
      {"One\n\ntwo &amp; three", "One two & three...", "One two & three..."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case uses its own ident, so every import makes new rows rather than updating the
    // previous case's.
    base::Dictionary g{{"ident", base::Value("g" + std::to_string(n))}, {"body", c.body}};
    base::Dictionary m{{"ident", base::Value("m" + std::to_string(n++))}, {"body", c.body}};
    auto gallery = std::dynamic_pointer_cast<KVTGallery>(
        ST_importFromObject(KVTGallery::kEntityName, base::Value(g)));
    auto media =
        std::dynamic_pointer_cast<KVTMedia>(ST_importFromObject(KVTMedia::kEntityName, base::Value(m)));
    ASSERT_TRUE(gallery && media);
    EXPECT_EQ(c.gallery, gallery->strippedBody()) << c.body;
    EXPECT_EQ(c.media, media->strippedBody()) << c.body;
  }
  // A long body is cut by words to 80 before the full stops.
  auto long_gallery = import<KVTGallery>(
      R"({"ident":"long","body":"word word word word word word word word word word word word word word word word word word word"})");
  const std::string teaser = long_gallery->strippedBody();
  // The bound of 83 is the 80-character cut plus the three dots.
  EXPECT_LE(teaser.size(), 83u);
  EXPECT_TRUE(teaser.ends_with("word..."));
}

TEST_F(TimelineEntitiesTest, NewsTeaserCutsAfterSixtyFiveCharacters) {
  const std::string exact(65, 'a');
  // A preface of exactly 65 characters is kept whole.
  auto sixtyFive = import<KVTNews>(R"({"ident":"65","preface":")" + exact + R"("})");
  EXPECT_NE(std::string::npos, sixtyFive->strippedPreface().find(exact));
  const std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm n";
  // At 66 characters the cut falls on a word boundary: "mmmm n" is dropped and "llll" stays.
  ASSERT_EQ(66u, words.size());
  auto sixtySix = import<KVTNews>(R"({"ident":"66","preface":")" + words + R"("})");
  const std::string teaser = sixtySix->strippedPreface();
  EXPECT_EQ(std::string::npos, teaser.find("mmmm n"));
  EXPECT_NE(std::string::npos, teaser.find("llll"));
  // Cached: a later change of the preface does not show.
  sixtySix->setValue("preface", base::Value("other"));
  // The teaser is computed once and cached, so the new preface does not show.
  EXPECT_EQ(teaser, sixtySix->strippedPreface());
}

}  // namespace
