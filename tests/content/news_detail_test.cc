#include <gtest/gtest.h>

#include "content/news/kvt_news_detail_view_controller.h"
#include "content/timeline/kvt_timeline_view_controller.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/content/media_fixture.h"

namespace contenttest {
namespace {

const char* kNewsImage = "http://images.test/news_01.jpg";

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
    MediaClockTest::TearDown();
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
  // The timeline's own refreshes find no network: the test hands it items.
  reachable_ = false;
  defaults().setObject("last_timeline_reload", base::Value("2014-05-10 19:00:00"));
  auto timeline = std::make_shared<KVTTimelineViewControlleriPad>();
  show(KVTNavigationController::initWithRootViewController(timeline));
  auto item = news();
  timeline->successfullyLoadedContent({item}, {item});
  run(0.5);
  auto cell = timeline->tableView()->cellForRow({0, 0});
  ASSERT_NE(nullptr, cell);
  ASSERT_FALSE(cell->subviews().empty());
  timeline->handleTap(*cell->subviews().front());
  run(1);
  auto detail = std::dynamic_pointer_cast<KVTNewsDetailViewiPad>(timeline->detailsView());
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

}  // namespace
}  // namespace contenttest
