/*
 * Tests of the news body cleaner and of the news detail screens on phone and tablet. Each test
 * runs on a NewsDetailTest fixture whose SetUp, on top of MediaClockTest, turns on the store and
 * puts the article image in the image cache. Items come either from JSON text through news() or
 * straight from a dictionary through newsWithBody(), which lets raw hostile bytes reach the body.
 * Cleaner tests compare output exactly, or parse it and scan it with activeParts(). Screen tests
 * show a controller, call run() to let rendering and animations advance, then check frames, text,
 * opened links and sharing requests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content/content_support.h"
#include "content/news/kvt_news_detail_view_controller.h"
#include "content/news/news_body_sanitizer.h"
#include "content/timeline/kvt_timeline_view_controller.h"
#include "platform/ui/web_document.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/content/media_fixture.h"
#include "tests/content/recorded_sharing.h"

namespace contenttest {
namespace {

// The article image URL. SetUp caches a 300 by 200 image under it, so the detail screen gets its
// picture from memory, and the phone test compares the image view's image with that cache entry.
const char* kNewsImage = "http://images.test/news_01.jpg";

// A news item with this body, built without going through JSON text.
std::shared_ptr<KVTNews> newsWithBody(const std::string& body) {
  // The body goes in as a plain Value, with no JSON escaping, so quotes, tabs and control bytes in
  // a hostile case reach the cleaner exactly as written.
  base::Dictionary d{{"ident", base::Value(std::string("n9"))},
                     {"title", base::Value(std::string("Rehearsals begin in the arena"))},
                     {"body", base::Value(body)}};
  // The import returns a general entity, and the cast gives null if it is not a KVTNews; callers
  // dereference the result without checking it.
  return std::dynamic_pointer_cast<KVTNews>(ST_importFromObject(KVTNews::kEntityName, base::Value(d)));
}

// Concatenates s the given number of times, reserving the whole size first; for example
// repeated("<b>", 200) is 600 bytes, and zero times gives an empty string.
std::string repeated(const std::string& s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// What of a parsed page could run, load, submit or retarget: the names of
// such elements and attributes, and addresses of other schemes.
std::vector<std::string> activeParts(const ui::WebDocument& doc) {
  // Element names whose presence in a cleaned body counts as a failure; each one is reported as
  // "<name>".
  static const std::set<std::string> elements = {
      "script", "style",  "iframe", "frame",  "frameset", "object", "embed",    "applet",
      "form",   "input",  "button", "select", "textarea", "base",   "meta",     "link",
      "svg",    "math",   "video",  "audio",  "source",   "template", "noscript"};
  // Attributes reported by name; any attribute starting with "on" is caught separately below.
  static const std::set<std::string> attributes = {"style",  "srcset",     "poster",
                                                   "action", "formaction", "background"};
  std::vector<std::string> found;
  // The "*" query visits every element of the parsed document.
  for (const auto& e : doc.elementsByTagName("*")) {
    if (elements.count(e.tagName)) found.push_back("<" + e.tagName + ">");
    for (const auto& [name, value] : e.attributes) {
      // rfind with position 0 is a prefix test, so onclick, onerror and onload all match.
      if (name.rfind("on", 0) == 0 || attributes.count(name)) found.push_back(name);
      if (name != "href" && name != "src") continue;
      // The address is resolved against the document's base first, so a relative "/acts" becomes
      // an http address under the feed base and passes.
      const std::string url = doc.resolve(value);
      const std::string scheme = url.substr(0, url.find(':'));
      if (scheme != "http" && scheme != "https" && !(name == "href" && scheme == "mailto"))
        found.push_back(name + "=" + value);
    }
  }
  // An empty result means the parsed page holds nothing active.
  return found;
}
// An empty content controller type. The last test registers it under the tablet settings
// controller's class name, so the controller that gets presented can be cast back to it.
class TabletSettingsStandIn : public KVTBaseContentViewController {};

class NewsDetailTest : public MediaClockTest {
 protected:
  void SetUp() override {
    MediaClockTest::SetUp();
    useStore();
    storeConfig(std::nullopt, std::nullopt, std::nullopt);
    // Caching the picture before any screen is built means no test needs the network to load it.
    cacheImage(kNewsImage, solidImage(300, 200, ui::Color::rgba(0.9, 0.4, 0.1)));
  }
  void TearDown() override {
    // Clearing the sharing factory keeps a recorder set by one test from reaching the next; it
    // runs before the base teardown.
    KVTSetContentSharingFactory({});
    MediaClockTest::TearDown();
  }
  // The tablet timeline with one news item; its own refreshes find no
  // network, so the test hands it the item.
  std::shared_ptr<KVTTimelineViewControlleriPad> showTabletTimeline() {
    // The timeline's own reloads fail while offline, so the item handed in below is the only
    // content.
    setReachable(false);
    defaults().setObject("last_timeline_reload", base::Value("2014-05-10 19:00:00"));
    auto timeline = std::make_shared<KVTTimelineViewControlleriPad>();
    show(KVTNavigationController::initWithRootViewController(timeline));
    auto item = news();
    // The same item is passed as both lists, and the half second of run lets the table lay out its
    // row.
    timeline->successfullyLoadedContent({item}, {item});
    run(0.5);
    return timeline;
  }
  // Taps the first row and returns the news view shown beside the list.
  static std::shared_ptr<KVTNewsDetailViewiPad> openNews(KVTTimelineViewControlleriPad& timeline) {
    // Returns null when the first row has no cell or the cell has no subviews, which is why
    // callers assert on the result.
    auto cell = timeline.tableView()->cellForRow({0, 0});
    if (!cell || cell->subviews().empty()) return nullptr;
    timeline.handleTap(*cell->subviews().front());
    run(1);
    // The cast gives null unless the timeline's detail view is the tablet news view.
    return std::dynamic_pointer_cast<KVTNewsDetailViewiPad>(timeline.detailsView());
  }
  // The body is pasted raw into the JSON text, so it must already be JSON-safe; the default's
  // escaped quotes become \" in the JSON, which decodes to a plain quote in the link.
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
  // The percent sign in the body checks that the body is inserted as an argument, not read as
  // format text.
  auto item = news("<p>100% live &amp; loud</p>");
  const std::string html = KVTNewsCompleteHTMLContent(*item);
  EXPECT_NE(std::string::npos, html.find("<p>100% live &amp; loud</p>"));
  EXPECT_NE(std::string::npos, html.find("line-height: 150%;"));  // the template's own %% is one
  // This base URL is also the one the hostile test parses pages against.
  EXPECT_EQ("http://feed.example/heartbeat/", KVTHeartbeatBaseURL());
}

TEST_F(NewsDetailTest, HostileBodiesKeepNothingThatRunsLoadsSubmitsOrRetargets) {
  // 50 KiB of text, used to fill a script, a style and an event handler value.
  const std::string big = repeated("x", 50 * 1024);
  struct Case {
    std::string body;
    std::string text;  // ordinary text around the attack that stays
  } cases[] = {
      {"<p>Before</p><scr<script>ipt>alert(1)</script>", "Before"},
      {"<div><p><base href=\"http://evil.example/\">Read <a href=\"/acts\">the acts</a></p></div>",
       "Read the acts"},
      {"<div><div><meta http-equiv=\"refresh\" content=\"0;url=http://evil.example/\">Kept</div></div>",
       "Kept"},
      {"<p>Watch <iframe src=\"http://evil.example/\">inner</iframe>the show</p>", "Watch the show"},
      {"<div><form action=\"http://evil.example/\" method=\"post\"><input name=\"card\">"
       "<button>Send</button>Vote now</form></div>",
       "Vote now"},
      {"<a href=\"jav&#x61;script:alert(1)\">one</a> <a href=\"&#106;avascript:alert(1)\">two</a>",
       "one two"},
      {"<a href=\"java\tscript:alert(1)\">tab</a> <a href=\"java&#x09;script:alert(1)\">entity</a> "
       "<a href=\"java\x01script:alert(1)\">control</a> <a href=\" \x01javascript:alert(1)\">lead</a>",
       "tab entity control lead"},
      {"<svg/onload=alert(1)>", ""},
      {"<p>Photo</p><img src=x/onerror=alert(1)><img src=\"http://images.test/a.png\" onerror=\"alert(1)\">",
       "Photo"},
      {"<p style=\"background:url(javascript:alert(1))\">Styled</p>", "Styled"},
      {"<img src=\"http://images.test/a.png\" srcset=\"javascript:alert(1) 2x\">"
       "<video poster=\"javascript:alert(1)\" src=\"http://x.test/v.mp4\"></video><p>Media</p>",
       "Media"},
      {"<a href=\"data:text/html,<script>alert(1)</script>\">d</a> <a href=\"VBScript:x\">v</a> "
       "<img src=\"mailto:a@b.test\"><object data=\"http://evil.example/x.swf\"></object>"
       "<embed src=\"http://evil.example/x.swf\">After embed",
       "d v After embed"},
      {"<!--><script>alert(1)</script>--><?php echo 1 ?><p>Text</p><link rel=\"import\" href=\"x\">",
       "Text"},
      {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript><p>Safe</p>", "Safe"},
      {"<math><mi xlink:href=\"javascript:alert(1)\">m</mi></math><style>@import 'x';</style><p>Ok</p>",
       "Ok"},
      {"<p>A</p></body></html><script>alert(1)</script><html onload=\"x\"><body onload=\"y\">B",
       "B"},
      // Large elements and attributes (a regular expression ran out of stack).
      {"<p>Start</p><script>" + big + "</script><style>" + big + "</style><form>" +
           repeated("<input name=a>", 4000) + "</form><p onclick=\"" + big + "\">End</p>",
       "End"},
      {"<p>Before</p><script>" + repeated("x=1;", 256 * 1024) + "</script><p>After</p>", "After"},
  };
  // Each case is checked twice: the cleaned body parsed alone is scanned for active parts, and the
  // full template page is checked for retargeting, forms, extra head elements and the text that
  // must survive.
  for (const auto& c : cases) {
    const std::string clean = KVTSanitizedNewsBody(c.body);
    const std::string page = KVTNewsCompleteHTMLContent(*newsWithBody(c.body));
    auto body = ui::WebDocument::parse(clean, "http://feed.example/heartbeat/", "UTF-8");
    auto doc = ui::WebDocument::parse(page, "http://feed.example/heartbeat/", "UTF-8");
    // The first 80 characters of the body label any failure.
    const std::string name = c.body.substr(0, 80);
    EXPECT_EQ(std::vector<std::string>(), activeParts(*body)) << name;
    // The document URL still being the feed base shows that no body element changed the page's
    // base.
    EXPECT_EQ("http://feed.example/heartbeat/", doc->url()) << name;
    EXPECT_TRUE(doc->forms().empty()) << name;
    // The template's own head (two meta, one style) and nothing more.
    EXPECT_EQ(2u, doc->elementsByTagName("meta").size()) << name;
    EXPECT_EQ(1u, doc->elementsByTagName("style").size()) << name;
    EXPECT_TRUE(doc->elementsByTagName("script").empty()) << name;
    // Every link must resolve under the feed base, so a link kept from a hostile body passes only
    // as a relative address.
    for (const auto& link : doc->links())
      EXPECT_EQ(0u, link.url.rfind("http://feed.example/", 0)) << name << ": " << link.url;
    // An empty expected text is always found, as in the case where nothing is kept.
    EXPECT_NE(std::string::npos, doc->plainText().find(c.text)) << name << ": " << doc->plainText();
  }
}

TEST_F(NewsDetailTest, OrdinaryMarkupStaysAsItIs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<p>Hello <b>there</b> &amp; <em>you</em>, <i>all</i> <strong>of</strong> <u>you</u></p>",
       "<p>Hello <b>there</b> &amp; <em>you</em>, <i>all</i> <strong>of</strong> <u>you</u></p>"},
      {"<h2>Heading</h2><ul><li>one</li><li>two</li></ul><ol start=\"3\"><li>three</li></ol>",
       "<h2>Heading</h2><ul><li>one</li><li>two</li></ul><ol start=\"3\"><li>three</li></ol>"},
      {"<a href=\"http://lumina.test/acts\">acts</a> <a href=\"https://lumina.test/\">s</a> "
       "<a href=\"mailto:press@lumina.test\">mail</a> <a href=\"/relative?a=1&amp;b=2\">rel</a>",
       "<a href=\"http://lumina.test/acts\">acts</a> <a href=\"https://lumina.test/\">s</a> "
       "<a href=\"mailto:press@lumina.test\">mail</a> <a href=\"/relative?a=1&amp;b=2\">rel</a>"},
      {"<img src=\"http://images.test/a.png\" alt=\"Stage\" width=\"280\"><img src=\"https://images.test/b.png\">",
       "<img src=\"http://images.test/a.png\" alt=\"Stage\" width=\"280\"><img src=\"https://images.test/b.png\">"},
      {"<blockquote>Quote</blockquote><p>Line<br>break</p><hr><table><tr><td>cell</td></tr></table>",
       "<blockquote>Quote</blockquote><p>Line<br>break</p><hr><table><tr><td>cell</td></tr></table>"},
      {"<p>5 &lt; 6 and 100% live &nbsp;caf&eacute;</p>", "<p>5 &lt; 6 and 100% live \u00a0café</p>"},
      // Loose markup comes out closed and quoted; unknown tags keep their text.
      {"<P ALIGN=center>One<p>Two", "<p align=\"center\">One</p><p>Two</p>"},
      {"<span class=\"x\" id=\"y\">s</span> <font color=red>red</font>", "<span>s</span> red"},
  };
  // The comparison is exact, so quoting, case and entity forms all count. For example &nbsp; comes
  // out as U+00A0 and &eacute; as é while &lt; and &amp; stay escaped, and class, id and font are
  // dropped while their text stays.
  for (const auto& c : cases) EXPECT_EQ(c.out, KVTSanitizedNewsBody(c.in)) << c.in;
}

TEST_F(NewsDetailTest, DeepNestingIsBoundedAndKeepsItsText) {
  // The parser stops past its own depth limit; the cleaner writes at most
  // its own, deeper elements keeping their text.
  const std::string clean =
      KVTSanitizedNewsBody(repeated("<b>", 200) + "deep" + repeated("</b>", 200) + "<p>after</p>");
  size_t opened = 0;
  // Counts every "<b>" in the output, stepping one character past each match.
  for (size_t at = clean.find("<b>"); at != std::string::npos; at = clean.find("<b>", at + 1)) ++opened;
  // Of the 200 nested bold tags, exactly 48 are written.
  EXPECT_EQ(48u, opened);
  EXPECT_NE(std::string::npos, clean.find("deep"));
  EXPECT_NE(std::string::npos, clean.find("<p>after</p>"));
  // A million nested elements neither recurse nor crash.
  EXPECT_LT(KVTSanitizedNewsBody(repeated("<div>", 1000000)).size(), 1000u);
}

TEST_F(NewsDetailTest, AHugeScriptLeavesTheArticleAroundIt) {
  // 262,144 copies of the four-byte statement make a script of exactly 1 MiB between the two
  // paragraphs.
  auto screen = KVTNewsDetailViewController::initWithNews(
      newsWithBody("<p>Before the show.</p><script>" + repeated("x=1;", 256 * 1024) +
                   "</script><p>After the show.</p>"));
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(screen->isRendered());
  // The two paragraphs must be the whole visible text, joined by one newline, with nothing of the
  // script.
  EXPECT_EQ("Before the show.\nAfter the show.", screen->body()->documentText());
}

TEST_F(NewsDetailTest, ThePhoneScreenStacksTitleImageAndBodyOverTheShareBar) {
  auto screen = KVTNewsDetailViewController::initWithNews(news());
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(screen->isRendered());
  EXPECT_EQ("News", screen->title());
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  // A 42-point share bar sits at the bottom, above the 44 points taken from the height; for
  // example h of 460 puts it at y 374.
  EXPECT_EQ(ui::Rect(0, h - 44 - 42, 320, 42), screen->shareView()->frame());
  ASSERT_NE(nullptr, screen->scrollView());
  EXPECT_EQ(ui::Rect(0, 0, 320, h - 44 - 42), screen->scrollView()->frame());
  // The blocks touch, each 10 points below the one above.
  const ui::Rect title = screen->titleBlock()->frame();
  EXPECT_DOUBLE_EQ(10, title.origin.y);
  EXPECT_DOUBLE_EQ(title.size.height + 10, screen->imageView()->frame().origin.y);
  // The body starts 200 points below the image's top, after the title and the first 10-point gap.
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

// An article longer than the screen reads to its end by dragging its text,
// not only its picture: the body does not scroll itself.
TEST_F(NewsDetailTest, ADragOnTheBodyTextScrollsALongArticle) {
  std::string longBody;
  // Sixty paragraphs with no quotes, so the raw JSON insertion below stays valid.
  for (int i = 0; i < 60; ++i)
    longBody += "<p>Paragraph of a long report from the arena, line " + std::to_string(i) + ".</p>";
  auto screen = KVTNewsDetailViewController::initWithNews(
      import<KVTNews>(R"({"ident":"n3","title":"Long","body":")" + longBody + "\"}"));
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(screen->isRendered());
  auto scroll = screen->scrollView();
  // The content must be at least 300 points taller than the scroll view, so a drag has room to
  // scroll.
  ASSERT_GT(scroll->contentSize().height, scroll->bounds().size.height + 300);
  // The body's bounds and the scroll view's bounds are intersected in window coordinates to find
  // the part of the body that is on screen.
  const ui::Rect visible = screen->body()
                               ->convertRectTo(screen->body()->bounds(), nullptr)
                               .intersection(scroll->convertRectTo(scroll->bounds(), nullptr));
  ASSERT_GT(visible.size.height, 40) << "the body shows below the picture";
  // The drag starts 10 points above the bottom of the visible body, at x 160, the middle of the
  // 320-point width.
  const ui::Point from{160, visible.maxY() - 10};
  ui::DeviceInput().drag(from, ui::Point{from.x, from.y - 140}, 0.5, 10);
  run(3);
  // The scroll view must have moved at least 130 of the 140 dragged points, which holds only if
  // the drag on the body reaches the outer scroll view.
  EXPECT_GE(scroll->contentOffset().y, 130);
}

TEST_F(NewsDetailTest, ATappedLinkOpensOutsideAndTheArticleStays) {
  auto screen = KVTNewsDetailViewController::initWithNews(news());
  showInNavigation(screen);
  run(1);
  ASSERT_TRUE(ui::tapLink(*screen->body(), "acts"));
  run(0.5);
  // Exactly one openURL must be logged, carrying the link's address.
  auto opened = ui::DeviceLog::shared().entries("openURL");
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ("http://lumina.test/acts", opened[0]);
  // The article text is still there after the tap.
  EXPECT_NE(std::string::npos, screen->body()->documentText().find("The first rehearsal went well."));
}

TEST_F(NewsDetailTest, SharingNamesTheNewsAndResultsShowInTheBanner) {
  auto item = news();
  auto screen = KVTNewsDetailViewController::initWithNews(item);
  showInNavigation(screen);
  run(1);
  std::vector<RecordedShare> requests;
  recordSharing(&requests);
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap(*screen->shareView()->twitterButton()));
  ASSERT_EQ(1u, requests.size());
  // A news share carries no gallery; the item and the presenting screen are recorded as given.
  EXPECT_EQ(nullptr, requests[0].gallery);
  EXPECT_EQ(item, requests[0].item);
  EXPECT_EQ(screen, requests[0].presenter);
  // A reported failure must appear as the text of the screen's banner.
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
  // The x of 418 (768 minus 350) is the column the timeline uses for the article, as the tablet
  // layout test checks.
  auto view = KVTNewsDetailViewiPad::initWithFrame({768 - 350, 20, 320, 1004}, item, holder);
  holder->view()->addSubview(view);
  // The overlay is up as soon as the view is created, before the body has rendered.
  EXPECT_TRUE(ProgressOverlay::isVisible());
  // A load failure must take the overlay down and still leave the title block and share bar in
  // place.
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
  // A short article's content ends above h minus 92 minus 42, so the share bar is placed just
  // below it, inset 10 points and 300 wide.
  ASSERT_LT(content, h - 92 - 42);
  EXPECT_EQ(ui::Rect(10, content, 300, 42), view->shareView()->frame());

  std::string longBody;
  for (int i = 0; i < 60; ++i) longBody += "<p>Paragraph of a long report from the arena, line " + std::to_string(i) + ".</p>";
  auto longView = KVTNewsDetailViewiPad::initWithFrame({768 - 350, 20, 320, h},
                                                       import<KVTNews>(R"({"ident":"n2","title":"Long","body":")" + longBody + "\"}"),
                                                       holder);
  holder->view()->addSubview(longView);
  run(1);
  // For a long article the bar stays at h minus 134, which is 92 plus 42 up from the bottom.
  EXPECT_DOUBLE_EQ(h - 134, longView->shareView()->frame().origin.y);
  // The long view is removed so the reference image shows only the short article.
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
  // For example, a 768-point-wide frame puts the article at x 418.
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
  // Creating the settings controller by that class name now gives the empty type declared above.
  ui::ClassRegistry::registerClass<TabletSettingsStandIn>("KVTTwitterSettingsViewControlleriPad");
  std::vector<RecordedShare> shares;
  recordSharing(&shares, true);
  auto timeline = showTabletTimeline();
  run(3);  // the offline timeline's banner goes away
  auto detail = openNews(*timeline);
  ASSERT_NE(nullptr, detail);
  ASSERT_NE(nullptr, detail->shareView());
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap(*detail->shareView()->twitterButton()));
  run(0.5);
  ASSERT_EQ(1u, shares.size());
  // On the tablet the timeline, not the article view, receives the share and shows the banner.
  EXPECT_EQ(timeline, shares[0].presenter);
  ASSERT_NE(nullptr, timeline->notificationView());
  EXPECT_EQ(timeline->view().get(), timeline->notificationView()->superview());
  EXPECT_EQ(screen_kit::localizedText("twitter_successful_send_title"),
            timeline->notificationView()->title()->text());

  // The shell's own sharing, with no microblog account selected.
  KVTSetContentSharingFactory({});
  setReachable(true);
  // The article is opened again after sharing changes and the network comes back.
  detail = openNews(*timeline);
  ASSERT_NE(nullptr, detail);
  ASSERT_TRUE(input.tap(*detail->shareView()->twitterButton()));
  run(0.5);
  // Presented over the timeline's navigation, the presentation context.
  ASSERT_NE(nullptr, timeline->navigationController());
  // The settings appear inside a navigation controller presented from the timeline's navigation
  // controller.
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
      timeline->navigationController()->presentedViewController());
  ASSERT_NE(nullptr, nav);
  auto settings = std::dynamic_pointer_cast<TabletSettingsStandIn>(nav->topViewController());
  ASSERT_NE(nullptr, settings);
  EXPECT_TRUE(settings->displayedFromVC());
}

}  // namespace
}  // namespace contenttest
