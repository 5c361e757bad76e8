/*
 * Tests how KVTFriendnetService and FriendnetComposeViewController post songs, votes, news and
 * gallery photos to a fntest::GraphServer. ShareRecorder turns each delegate callback into a
 * string. CapturingService holds back the permission handler so a test can run it by hand. The
 * fixture opens a session from a cached token with chosen permissions, presents sheets on a
 * NamedScreen at the window's root, and reads back what the server received through posts() and
 * param().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/imagecache/web_image_manager.h"
#include "platform/base/user_defaults.h"
#include "platform/services/settings.h"
#include "platform/ui/layer.h"
#include "shell/social/friendnet_compose_view_controller.h"
#include "shell/social/kvt_friendnet_service.h"
#include "tests/kit/graph_server.h"
#include "tests/shell/shell_ui_fixture.h"
#include "tests/shell/social_fixture.h"

namespace shelltest {
namespace {

// Each callback appends a fixed label; the failure callbacks append their text after a prefix, so
// the tests can compare exact messages.
class ShareRecorder : public KVTFriendnetServiceDelegate {
 public:
  void successfullyLoggedIntoFriendnet() override { calls.push_back("logged in"); }
  void failedLoggingIntoFriendnet(const std::string&) override { calls.push_back("login failed"); }
  void successfullyAddedWritePermission() override { calls.push_back("permission added"); }
  void failedAddingWritePermission(const std::string& t) override {
    calls.push_back("permission failed: " + t);
  }
  void successfullyPostedNews(const KVTSharingItemPtr&) override { calls.push_back("posted news"); }
  void successfullyPostedImage(const KVTSharingItemPtr&, const KVTSharingItemPtr&) override {
    calls.push_back("posted image");
  }
  void failedPostingToFN(const std::string& t) override { calls.push_back("post failed: " + t); }
  void successfullySharedSongToFN(const KVTSharingSongPtr&) override {
    calls.push_back("shared song");
  }
  void successfullySharedVoteToFN(const KVTSharingItemPtr&) override {
    calls.push_back("shared vote");
  }
  void failedSharingSongOrVoteToFN(const std::string& t) override {
    calls.push_back("share failed: " + t);
  }
  std::vector<std::string> calls;
};

// Captures the permission handler instead of asking the user.
class CapturingService : public KVTFriendnetService {
 public:
  static std::shared_ptr<CapturingService> make() {
    return std::shared_ptr<CapturingService>(new CapturingService());
  }
  // Stores the handler the service would run after asking for a permission and returns a no-op in
  // its place, so no answer arrives until the test calls captured with a session and error of its
  // choosing.
  PermissionHandler createFNPermissionResultHandler(const PermissionHandler& h) override {
    captured = h;
    return [](const std::shared_ptr<FNSession>&, const base::Error*) {};
  }
  PermissionHandler captured;
};

class FriendnetSharingTest : public ShellUiTest {
 protected:
  // The presenter is the window's root so that sheets presented on it are actually shown.
  void SetUp() override {
    ShellUiTest::SetUp();
    friendnet_ = std::make_unique<FriendnetScope>();
    FNSession::setDefaultAppID(std::string("4711"));
    service_->setDelegate(recorder_);
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(presenter_);
    window_->makeKeyAndVisible();
    // The SDK's own multipart bodies need the Graph stand-in.
    FNSettings::setGraphBaseURL(graph_.url(""));
    // Default success replies; a test can override a route by registering it again.
    graph().on("POST", "/me/feed", fntest::GraphServer::json("{\"id\": \"1_2\"}"));
    graph().on("POST", "/me/photos", fntest::GraphServer::json("{\"id\": \"3\"}"));
  }
  void TearDown() override {
    service_->setDelegate({});
    window_.reset();
    friendnet_.reset();
    ShellUiTest::TearDown();
  }
  fntest::GraphServer& graph() { return graph_; }
  // A session opened from a cached token that carries the permissions.
  void logIn(std::vector<std::string> permissions) {
    FNSession::setActiveSession(nullptr);
    FNAccessTokenData data("token-1", permissions, rl::now().addingTimeInterval(3600),
                           FNSessionLoginType::FriendnetViaSafari, rl::now());
    FNSessionTokenCachingStrategy::defaultInstance()->cacheFNAccessTokenData(data);
    KVTFriendnetService::create()->openSessionOnLaunch();
    ASSERT_TRUE(FNSession::activeSession()->isOpen());
  }
  // Keeps the recorded requests to one path in arrival order; the query is read from the target
  // and the multipart data from the body.
  std::vector<fntest::GraphServer::Request> posts(const std::string& path) {
    std::vector<fntest::GraphServer::Request> out;
    for (const auto& r : graph().requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  static std::string param(const fntest::GraphServer::Request& r, const std::string& key) {
    return FriendnetScope::paramOf(r.target, key);
  }
  // Returns null when nothing, or something other than a compose sheet, is presented.
  std::shared_ptr<FriendnetComposeViewController> sheet() {
    return std::dynamic_pointer_cast<FriendnetComposeViewController>(
        presenter_->presentedViewController());
  }
  static std::string postError() {
    return "The post could not be shared on Friendnet. Please try again.";
  }

  // Declared before friendnet_ so the server is built before the SDK scope and destroyed after it.
  fntest::GraphServer graph_;
  std::unique_ptr<FriendnetScope> friendnet_;
  std::shared_ptr<KVTFriendnetService> service_ = KVTFriendnetService::create();
  std::shared_ptr<ShareRecorder> recorder_ = std::make_shared<ShareRecorder>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<NamedScreen> presenter_ = std::make_shared<NamedScreen>("presenter");
};

// Logged out, a share returns false and opens the login page; a null song also fails and reports
// the post error.
TEST_F(FriendnetSharingTest, WallPostsOfSongsAndVotes) {
  // Logged out: the post waits for a login.
  EXPECT_FALSE(service_->shareSong(song("https://shop.example/1")));
  EXPECT_FALSE(FriendnetScope::openedLoginPages().empty());
  EXPECT_FALSE(service_->shareSong(nullptr));
  EXPECT_EQ(recorder_->calls.back(), "share failed: " + postError());

  logIn({"publish_actions"});
  recorder_->calls.clear();
  EXPECT_TRUE(service_->shareSong(song("https://shop.example/1")));
  EXPECT_TRUE(service_->shareSong(song(std::nullopt)));
  EXPECT_TRUE(service_->shareVote(vote("NL", "the Netherlands")));
  idle();
  // The three posts run side by side: they finish, and reach the server, in
  // any order.
  auto calls = recorder_->calls;
  // Sorted because the three posts finish in no fixed order.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"shared song", "shared song", "shared vote"}));
  auto seen = posts("/me/feed");
  ASSERT_EQ(seen.size(), 3u);
  int linked = 0, unlinkedSongs = 0, votes = 0;
  // Each post is classified by its message and link rather than its position, since the requests
  // also arrive in any order.
  for (const auto& post : seen) {
    const std::string message = param(post, "message");
    if (message == "I just voted for the Netherlands!") {
      ++votes;
    } else if (param(post, "link") == "https://shop.example/1") {
      ++linked;
      EXPECT_EQ(message, "I just bought \"Northern Lights\" by Mira Vale!");
    } else {
      ++unlinkedSongs;
      EXPECT_EQ(param(post, "link"), "") << "no purchase link, no link";
    }
  }
  EXPECT_EQ(1, linked);
  EXPECT_EQ(1, unlinkedSongs);
  EXPECT_EQ(1, votes);

  // A caller that clears the delegate after the start hears nothing.
  recorder_->calls.clear();
  // The share has already started when the delegate is cleared, so its result is dropped rather
  // than reported.
  EXPECT_TRUE(service_->shareVote(vote("NL", "the Netherlands")));
  service_->setDelegate({});
  idle();
  EXPECT_TRUE(recorder_->calls.empty());
}

// Both a 500 reply and an address with no server still let the share start, so it returns true,
// and both report the same post error after the run loop drains.
TEST_F(FriendnetSharingTest, WallPostFailures) {
  logIn({"publish_actions"});
  // An error status, then no server at all.
  graph().on("POST", "/me/feed", fntest::GraphServer::json("{\"error\": {\"code\": 1}}", 500));
  for (int round = 0; round < 2; ++round) {
    if (round == 1) FNSettings::setGraphBaseURL("http://127.0.0.1:1");
    recorder_->calls.clear();
    EXPECT_TRUE(service_->shareVote(vote("NL", "the Netherlands")));
    idle();
    EXPECT_EQ(recorder_->calls, std::vector<std::string>{"share failed: " + postError()});
  }
  // No network: nothing starts.
  sandbox_->setReachable(false);
  recorder_->calls.clear();
  EXPECT_FALSE(service_->shareVote(vote("NL", "the Netherlands")));
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"share failed: " + postError()});
}

// Write permission is reported as added only when the session that comes back actually holds it.
TEST_F(FriendnetSharingTest, PermissionIsReportedOnlyWhenHeld) {
  auto service = CapturingService::make();
  service->setDelegate(recorder_);
  // With no session the request fails at once with the login-failed text.
  service->addWritePermission();
  EXPECT_EQ(recorder_->calls.back(),
            "permission failed: Friendnet login failed. Please try again.");

  logIn({});
  EXPECT_FALSE(service->shareVote(vote("NL", "the Netherlands")))
      << "without the permission the post waits for it";
  ASSERT_TRUE(service->captured);
  recorder_->calls.clear();
  // The user declined: the session still lacks the permission.
  service->captured(FNSession::activeSession(), nullptr);
  const base::Error error("test", 2);
  service->captured(FNSession::activeSession(), &error);
  logIn({"publish_actions"});
  service->captured(FNSession::activeSession(), nullptr);
  EXPECT_EQ(recorder_->calls,
            (std::vector<std::string>{"permission failed: Friendnet login failed. Please try again.",
                                      "permission failed: Friendnet login failed. Please try again.",
                                      "permission added"}));
  // The local service is detached so the recorder is not called after the test.
  service->setDelegate({});
}

// News goes through the in-app compose sheet: it carries the news URL as a link and no image,
// posts to /me/feed, and the presenter dismisses the sheet after "posted news".
TEST_F(FriendnetSharingTest, TimelineItemsGoThroughTheComposeSheet) {
  logIn({"publish_actions"});
  auto news = standIn("KVTNews", "https://news.example/7");
  service_->shareNews(news, presenter_);
  // One run-loop turn lets the presentation finish before the sheet is read.
  run(1);
  // The device offers no share sheet: no failure, the compose sheet opens.
  EXPECT_TRUE(recorder_->calls.empty());
  auto compose = sheet();
  ASSERT_TRUE(compose);
  EXPECT_EQ(presenter_->modalPresentationStyle(), ui::ModalPresentationStyle::CurrentContext);
  EXPECT_EQ(compose->urls(), std::vector<std::string>{"https://news.example/7"});
  EXPECT_TRUE(compose->images().empty());
  EXPECT_EQ(compose->sendButton()->currentTitle(), "Post");
  compose->textView()->setText("Great show");
  compose->send();
  idle();
  run(1);
  auto seen = posts("/me/feed");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(param(seen[0], "message"), "Great show");
  EXPECT_EQ(param(seen[0], "link"), "https://news.example/7");
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"posted news"});
  EXPECT_FALSE(presenter_->presentedViewController()) << "the presenter dismissed the sheet";

  // Bad input: nothing to share, nothing to present on.
  recorder_->calls.clear();
  // A null item fails either share call with the post error, and no sheet is presented.
  service_->shareNews(nullptr, presenter_);
  service_->shareGalleryImage(nullptr, news, presenter_);
  EXPECT_EQ(recorder_->calls,
            (std::vector<std::string>{"post failed: " + postError(), "post failed: " + postError()}));
}

// A gallery photo is attached only if its image is already in the WebImageManager cache under its
// URL. It is then sent to /me/photos as a multipart part named "source", with no link.
TEST_F(FriendnetSharingTest, PhotosPostTheCachedImageToThePhotos) {
  logIn({"publish_actions"});
  auto photo = std::make_shared<StandInItem>("KVTGalleryImage");
  photo->imageUrl_ = "http://img.example/cached.png";
  auto gallery = standIn("KVTGallery", "https://gallery.example/3");
  auto image = gfx::Image::named("img_radio_checked.png", 1);
  ASSERT_TRUE(image);
  WebImageManager::sharedManager()->imageCache()->storeImage(image, *photo->imageUrl_, false);
  service_->shareGalleryImage(photo, gallery, presenter_);
  run(1);
  auto compose = sheet();
  ASSERT_TRUE(compose);
  EXPECT_EQ(compose->images().size(), 1u);
  EXPECT_TRUE(compose->urls().empty()) << "a photo is shared without a link";
  compose->send();
  idle();
  run(1);
  auto seen = posts("/me/photos");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].body.find("filename=\"source\""), std::string::npos);
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"posted image"});
  // Removed so later tests do not find the image in the shared cache.
  WebImageManager::sharedManager()->imageCache()->removeImageForKey(*photo->imageUrl_, true);

  // Not in the cache: neither image nor link.
  photo->imageUrl_ = "http://img.example/missing.png";
  service_->shareGalleryImage(photo, gallery, presenter_);
  run(1);
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->attachmentsCount(), 0);
  sheet()->cancel();
  run(1);
  EXPECT_FALSE(presenter_->presentedViewController());
}

// An image sends the post to /me/photos, and a link that travels with an image is appended to the
// message after a newline. A link alone goes to /me/feed as a link parameter.
TEST_F(FriendnetSharingTest, ComposeSheetMessageAndPaths) {
  logIn({"publish_actions"});
  auto image = gfx::Image::named("img_radio_checked.png", 1);
  struct Case {
    bool image;
    bool link;
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{true, true, "/me/photos", "Hello\nhttps://l.example/"},
                        Case{false, true, "/me/feed", "Hello"},
                        Case{true, false, "/me/photos", "Hello"}}) {
    auto compose = FriendnetComposeViewController::init();
    if (c.link) compose->addURL("https://l.example/");
    if (c.image) compose->addImage(image);
    int result = -1;
    compose->setCompletionHandler(
        [&result, weak = std::weak_ptr<FriendnetComposeViewController>(compose)](int r) {
          result = r;
          if (auto sheet = weak.lock()) sheet->dismissViewControllerAnimated(false);
        });
    presenter_->presentViewController(compose, false);
    compose->textView()->setText("Hello");
    // Counts requests before sending so the test can check that each send makes exactly one.
    const size_t before = graph().requests().size();
    compose->send();
    idle();
    ASSERT_EQ(graph().requests().size(), before + 1) << c.path;
    const auto last = graph().requests().back();
    EXPECT_EQ(last.path, c.path);
    EXPECT_EQ(param(last, "message"), c.message);
    EXPECT_EQ(param(last, "link"), c.link ? "https://l.example/" : "");
    EXPECT_EQ(last.body.find("filename=\"source\"") != std::string::npos, c.image);
    EXPECT_EQ(result, 1);
    // Lets the dismissal finish before the next case presents a new sheet.
    run(1);
  }
}

// A sheet holds one image and one URL, each replacing the last; addImageWithURL is refused, so the
// count of 2 is the image plus the URL. Once presented, edits are refused, the image list reads
// empty and the initial text stays "Hi".
TEST_F(FriendnetSharingTest, ComposeSheetRules) {
  auto compose = FriendnetComposeViewController::init();
  auto image = gfx::Image::named("img_radio_checked.png", 1);
  auto other = gfx::Image::named("img_radio_unchecked.png", 1);
  EXPECT_TRUE(compose->addImage(image));
  EXPECT_TRUE(compose->addImage(other));
  EXPECT_EQ(compose->images(), std::vector<std::shared_ptr<gfx::Image>>{other});
  EXPECT_TRUE(compose->addURL("https://a.example/"));
  EXPECT_TRUE(compose->addURL("https://b.example/"));
  EXPECT_EQ(compose->urls(), std::vector<std::string>{"https://b.example/"});
  EXPECT_FALSE(compose->addImageWithURL("https://img.example/x.png"));
  EXPECT_EQ(compose->attachmentsCount(), 2);
  EXPECT_TRUE(compose->setInitialText("Hi"));
  presenter_->presentViewController(compose, false);
  EXPECT_FALSE(compose->addImage(image)) << "presented";
  EXPECT_TRUE(compose->images().empty()) << "the earlier image is gone";
  EXPECT_FALSE(compose->setInitialText("later"));
  EXPECT_FALSE(compose->removeAllImages());
  EXPECT_EQ(compose->textView()->text(), "Hi");
  // Only the title bar's top corners are rounded.
  idle();
  auto bar = compose->navImage();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->layer()->cornerRadius(), 0);
  auto mask = std::dynamic_pointer_cast<ui::ShapeLayer>(bar->layer()->mask());
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->path(), gfx::Path::roundedRect(bar->bounds(),
                                                 gfx::kRectCornerTopLeft | gfx::kRectCornerTopRight,
                                                 {13, 13}));
  EXPECT_EQ(mask->fillColor(), ui::Color::whiteColor());
  // The ruled lines under the text: 20 high, 1 wide, white 0.5 at 0.15.
  const auto ruled = std::make_shared<RuledView>();
  EXPECT_EQ(ruled->rowHeight(), 20);
  EXPECT_EQ(ruled->lineWidth(), 1);
  EXPECT_EQ(ruled->lineColor(), ui::Color::white(0.5, 0.15));
  EXPECT_FALSE(ruled->isUserInteractionEnabled());
  // With one attachment the text leaves room for the thumbnail.
  EXPECT_EQ(compose->textView()->frame().size.width,
            compose->cardView()->bounds().size.width -
                (compose->attachmentFrameViews()[0]->frame().size.width + 10));
  // Upside down is refused on the phone.
  auto lone = FriendnetComposeViewController::init();
  EXPECT_FALSE(lone->shouldAutorotateToInterfaceOrientation(
      ui::InterfaceOrientation::PortraitUpsideDown));

  // No session: the sheet logs in first and posts nothing.
  EXPECT_EQ(compose->sendButton()->currentTitle(), "Log in");
  compose->send();
  idle();
  EXPECT_FALSE(FriendnetScope::openedLoginPages().empty());
  EXPECT_EQ(FriendnetScope::paramOf(FriendnetScope::openedLoginPages().back(), "scope"),
            "publish_stream");
  EXPECT_TRUE(graph().requests().empty());
  // Without a handler the sheet dismisses itself.
  compose->cancel();
  run(1);
  EXPECT_FALSE(presenter_->presentedViewController());
}

// While a post is in flight the send button is disabled; after a failed reply it is enabled again
// and an alert offers a retry. The route is switched to success first, so button 1's retry makes
// the second /me/feed request.
TEST_F(FriendnetSharingTest, AFailedPostOffersToTryAgain) {
  logIn({"publish_actions"});
  graph().on("POST", "/me/feed", fntest::GraphServer::json("{}", 500));
  auto compose = FriendnetComposeViewController::init();
  compose->addURL("https://l.example/");
  presenter_->presentViewController(compose, false);
  compose->textView()->setText("Hello");
  compose->send();
  EXPECT_FALSE(compose->sendButton()->isEnabled());
  idle();
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Cannot Send Message");
  EXPECT_EQ(alerts[0]->message(),
            "The message, \"Hello\" cannot be sent because the connection to Friendnet failed.");
  EXPECT_TRUE(compose->sendButton()->isEnabled());
  EXPECT_EQ(compose->sendButton()->currentTitle(), "Post");
  graph().on("POST", "/me/feed", fntest::GraphServer::json("{\"id\": \"1\"}"));
  alerts[0]->dismissWithClickedButtonIndex(1, false);
  idle();
  EXPECT_EQ(posts("/me/feed").size(), 2u);
  // One more turn lets the retried post finish before teardown.
  run(1);
}

}  // namespace
}  // namespace shelltest
