#include <gtest/gtest.h>

#include "content/content_support.h"
#include "content/news/kvt_news_detail_view_controller.h"
#include "content/timeline/kvt_timeline_view_controller.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/content/media_fixture.h"

namespace contenttest {
namespace {

const char* kNewsImage = "http://images.test/news_01.jpg";

class TabletSettingsStandIn : public KVTBaseContentViewController {};

// Sharing that reports every share as done at once to its delegate.
class DoneSharing : public KVTTimelineSharing {
 public:
  DoneSharing(std::weak_ptr<KVTTimelineSharingDelegate> delegate,
              std::vector<std::shared_ptr<ui::ViewController>>* presenters)
      : delegate_(std::move(delegate)), presenters_(presenters) {}
  void shareItem(KVTShareService service, const store::ManagedObjectPtr&,
                 const std::shared_ptr<ui::ViewController>& presenter) override {
    presenters_->push_back(presenter);
    if (auto d = delegate_.lock())
      service == KVTShareService::Twitter ? d->sharedOnTwitter() : d->sharedOnFriendnet();
  }
  void retweet(const store::ManagedObjectPtr&) override {}

 private:
  std::weak_ptr<KVTTimelineSharingDelegate> delegate_;
  std::vector<std::shared_ptr<ui::ViewController>>* presenters_;
};

class NewsDetailTest : public MediaClockTest {
 protected:
  void SetUp() override {
    MediaClockTest::SetUp();
    useStore();
    storeConfig(std::nullopt, std::nullopt, std::nullopt);
    cacheImage(kNewsImage, solidImage(300, 200, ui::Color::rgba(0.9, 0.4, 0.1)));
  }
  void TearDown() override {
    KVTSetContentShareHandler(nullptr);
    KVTSetTimelineSharingFactory({});
    MediaClockTest::TearDown();
  }
  // The tablet timeline with one news item; its own refreshes find no
  // network, so the test hands it the item.
  std::shared_ptr<KVTTimelineViewControlleriPad> showTabletTimeline() {
    reachable_ = false;
    defaults().setObject("last_timeline_reload", base::Value("2014-05-10 19:00:00"));
    auto timeline = std::make_shared<KVTTimelineViewControlleriPad>();
    show(KVTNavigationController::initWithRootViewController(timeline));
    auto item = news();
    timeline->successfullyLoadedContent({item}, {item});
    run(0.5);
    return timeline;
  }
  // Taps the first row and returns the news view shown beside the list.
  static std::shared_ptr<KVTNewsDetailViewiPad> openNews(KVTTimelineViewControlleriPad& timeline) {
    auto cell = timeline.tableView()->cellForRow({0, 0});
    if (!cell || cell->subviews().empty()) return nullptr;
    timeline.handleTap(*cell->subviews().front());
    run(1);
    return std::dynamic_pointer_cast<KVTNewsDetailViewiPad>(timeline.detailsView());
  }
  std::shared_ptr<KVTNews> news(const std::string& body = "<p>The first rehearsal went well. "
                                                          "Read the <a href=\\\"http://lumina.test/"
                                                          "acts\\\">acts</a>.</p>") {
    return import<KVTNews>(R"({"ident":"n1","title":"Rehearsals begin in the arena",)"
                           R"("link":"http://lumina.test/n1","imageDetailUrl":")" +
                           std::string(kNewsImage) +
                           R"(","preface":"Twenty acts took the stage for the first time.",)"
                           R"("body":")" + body + R"(","date":"2013-05-01T10:00:00Z"})");
  }
};

TEST_F(NewsDetailTest, TheBodyGoesIntoTheTemplateAsItsArgument) {
  auto item = news("<p>100% live &amp; loud</p>");
  const std::string html = KVTNewsCompleteHTMLContent(*item);
  EXPECT_NE(std::string::npos, html.find("<p>100% live &amp; loud</p>"));
  EXPECT_NE(std::string::npos, html.find("line-height: 150%;"));  // the template's own %% is one
  EXPECT_EQ("http://feed.example/heartbeat/", KVTHeartbeatBaseURL());
}

TEST_F(NewsDetailTest, TheBodyKeepsItsMarkupButNothingThatRuns) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<p>Hello <b>there</b></p>", "<p>Hello <b>there</b></p>"},
      {"<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"<SCRIPT src=x.js></SCRIPT>ok", "ok"},
      {"<img src=\"a.png\" onerror=\"steal()\">", "<img src=\"a.png\">"},
      {"<a href=\"javascript:steal()\">x</a>", "<a href=\"#blocked:steal()\">x</a>"},
      {"<iframe src=\"http://evil\"></iframe>text", "text"},
      {"<a href='http://lumina.test/ok'>fine</a>", "<a href='http://lumina.test/ok'>fine</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, KVTSanitizedNewsBody(c.in)) << c.in;
}

TEST_F(NewsDetailTest, ThePhoneScreenStacksTitleImageAndBodyOverTheShareBar) {
  auto screen = KVTNewsDetailViewController::initWithNews(news());
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(screen->isRendered());
  EXPECT_EQ("News", screen->title());
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  EXPECT_EQ(ui::Rect(0, h - 44 - 42, 320, 42), screen->shareView()->frame());
  ASSERT_NE(nullptr, screen->scrollView());
  EXPECT_EQ(ui::Rect(0, 0, 320, h - 44 - 42), screen->scrollView()->frame());
  // The blocks touch, each 10 points below the one above.
  const ui::Rect title = screen->titleBlock()->frame();
  EXPECT_DOUBLE_EQ(10, title.origin.y);
  EXPECT_DOUBLE_EQ(title.size.height + 10, screen->imageView()->frame().origin.y);
  EXPECT_DOUBLE_EQ(title.size.height + 200 + 10, screen->bodyBlock()->frame().origin.y);
  EXPECT_DOUBLE_EQ(screen->height() + 20, screen->scrollView()->contentSize().height);
  EXPECT_GT(screen->bodyHeight(), 0);
  EXPECT_EQ(WebImageCache::sharedImageCache()->imageFromMemoryCacheForKey(kNewsImage),
            screen->imageView()->image());
  EXPECT_NE(std::string::npos, screen->body()->documentText().find("The first rehearsal went well."));
  // The overlay went with the rendering.
  EXPECT_FALSE(ProgressOverlay::isVisible());
  expectMatchesReference(*window_, "news_phone.png");
}

TEST_F(NewsDetailTest, ATappedLinkOpensOutsideAndTheArticleStays) {
  auto screen = KVTNewsDetailViewController::initWithNews(news());
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(ui::tapLink(*screen->body(), "acts"));
  run(0.5);
  auto opened = ui::DeviceLog::shared().entries("openURL");
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ("http://lumina.test/acts", opened[0]);
  EXPECT_NE(std::string::npos, screen->body()->documentText().find("The first rehearsal went well."));
}

TEST_F(NewsDetailTest, SharingNamesTheNewsAndResultsShowInTheBanner) {
  auto item = news();
  auto screen = KVTNewsDetailViewController::initWithNews(item);
  showInNavigation(screen);
  run(1);
  std::vector<KVTShareRequest> requests;
  KVTSetContentShareHandler([&](KVTShareTarget, const KVTShareRequest& r) { requests.push_back(r); });
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap(*screen->shareView()->twitterButton()));
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("news", requests[0].kind);
  EXPECT_EQ(item, requests[0].item);
  EXPECT_EQ(screen, requests[0].presenter.lock());
  screen->shareFailed(KVTShareTarget::Twitter, "No network");
  run(0.5);
  ASSERT_NE(nullptr, screen->notificationView());
  EXPECT_EQ("No network", screen->notificationView()->text()->text());
}

TEST_F(NewsDetailTest, AFailedRenderDismissesTheOverlayAndShowsTheRest) {
  setPad(true);
  auto holder = std::make_shared<ui::ViewController>();
  show(holder);
  auto item = news();
  auto view = KVTNewsDetailViewiPad::initWithFrame({768 - 350, 20, 320, 1004}, item, holder);
  holder->view()->addSubview(view);
  EXPECT_TRUE(ProgressOverlay::isVisible());
  view->didFailLoadWithError(*view->body(), base::Error("WebKitErrorDomain", 102));
  EXPECT_FALSE(ProgressOverlay::isVisible());
  EXPECT_TRUE(view->isRendered());
  EXPECT_NE(nullptr, view->titleBlock());
  EXPECT_NE(nullptr, view->shareView());
}

TEST_F(NewsDetailTest, OnTheTabletTheShareBarFollowsShortArticles) {
  setPad(true);
  auto holder = std::make_shared<ui::ViewController>();
  show(holder);
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  auto view = KVTNewsDetailViewiPad::initWithFrame({768 - 350, 20, 320, h}, news(), holder);
  holder->view()->addSubview(view);
  run(1);
  ASSERT_TRUE(view->isRendered());
  const double content = view->scrollView()->contentSize().height;
  ASSERT_LT(content, h - 92 - 42);
  EXPECT_EQ(ui::Rect(10, content, 300, 42), view->shareView()->frame());

  std::string longBody;
  for (int i = 0; i < 60; ++i) longBody += "<p>Paragraph of a long report from the arena, line " + std::to_string(i) + ".</p>";
  auto longView = KVTNewsDetailViewiPad::initWithFrame({768 - 350, 20, 320, h},
                                                       import<KVTNews>(R"({"ident":"n2","title":"Long","body":")" + longBody + "\"}"),
                                                       holder);
  holder->view()->addSubview(longView);
  run(1);
  EXPECT_DOUBLE_EQ(h - 134, longView->shareView()->frame().origin.y);
  longView->removeFromSuperview();
  expectMatchesReference(*window_, "news_tablet.png");
}

