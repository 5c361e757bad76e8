/*
 * Starts a SampleBackend with default options and checks the music shop route. The listing must be
 * an array of at least four songs with string fields, plus per-locale infos that carry no ident
 * member. Its Etag must begin with "shop-"; a matching If-None-Match gets an empty 304, any other
 * value a 200, and POST is refused with 405.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "backend/server/sample_backend.h"

namespace {

using backend::SampleBackend;

TEST(ShopRoutes, ServeTheSongsBehindAnEtag) {
  std::string error;
  auto b = SampleBackend::start({}, &error);
  ASSERT_TRUE(b) << error;
  httplib::Client client("127.0.0.1", b->port());

  auto first = client.Get("/api/v1/musicshop", {{"If-None-Match", ""}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const std::string etag = first->get_header_value("Etag");
  EXPECT_EQ(etag.rfind("shop-", 0), 0u) << etag;
  auto songs = nlohmann::json::parse(first->body);
  ASSERT_TRUE(songs.is_array());
  ASSERT_GE(songs.size(), 4u);
  for (const auto& song : songs) {
    for (const char* key : {"countryCode", "title", "artist", "iosPurchaseMode", "iosPurchaseUrl"})
      EXPECT_TRUE(song[key].is_string()) << key;
    ASSERT_TRUE(song["infos"].is_array());
    for (const auto& info : song["infos"]) {
      EXPECT_TRUE(info["locale"].is_string());
      EXPECT_TRUE(info["countryName"].is_string());
      EXPECT_FALSE(info.contains("ident"));
    }
  }

  auto same = client.Get("/api/v1/musicshop", {{"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_TRUE(same->body.empty());
  auto other = client.Get("/api/v1/musicshop", {{"If-None-Match", "shop-old"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);

  auto post = client.Post("/api/v1/musicshop", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  const auto seen = b->requestsFor("/api/v1/musicshop");
  // All four requests are logged, the 405 POST included; seen[1] is the conditional one that got
  // the 304.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].header("If-None-Match"), etag);
  EXPECT_EQ(seen[1].status, 304);
}

}  // namespace
