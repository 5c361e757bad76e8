/*
 * Tests FNProfilePictureView against a local test server that serves a 50×50 blue PNG for profile
 * 42 and a 404 for profile 7. SetUp points the graph base URL at that server. Each test sets the
 * device screen scale and builds a square view with a chosen cropping. It then pumps the main run
 * loop until idle, and only after that checks the query string, the request count, the shown image
 * and the view's connection.
 */
#include "sdk/friendnet/profile_picture_view.h"

#include <gtest/gtest.h>

#include "platform/gfx/context.h"
#include "tests/kit/test_server.h"
#include "tests/sdk_friendnet/fn_ui_fixture.h"

namespace {

using fntest::FNUITest;

class ProfilePictureViewTest : public FNUITest {
 protected:
  void SetUp() override {
    FNUITest::SetUp();
    // Drops the last character of the server's root URL, so the graph base URL has no trailing
    // slash.
    FNSettings::setGraphBaseURL(server_.url("/").substr(0, server_.url("/").size() - 1));
    auto ctx = gfx::Context::createBitmap({50, 50});
    ctx->setFillColor(ui::Color::blueColor());
    ctx->fillAll();
    auto png = ctx->encodePNG();
    server_.get("/42/picture", [png](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(png->begin(), png->end()), "image/png");
    });
    server_.get("/7/picture", kit::TestServer::text("gone", 404));
  }
  // Copies the whole device settings and changes only the screen scale, so a view's pixel width is
  // its point width times this value.
  void setScale(double scale) {
    base::DeviceSettings s = *base::device();
    s.screenScale = scale;
    base::setDevice(s);
  }
  std::shared_ptr<FNProfilePictureView> view(double width, FNProfilePictureCropping cropping) {
    auto v = std::make_shared<FNProfilePictureView>(ui::Rect(0, 0, width, width));
    v->setPictureCropping(cropping);
    return v;
  }
  void wait() { rl::RunLoop::main().runUntilIdle(); }
  kit::TestServer server_;
};

TEST_F(ProfilePictureViewTest, QueryFollowsThePixelWidth) {
  struct Case {
    double scale;
    double width;
    FNProfilePictureCropping cropping;
    const char* query;
  } cases[] = {
      {1, 50, FNProfilePictureCropping::Original, "type=small"},
      {2, 50, FNProfilePictureCropping::Original, "type=normal"},
      {2, 51, FNProfilePictureCropping::Original, "type=large"},
      {1, 100, FNProfilePictureCropping::Original, "type=normal"},
      {1, 101, FNProfilePictureCropping::Original, "type=large"},
      {2, 50, FNProfilePictureCropping::Square,
       "width=100&height=100&migration_bundle=fnsdk:20130120"},
  };
  // Worked example: at scale 2 a 50-point view is 100 pixels, the same as 100 points at scale 1,
  // and both give "normal". 102 or 101 pixels give "large", and 50 pixels gives "small". Square
  // cropping asks for the exact pixel size instead.
  for (const auto& c : cases) {
    setScale(c.scale);
    EXPECT_EQ(view(c.width, c.cropping)->imageQueryParamString(), c.query) << c.width;
  }
}

// Asks for ID 42 twice; the second call with an unchanged ID must not start another download. The
// query asks for 128 pixels, which is twice the 64-point width. The server sends a 50-pixel image
// whatever the query, so pixelWidth 50 shows the downloaded image is displayed. A null connection
// shows the fetch has finished.
TEST_F(ProfilePictureViewTest, FetchesOnceForTheSameIdAndShowsThePicture) {
  auto v = view(64, FNProfilePictureCropping::Square);
  window_->addSubview(v);
  v->setProfileID("42");
  v->setProfileID("42");
  wait();
  EXPECT_EQ(server_.countOf("/42/picture"), 1);
  auto seen = server_.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().target.find("width=128&height=128"), std::string::npos);
  ASSERT_TRUE(v->imageView()->image());
  EXPECT_EQ(v->imageView()->image()->pixelWidth(), 50);
  EXPECT_EQ(v->connection(), nullptr);
  // A layout at the same size fetches nothing new.
  v->setNeedsLayout();
  v->layoutIfNeeded();
  wait();
  EXPECT_EQ(server_.countOf("/42/picture"), 1);
}

// With no ID, a forced refresh shows the placeholder. A 404 for ID 7 must leave that same image
// object in place rather than clearing it.
TEST_F(ProfilePictureViewTest, PlaceholderWithoutAnIdAndAfterAFailedDownload) {
  auto v = view(64, FNProfilePictureCropping::Original);
  v->setProfileID(std::nullopt);
  v->refreshImage(true);
  auto placeholder = v->imageView()->image();
  ASSERT_TRUE(placeholder);  // fn_blank_profile_portrait.png from the SDK bundle
  v->setProfileID("7");
  wait();
  EXPECT_EQ(v->imageView()->image(), placeholder);
}

// A 50×50 image fits inside 100×100 and is centred. Once the frame is only 40 high, the image no
// longer fits and is scaled to fit instead.
TEST_F(ProfilePictureViewTest, SmallImagesAreCentredLargerOnesScaledToFit) {
  auto v = std::make_shared<FNProfilePictureView>(ui::Rect(0, 0, 100, 100));
  v->imageView()->setImage(gfx::Context::createBitmap({50, 50})->makeImage());
  v->ensureImageViewContentMode();
  EXPECT_EQ(v->imageView()->contentMode(), ui::ContentMode::Center);
  v->setFrame(ui::Rect(0, 0, 100, 40));
  v->ensureImageViewContentMode();
  EXPECT_EQ(v->imageView()->contentMode(), ui::ContentMode::ScaleAspectFit);
}

}  // namespace
