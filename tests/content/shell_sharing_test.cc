/*
 * Checks KVTSharingItemForObject, which turns imported timeline objects into sharing items. News,
 * galleries, gallery photos and tweets come back reporting their class names and carrying the
 * link, image address or tweet id, while a quote or a null object gives null. Objects are imported
 * from JSON into the store that useStore sets up.
 */
#include <gtest/gtest.h>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "tests/content/content_fixture.h"

namespace {

using contenttest::json;

class ShellSharingTest : public contenttest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    // The store must be in place before any import.
    useStore();
  }
  // Imports the parsed text under the given entity name and returns the stored object.
  store::ManagedObjectPtr import(const char* entity, const std::string& text) {
    return ST_importFromObject(entity, json(text));
  }
};

// The services pick their success callback by the class name and read the
// link, the photo address or the tweet id; other items are not shared.
TEST_F(ShellSharingTest, TimelineObjectsReachTheServicesUnderTheirClassNames) {
  auto news = KVTSharingItemForObject(
      import(KVTNews::kEntityName, R"({"ident":"1","link":"https://news.example/1"})"));
  ASSERT_NE(nullptr, news);
  EXPECT_TRUE(news->isKindOfClass("KVTNews"));
  EXPECT_FALSE(news->isKindOfClass("KVTGallery"));
  // value_or("") lets a missing link fail the comparison instead of throwing.
  EXPECT_EQ("https://news.example/1", news->link().value_or(""));

  auto gallery = std::dynamic_pointer_cast<KVTGallery>(import(
      KVTGallery::kEntityName,
      R"({"ident":"2","link":"https://g.example/2","photos":[{"title":"a","imageUrl":"http://h/a.jpg"}]})"));
  ASSERT_NE(nullptr, gallery);
  auto sharedGallery = KVTSharingItemForObject(gallery);
  ASSERT_NE(nullptr, sharedGallery);
  EXPECT_TRUE(sharedGallery->isKindOfClass("KVTGallery"));
  // A photo inside a gallery is shareable on its own, with the KVTGalleryImage class name and its
  // image address.
  auto photo = KVTSharingItemForObject(gallery->photos().at(0));
  ASSERT_NE(nullptr, photo);
  EXPECT_TRUE(photo->isKindOfClass("KVTGalleryImage"));
  EXPECT_EQ("http://h/a.jpg", photo->imageUrl().value_or(""));

  auto tweet = KVTSharingItemForObject(import(
      KVTTweet::kEntityName, R"({"id_str":"334455","text":"Hi","user":{"screen_name":"c"}})"));
  ASSERT_NE(nullptr, tweet);
  EXPECT_TRUE(tweet->isKindOfClass("KVTTweet"));
  EXPECT_EQ("334455", tweet->id_str().value_or(""));

  // A quote is not shared, so it gives null, and a null object gives null too.
  EXPECT_EQ(nullptr, KVTSharingItemForObject(import(
                         KVTQuote::kEntityName, R"({"ident":"4","type":"LiveUpdate","text":"x"})")));
  EXPECT_EQ(nullptr, KVTSharingItemForObject(nullptr));
}

}  // namespace