TEST_F(NewsDetailTest, OnTheTabletATappedNewsItemOpensBesideTheTimeline) {
  setPad(true);
  auto timeline = showTabletTimeline();
  auto detail = openNews(*timeline);
  ASSERT_NE(nullptr, detail);
  ASSERT_TRUE(detail->isRendered());
  EXPECT_EQ(timeline->view().get(), detail->superview());
  // The article's column starts right of the timeline's column.
  const ui::Rect list = timeline->tableView()->frame();
  EXPECT_GT(detail->frame().origin.x, list.origin.x + list.size.width);
  EXPECT_DOUBLE_EQ(ui::Screen::mainScreen().applicationFrame().size.width - 350,
                   detail->frame().origin.x);
  ASSERT_NE(nullptr, detail->shareView());
  EXPECT_NE(nullptr, detail->shareView()->superview());
  run(3);  // the offline timeline's banner goes away
  expectMatchesReference(*window_, "news_beside_timeline_tablet.png");
}

// The article's share bar reports to the timeline beside it: a result shows
// the timeline's banner, and without an account the Twitter settings open.
TEST_F(NewsDetailTest, OnTheTabletSharingTheNewsAnswersInTheTimeline) {
  setPad(true);
  ui::ClassRegistry::registerClass<TabletSettingsStandIn>("KVTTwitterSettingsViewControlleriPad");
  std::vector<std::shared_ptr<ui::ViewController>> presenters;
  KVTSetTimelineSharingFactory([&](std::weak_ptr<KVTTimelineSharingDelegate> delegate) {
    return std::make_shared<DoneSharing>(std::move(delegate), &presenters);
  });
  auto timeline = showTabletTimeline();
  run(3);  // the offline timeline's banner goes away
  auto detail = openNews(*timeline);
  ASSERT_NE(nullptr, detail);
  ASSERT_NE(nullptr, detail->shareView());
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap(*detail->shareView()->twitterButton()));
  run(0.5);
  ASSERT_EQ(1u, presenters.size());
  EXPECT_EQ(timeline, presenters[0]);
  ASSERT_NE(nullptr, timeline->notificationView());
  EXPECT_EQ(timeline->view().get(), timeline->notificationView()->superview());
  EXPECT_EQ(content_support::lookup("twitter_successful_send_title"),
            timeline->notificationView()->title()->text());

  // The device's own sharing, with no microblog account selected.
  KVTSetTimelineSharingFactory({});
  reachable_ = true;
  detail = openNews(*timeline);
  ASSERT_NE(nullptr, detail);
  ASSERT_TRUE(input.tap(*detail->shareView()->twitterButton()));
  run(0.5);
  // Presented over the timeline's navigation, the presentation context.
  ASSERT_NE(nullptr, timeline->navigationController());
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
      timeline->navigationController()->presentedViewController());
  ASSERT_NE(nullptr, nav);
  auto settings = std::dynamic_pointer_cast<TabletSettingsStandIn>(nav->topViewController());
  ASSERT_NE(nullptr, settings);
  EXPECT_TRUE(settings->displayedFromVC());
}

}  // namespace
}  // namespace contenttest
