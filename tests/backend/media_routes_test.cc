/*
 * Checks the back end's static media: photos, thumbnails and news images are served as JPEG, while
 * unknown files, paths that climb out of a folder (plain or percent-encoded), unknown folders and
 * non-GET methods are refused. It also checks the watch page for a video id.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"

namespace {

using backend_test::startBackend;

TEST(MediaRoutes, ServeThePhotosThumbnailsAndNewsImages) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  for (const char* path : {"/media/photos/photo_01.jpg", "/media/photos/photo_30.jpg",
                           "/media/thumbnails/photo_07.jpg", "/media/news/news_02.jpg"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(200, res->status) << path;
    EXPECT_EQ("image/jpeg", res->get_header_value("Content-Type")) << path;
    ASSERT_GT(res->body.size(), 2u);
    // A JPEG file starts with the byte 0xFF.
    EXPECT_EQ('\xFF', res->body[0]) << path;  // a JPEG
  }
  struct Case {
    const char* path;
    int status;
  } cases[] = {{"/media/photos/photo_99.jpg", 404},
               {"/media/photos/../config.json", 404},
               {"/media/photos/%2e%2e%2fconfig.json", 404},
               {"/media/videos/photo_01.jpg", 404}};
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(c.status, res->status) << c.path;
  }
  auto post = client.Post("/media/photos/photo_01.jpg", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(405, post->status);
  // Both the GET and the refused POST of this photo are recorded, hence two.
  EXPECT_EQ(b->requestsFor("/media/photos/photo_01.jpg").size(), 2u);
}

TEST(MediaRoutes, TheWatchPageHasNoStreamAndEscapesTheId) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  // The id in the query decodes to "<b>lumina</b>"; the page must show it HTML-escaped and never
  // as raw markup.
  auto res = client.Get("/watch?v=%3Cb%3Elumina%3C%2Fb%3E");
  ASSERT_TRUE(res);
  EXPECT_EQ(200, res->status);
  EXPECT_NE(std::string::npos, res->body.find("ls.setItem('PIGGYBACK_DATA', \")]}'"));
  // The stream map is an empty list, so the page offers no video to play.
  EXPECT_NE(std::string::npos, res->body.find("\\\"fmt_stream_map\\\":[]"));
  EXPECT_NE(std::string::npos, res->body.find("&lt;b&gt;lumina&lt;/b&gt;"));
  EXPECT_EQ(std::string::npos, res->body.find("<b>lumina"));
}

}  // namespace
