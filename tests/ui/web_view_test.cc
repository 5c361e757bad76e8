/*
 * Exercises ui::WebView end to end against a local kit::TestServer, covering page script answered
 * by a test host, navigation types, load failures, plain-text parsing, sizing, drag routing and
 * link and heading styling. WebViewTest gives each test a new visible window and web view, with a
 * WebRecorder as delegate that turns every callback into one log line. The shared cookie store is
 * reset before each test and the shared script host is cleared after it. Loads finish
 * asynchronously, so tests drive the main run loop through waitFinished or waitIdle before
 * checking anything. Because WebRecorder::finished only ever grows within a test, a test's Nth
 * load waits for a total of N finishes.
 */
#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>

#include "platform/base/text.h"
#include "platform/net/cookie_storage.h"
#include "platform/ui/device_input.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "tests/kit/test_server.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Gives the short word that WebRecorder writes in its log lines, so an expected entry reads like
// "should link <url>". The final "?" is returned for a value outside the listed enumerators.
const char* typeName(ui::WebViewNavigationType t) {
  switch (t) {
    case ui::WebViewNavigationType::LinkClicked:
      return "link";
    case ui::WebViewNavigationType::FormSubmitted:
      return "form";
    case ui::WebViewNavigationType::BackForward:
      return "back";
    case ui::WebViewNavigationType::Reload:
      return "reload";
    case ui::WebViewNavigationType::FormResubmitted:
      return "resubmit";
    case ui::WebViewNavigationType::Other:
      return "other";
  }
  return "?";
}

// Delegate that logs each callback in call order and can veto loads. Tests compare the whole log
// vector, so these exact strings and their order are part of each expectation.
class WebRecorder : public ui::WebViewDelegate {
 public:
  std::vector<std::string> log;
  std::vector<base::Error> errors;
  // When false, only LinkClicked requests are refused; back, reload, form and other navigations
  // still pass.
  bool allowLinks = true;
  std::string refusePrefix;  // refuse any request whose address starts with it
  // Only ever incremented, and log.clear() leaves it alone, so waitFinished calls pass a running
  // total rather than a per-step count.
  int finished = 0;

  bool shouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& r,
                                  ui::WebViewNavigationType type) override {
    // Logs before deciding, so a refused request still leaves its "should" line and nothing after
    // it.
    log.push_back(std::string("should ") + typeName(type) + " " + r.url());
    if (type == ui::WebViewNavigationType::LinkClicked && !allowLinks) return false;
    // rfind with start position 0 can only match at index 0, which makes this a prefix test. An
    // empty prefix turns the check off.
    if (!refusePrefix.empty() && r.url().rfind(refusePrefix, 0) == 0) return false;
    return true;
  }
  void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
  void webViewDidFinishLoad(ui::WebView&) override {
    log.push_back("finish");
    ++finished;
  }
  void didFailLoadWithError(ui::WebView&, const base::Error& e) override {
    // The line holds the error's domain and numeric code, for example "fail NSURLErrorDomain -999"
    // for a cancelled load.
    log.push_back("fail " + e.domain() + " " + std::to_string(e.code()));
    errors.push_back(e);
  }
};

// Implements the script contract of the sign-up page below.
class SignupPageHost : public ui::PageScriptHost {
 public:
  // Every script passed to evaluate, in order, including scripts it does not recognise.
  std::vector<std::string> scripts;
  // Answers a fixed set of script strings by inspecting the web view's current document. Every
  // answer is a string, and "" covers no document, an unknown script, or a missing element or
  // attribute.
  std::string evaluate(ui::WebView& view, const std::string& script) override {
    scripts.push_back(script);
    auto doc = view.document();
    if (!doc) return "";
    std::smatch m;
    // Static, so each pattern is compiled once. Because regex_match must cover the whole script,
    // only this exact shape with single-quoted arguments is recognised.
    static const std::regex attr(
        R"(^document\.getElementById\('([^']*)'\)\.getAttribute\('([^']*)'\)$)");
    static const std::regex submit(R"(^submitCsr\('([^']*)'\);$)");
    if (std::regex_match(script, m, attr)) {
      auto e = doc->elementById(m[1]);
      return e ? e->attribute(m[2]) : "";
    }
    // An empty text matches any paragraph, so any p whose class contains alert-error makes this
    // "true".
    if (script == "hasErrorFlash();") return flash(*doc, "alert-error", "");
    if (script == "didLogOut();") return flash(*doc, "alert-info", "Logged out");
    if (script == "document.getElementsByName('csr').length > 0")
      return doc->elementsByName("csr").empty() ? "false" : "true";
    // The argument arrives percent-encoded and is unescaped, with "" used when decoding fails. It
    // is then posted as the csr field of form csrform, which starts the navigation the caller
    // waits on.
    if (std::regex_match(script, m, submit)) {
      auto csr = base::percentUnescaped(m[1].str());
      view.submitForm("csrform", {{"csr", csr.value_or("")}});
      return "";
    }
    return "";
  }

 private:
  // Returns "true" once some p element has cls as a substring of its class attribute and text
  // inside its inner HTML. Substring matching lets "alert-info" match the class list "alert
  // alert-info".
  static std::string flash(const ui::WebDocument& doc, const std::string& cls,
                           const std::string& text) {
    for (const auto& p : doc.elementsByTagName("p"))
      if (p.attribute("class").find(cls) != std::string::npos &&
          p.innerHTML.find(text) != std::string::npos)
        return "true";
    return "false";
  }
};

// Each test gets its own 320x480 key window holding a web view of the same size whose delegate is
// rec_.
class WebViewTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Without this reset, cookies set in an earlier test would appear in cookieHeaderForURL
    // checks.
    net::CookieStorage::resetShared();
    window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    web_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 480));
    // rec_ is created by its member initialiser before SetUp runs, so it already exists here.
    web_->setDelegate(rec_);
    window_->addSubview(web_);
  }
  void TearDown() override {
    // The page script host is process-wide. Clearing it stops one test's host from answering the
    // next test's scripts, which DefaultHostAnswersEmpty depends on.
    ui::WebView::setSharedPageScriptHost(nullptr);
    UiTest::TearDown();
  }
  // Runs the main loop until at least n finish callbacks have arrived in total, with 30 as
  // runUntil's limit. Returns false if the limit is reached first.
  bool waitFinished(int n) {
    return rl::RunLoop::main().runUntil([&] { return rec_->finished >= n; }, 30);
  }
  // Used for loads that end in failure, where no finish callback ever arrives. It waits on
  // isLoading instead.
  bool waitIdle() {
    return rl::RunLoop::main().runUntil([&] { return !web_->isLoading(); }, 30);
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::WebView> web_;
  std::shared_ptr<WebRecorder> rec_ = std::make_shared<WebRecorder>();
};

// Loads a sign-up page, checks each script answer against its markup, then triggers submitCsr and
// checks the POST it produces, the navigation log and the stored cookie.
TEST_F(WebViewTest, PageScriptContractAnsweredByHostAndFormSubmitted) {
  kit::TestServer server;
  server.get("/signup", kit::TestServer::text(R"(<html><head><title>Sign up</title>
      <script>function submitCsr(c) {}</script></head><body>
      <p class="alert alert-info">Welcome</p>
      <div id="ev_user" data-email="a@b.example" data-token="t0k" data-country="DE"></div>
      <form id="csrform" method="post" action="/csr"><input type="hidden" name="csr" value="">
      <input type="hidden" name="step" value="2"><input type="submit" value="Send"></form>
      </body></html>)",
                                              200, "text/html; charset=utf-8"));
  server.post("/csr", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=s1; Path=/");
    res.set_content("<p>Certificate on its way</p>", "text/html");
  });
  auto host = std::make_shared<SignupPageHost>();
  // Installed before the load so that scripts run against the loaded page reach this host.
  ui::WebView::setSharedPageScriptHost(host);

  web_->loadRequest(net::URLRequest(server.url("/signup?country=DE")));
  // loadRequest returns before loading ends, but the view already reports that it is loading.
  EXPECT_TRUE(web_->isLoading());
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(web_->document()->title(), "Sign up");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("hasErrorFlash();"), "false");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("didLogOut();"), "false");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString(
                "document.getElementById('ev_user').getAttribute('data-email')"),
            "a@b.example");
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString(
                "document.getElementById('ev_user').getAttribute('data-cert')"),
            "")
      << "a missing attribute reads as empty";
  // An unknown element id also gives "", through the null check in evaluate.
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString(
                "document.getElementById('nobody').getAttribute('data-cert')"),
            "");
  EXPECT_EQ(
      web_->stringByEvaluatingJavaScriptFromString("document.getElementsByName('csr').length > 0"),
      "true");

  // Unescaped, the argument is "-----BEGIN", a newline, then "X+Y-". The body check below shows
  // the form encoder escaping it again: the newline as %0A and + as %2B, while - stays bare. The
  // hidden step field follows in document order.
  web_->stringByEvaluatingJavaScriptFromString("submitCsr('-----BEGIN%0AX+Y%2D');");
  ASSERT_TRUE(waitFinished(2));
  // The first load is reported as Other and the scripted submit as FormSubmitted, aimed at the
  // form's action.
  EXPECT_EQ(rec_->log, (std::vector<std::string>{
                           "should other " + server.url("/signup?country=DE"), "start", "finish",
                           "should form " + server.url("/csr"), "start", "finish"}));
  auto seen = server.requests();
  // One GET for the page and one POST from the form.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "csr=-----BEGIN%0AX%2BY-&step=2");
  EXPECT_EQ(web_->documentText(), "Certificate on its way");
  // The web view's cookies are the connection's.
  EXPECT_EQ(net::CookieStorage::shared().cookieHeaderForURL(server.url("/")), "session=s1");
}

// With no host installed, any script evaluates to an empty string.
TEST_F(WebViewTest, DefaultHostAnswersEmpty) {
  EXPECT_EQ(web_->stringByEvaluatingJavaScriptFromString("document.title"), "");
}

TEST_F(WebViewTest, LinkTapAskedAsLinkClickedAndRefused) {
  kit::TestServer server;
  server.get("/base/next", kit::TestServer::text("<h1>Next page</h1>", 200, "text/html"));
  std::string page =
      "<p>Read <a href=\"next\">the rules</a> or <a href=\"https://outside.example/\">visit "
      "us</a>.</p>";
  // The relative href "next" resolves against this base to /base/next. The absolute link is kept
  // as written.
  web_->loadHTMLString(page, server.url("/base/"));
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(web_->documentText(), "Read the rules or visit us.");

  rec_->allowLinks = false;
  rec_->log.clear();
  // tapLink returns true because a link with this text exists, even though the delegate then
  // refuses it.
  ASSERT_TRUE(ui::tapLink(*web_, "visit us"));
  EXPECT_EQ(rec_->log, (std::vector<std::string>{"should link https://outside.example/"}));
  // A refused navigation never starts: no "start" line is logged and the current page stays.
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(web_->documentText(), "Read the rules or visit us.") << "the page stays";
  // No link carries this text, so tapLink reports false and asks the delegate nothing.
  EXPECT_FALSE(ui::tapLink(*web_, "nowhere"));

  // An allowed link loads through the connection; back returns.
  rec_->allowLinks = true;
  rec_->log.clear();
  ASSERT_TRUE(ui::tapLink(*web_, "the rules"));
  ASSERT_TRUE(waitFinished(2));
  EXPECT_EQ(rec_->log, (std::vector<std::string>{"should link " + server.url("/base/next"), "start",
                                                 "finish"}));
  EXPECT_EQ(web_->documentText(), "Next page");
  ASSERT_TRUE(web_->canGoBack());
  // Going back returns to the HTML-string page under its base URL, and the delegate sees it as
  // BackForward.
  web_->goBack();
  ASSERT_TRUE(waitFinished(3));
  EXPECT_EQ(rec_->log.back(), "finish");
  // The back navigation's "should" line sits third from the end, just before its "start" and
  // "finish".
  EXPECT_EQ(rec_->log[rec_->log.size() - 3], "should back " + server.url("/base/"));
  EXPECT_EQ(web_->documentText(), "Read the rules or visit us.");
  // The history held one earlier page only, so after returning there is nothing further back.
  EXPECT_FALSE(web_->canGoBack());
}

TEST_F(WebViewTest, FailuresReportTheirDomainsAndCodes) {
  kit::TestServer server;
  server.get("/page", kit::TestServer::text("<p>x</p>", 200, "text/html"));
  // The redirect's target begins with refusePrefix, so the delegate refuses the redirected request
  // and the load fails.
  server.get("/login", kit::TestServer::redirect("fnconnect://success#access_token=T"));
  server.get("/file", kit::TestServer::text("binary", 200, "application/octet-stream"));
  rec_->refusePrefix = "fnconnect:";

  struct Case {
    std::string path;
    std::string domain;
    int code;
  } cases[] = {
      {"/login", "WebKitErrorDomain", 102},  // a refused redirect interrupts the load
      {"/file", "WebKitErrorDomain", 102},   // nothing it could show
  };
  // errors is cleared for each case but log is not, which lets the check after the loop find the
  // redirect's "should" line.
  for (const auto& c : cases) {
    rec_->errors.clear();
    web_->loadRequest(net::URLRequest(server.url(c.path)));
    // A failed load sends no finish callback, so this waits for loading to stop.
    ASSERT_TRUE(waitIdle()) << c.path;
    ASSERT_EQ(rec_->errors.size(), 1u) << c.path;
    EXPECT_EQ(rec_->errors[0].domain(), c.domain) << c.path;
    EXPECT_EQ(rec_->errors[0].code(), c.code) << c.path;
  }
  EXPECT_NE(std::find(rec_->log.begin(), rec_->log.end(),
                      "should other fnconnect://success#access_token=T"),
            rec_->log.end());

  // Stopping, or replacing a load in progress, cancels it with -999.
  rec_->log.clear();
  web_->loadRequest(net::URLRequest(server.url("/page")));
  // Stopping right after starting gives "start" followed by a -999 failure and no "finish".
  web_->stopLoading();
  EXPECT_FALSE(web_->isLoading());
  web_->loadRequest(net::URLRequest(server.url("/page")));
  // Replacing an unfinished load: the new HTML-string load is asked about as about:blank because
  // its base is empty. The old load then fails with -999 before the new one starts and finishes.
  web_->loadHTMLString("<p>y</p>", "");
  ASSERT_TRUE(waitFinished(1));
  idle();
  EXPECT_EQ(rec_->log,
            (std::vector<std::string>{
                "should other " + server.url("/page"), "start", "fail NSURLErrorDomain -999",
                "should other " + server.url("/page"), "start", "should other about:blank",
                "fail NSURLErrorDomain -999", "start", "finish"}));
  EXPECT_EQ(web_->documentText(), "y");
}

// Shows how parse turns HTML into plain text. Runs of whitespace collapse to one space, block
// elements and br become newlines, and head, style and script content is dropped. List items get a
// bullet, unclosed tags are tolerated, and empty input gives empty text.
TEST(WebDocumentTest, PlainTextRendering) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>  a\n  b </p><p>c</p>", "a b\nc"},
      {"<head><title>T</title><style>p{}</style></head><body>x<script>var y;</script></body>", "x"},
      {"<ul><li>one</li><li>two</li></ul>", "\u2022 one\n\u2022 two"},
      {"line<br>next<div>block</div>tail", "line\nnext\nblock\ntail"},
      {"<p>unclosed <b>bold", "unclosed bold"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto d = ui::WebDocument::parse(c.html, "http://127.0.0.1/");
    EXPECT_EQ(d->plainText(), c.text) << c.html;
  }
  // The base element overrides the load URL when links are resolved: "../up" from /dir/ climbs to
  // the root.
  auto d = ui::WebDocument::parse(
      "<base href=\"http://127.0.0.1/dir/\"><a href=\"../up\">Up</a><a href=\"x?q=1\">X</a>",
      "http://other.example/");
  ASSERT_EQ(d->links().size(), 2u);
  EXPECT_EQ(d->links()[0].url, "http://127.0.0.1/up");
  EXPECT_EQ(d->links()[1].url, "http://127.0.0.1/dir/x?q=1");
  // The base moves references, not the page: it stays where it came from,
  // and a form without an action posts back there.
  auto f = ui::WebDocument::parse("<base href=\"https://127.0.0.1/dir/\"><form id=\"f\"></form>",
                                  "http://other.example/page");
  EXPECT_EQ(f->url(), "http://other.example/page");
  EXPECT_EQ(f->baseURL(), "https://127.0.0.1/dir/");
  ASSERT_EQ(f->forms().size(), 1u);
  EXPECT_EQ(f->forms()[0].action, "http://other.example/page");
}

// With page scrolling off, sizeToFit grows the height to fit the content and keeps the width. A
// shorter page then needs less height.
TEST_F(WebViewTest, SizesToItsPage) {
  web_->scrollView()->setScrollEnabled(false);
  web_->setFrame(ui::Rect(2, -200, 280, 20));
  web_->loadHTMLString("<p>One</p><p>Two</p><p>Three</p>", "");
  ASSERT_TRUE(waitFinished(1));
  web_->sizeToFit();
  double h = web_->frame().size.height;
  // Three paragraphs need more than three lines of the 14-point system font.
  EXPECT_GT(h, 3 * ui::Font::systemFont(14).lineHeight());
  EXPECT_EQ(web_->frame().size.width, 280);
  web_->loadHTMLString("<p>One</p>", "");
  ASSERT_TRUE(waitFinished(2));
  // sizeThatFits only measures and leaves the frame alone. Its input is the height that sizeToFit
  // set for the three-paragraph page.
  EXPECT_LT(web_->sizeThatFits(web_->frame().size).height, h);
}

// A page whose own scrolling is off, inside a taller scroll view, as an
// article's body is: a drag on its text moves the scroll view around it,
// while a tap on a link is still the page's. A page that scrolls itself
// keeps the drag.
TEST_F(WebViewTest, ADragOnAPageThatDoesNotScrollMovesTheScrollViewAroundIt) {
  // The outer scroll view matches the window. The web view is moved into it so that drags can go
  // to either scroll view.
  auto outer = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));
  web_->removeFromSuperview();
  outer->addSubview(web_);
  window_->addSubview(outer);
  std::string page = "<p>Read <a href=\"https://outside.example/\">the rules</a>.</p>";
  // Eighty more paragraphs make the page well over 1000 points tall once it is sized.
  for (int i = 0; i < 80; ++i) page += "<p>Line " + std::to_string(i) + " of a long report.</p>";
  web_->scrollView()->setScrollEnabled(false);
  web_->loadHTMLString(page, "");
  ASSERT_TRUE(waitFinished(1));
  // Kept at full width but made only 20 high, so sizeToFit has to grow it to the whole page.
  web_->setFrame(ui::Rect(0, 0, 320, 20));
  web_->sizeToFit();
  ASSERT_GT(web_->frame().size.height, 1000);
  // The outer content is exactly as tall as the sized web view, which gives the outer view room to
  // scroll.
  outer->setContentSize(ui::Size{320, web_->frame().size.height});

  // A 300-point upward drag, from y 400 to y 100. The expected offsets of at least 290 leave a
  // little slack for the gesture.
  ui::DeviceInput().drag(ui::Point{160, 400}, ui::Point{160, 100}, 0.5, 10);
  run(3);
  EXPECT_GE(outer->contentOffset().y, 290) << "the finger's travel";
  // The page's own scroll view stays at the top, so the drag went entirely to the outer view.
  EXPECT_DOUBLE_EQ(web_->scrollView()->contentOffset().y, 0);

  outer->setContentOffset(ui::Point{0, 0});
  rec_->allowLinks = false;
  rec_->log.clear();
  // A tap still reaches the page's link, and the delegate is asked about it, even though drags go
  // to the outer view.
  ASSERT_TRUE(ui::tapLink(*web_, "the rules"));
  EXPECT_EQ(rec_->log, (std::vector<std::string>{"should link https://outside.example/"}));
  EXPECT_DOUBLE_EQ(outer->contentOffset().y, 0);

  // Scrolling on, in a frame shorter than the page: the page takes the drag.
  web_->scrollView()->setScrollEnabled(true);
  // The frame goes back to 480 high, shorter than the page, so the inner scroll view has content
  // to scroll.
  web_->setFrame(ui::Rect(0, 0, 320, 480));
  ui::DeviceInput().drag(ui::Point{160, 400}, ui::Point{160, 100}, 0.5, 10);
  run(3);
  EXPECT_DOUBLE_EQ(outer->contentOffset().y, 0);
  EXPECT_GE(web_->scrollView()->contentOffset().y, 290);
}

// Compares the laid-out height of the same wrapping text under several body style attributes. A
// smaller or larger font-size changes the height, and property names match whatever their case.
TEST_F(WebViewTest, ThePageTextTakesTheBodysFontSize) {
  const std::string text = "One two three four five six seven eight nine ten eleven twelve";
  int loads = 0;
  // Each call is one more load, so loads keeps the running total that waitFinished expects.
  auto heightWith = [&](const std::string& style) {
    web_->loadHTMLString("<body style=\"" + style + "\"><p>" + text + "</p></body>", "");
    EXPECT_TRUE(waitFinished(++loads)) << style;
    // Measures at width 280 and starting height 20, so the result is the height the wrapped text
    // needs.
    return web_->sizeThatFits({280, 20}).height;
  };
  const double plain = heightWith("");
  EXPECT_LT(heightWith("font-size: 12px"), plain);
  EXPECT_GT(heightWith("color: #fff; FONT-SIZE:20pt"), plain);
  // Units it does not know and sizes no one could read keep the default.
  for (const char* style : {"font-size: 1.5em", "font-size: 400px", "font-size: px"}) {
    EXPECT_EQ(heightWith(style), plain) << style;
  }
}

// The colours of the pixels inside a rectangle of a snapshot taken at one
// pixel a point.
std::vector<ui::Color> pixelsIn(const gfx::Image& image, const ui::Rect& r) {
  // Walks rows, then columns, from the rectangle's origin, truncating coordinates to int.
  // Coordinates are used directly as pixel indices, which only holds for a snapshot at scale 1.
  std::vector<ui::Color> out;
  for (int y = int(r.origin.y); y < int(r.maxY()); ++y)
    for (int x = int(r.origin.x); x < int(r.maxX()); ++x)
      out.push_back(image.bitmap()->pixel(x, y));
  return out;
}

// The largest difference in any single channel. A limit of 0.06 below therefore means every
// channel is within 0.06 of the target.
double distance(const ui::Color& a, const ui::Color& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// Links are drawn in the page's link colour (its sheet's "a" rule), else in
// a blue set off from the text; headings bold and larger, at the sheet's
// sizes where it gives readable ones. Sheets are read leniently and never
// beyond their bound.
TEST_F(WebViewTest, LinksAndHeadingsTakeThePagesStyle) {
  // A sheet of exactly kStyleSheetLimit spaces, so a rule appended to it lies past the sheet's
  // bound and must be ignored.
  const std::string filler(ui::WebDocument::kStyleSheetLimit, ' ');
  struct Case {
    const char* name;
    std::string sheet;
    bool lightText;
    std::optional<unsigned> link;  // none: a default that stands out
  } cases[] = {
      {"page colour", "body { color: #ffffff } h1 { font-size: 16px; } a { color: #23bbcd; }",
       false, 0x23bbcd},
      {"short hex, a:link in a list", "h1, a:link { color: #c03 }", false, 0xcc0033},
      {"later rule wins", "a { color: #ff0000 } A { color: #00aa00 }", false, 0x00aa00},
      {"at-rule skipped", "@media screen { a { color: #ff0000 } } a { color: #0000ff }", false,
       0x0000ff},
      {"unclosed rule", "a { color: #23bbcd", false, 0x23bbcd},
      {"default on dark text", "", false, std::nullopt},
      {"default on light text", "", true, std::nullopt},
      {"comments and nonsense", "/* a { color: #ff0000 } */ a { color: red; color: #12 }", false,
       std::nullopt},
      {"past the bound", filler + "a { color: #ff0000 }", false, std::nullopt},
      {"unclosed at-rule", "@media {{{{ a { color: #ff0000 }", false, std::nullopt},
  };
  int loads = 0;
  for (const auto& c : cases) {
    // The text is either white on black or black on white. Both are grey, so any tint in the ink
    // can only come from the link.
    const ui::Color text = c.lightText ? ui::Color::whiteColor() : ui::Color::blackColor();
    web_->setBackgroundColor(c.lightText ? ui::Color::blackColor() : ui::Color::whiteColor());
    web_->loadHTMLString("<style>" + c.sheet + "</style><body style=\"color: " +
                             (c.lightText ? "#ffffff" : "#000000") +
                             "\"><p>Plain words <a href=\"https://outside.example/\">"
                             "Write to us</a></p></body>",
                         "");
    ASSERT_TRUE(waitFinished(++loads)) << c.name;
    // A rectangle in the view's coordinates. With a scale-1 snapshot it indexes pixels directly.
    auto rect = web_->rectForLinkWithText("Write to us");
    ASSERT_TRUE(rect) << c.name;
    auto shot = ui::snapshotView(*web_, 1);
    ASSERT_TRUE(shot) << c.name;
    // The link's ink: every pixel unlike the background. Text and
    // background are grey, so only a link's colour can tint it.
    const ui::Color background = c.lightText ? ui::Color::blackColor() : ui::Color::whiteColor();
    std::vector<ui::Color> ink;
    for (const auto& p : pixelsIn(*shot, *rect))
      if (distance(p, background) > 0.5) ink.push_back(p);
    // Requiring more than 20 ink pixels shows the link text was actually drawn.
    ASSERT_GT(ink.size(), 20u) << c.name;
    if (c.link) {
      // Starts at 1 and keeps the ink pixel closest to the expected colour. One close pixel is
      // enough, since glyph edges blend toward the background.
      double nearest = 1;
      for (const auto& p : ink) nearest = std::min(nearest, distance(p, ui::Color::hex(*c.link)));
      EXPECT_LT(nearest, 0.06) << c.name;
    } else {
      // Chroma is the largest channel minus the smallest: 0 for any grey, so black or white text
      // scores 0 and only a tinted pixel scores high.
      auto chroma = [](const ui::Color& p) {
        return std::max({p.red(), p.green(), p.blue()}) - std::min({p.red(), p.green(), p.blue()});
      };
      const auto tinted =
          std::max_element(ink.begin(), ink.end(),
                           [&](const auto& a, const auto& b) { return chroma(a) < chroma(b); });
      EXPECT_GT(chroma(*tinted), 0.3) << c.name << ": a link must not look like text";
      // In the most tinted ink pixel, blue must be the largest channel.
      EXPECT_EQ(tinted->blue(), std::max({tinted->red(), tinted->green(), tinted->blue()}))
          << c.name;
    }
    // Underlined: ink along the link's whole width, below its words.
    int underline = 0;
    // Scans the rectangle's width minus 2 columns, skipping one at each side, and marks a column
    // when any of the bottom 6 rows has ink.
    for (int x = int(rect->origin.x) + 1; x < int(rect->maxX()) - 1; ++x) {
      bool inked = false;
      for (int y = int(rect->maxY()) - 6; y < int(rect->maxY()); ++y)
        inked |= distance(shot->bitmap()->pixel(x, y), background) > 0.5;
      underline += inked;
    }
    // Of the width-minus-2 columns scanned, at most one may lack ink.
    EXPECT_GE(underline, int(rect->size.width) - 3) << c.name;
  }

  // Headings: larger than the text from h1 to h3, at the sheet's size when
  // it is one a person could read.
  auto heightOf = [&](const std::string& html) {
    web_->loadHTMLString(html, "");
    EXPECT_TRUE(waitFinished(++loads)) << html;
    return web_->sizeThatFits({280, 20}).height;
  };
  // One-line reference heights for plain text and a default h1, used by the comparisons that
  // follow.
  const double text = heightOf("<p>Voting sign-up</p>");
  const double h1 = heightOf("<h1>Voting sign-up</h1>");
  EXPECT_GT(h1, text);
  EXPECT_GT(heightOf("<h3>Voting sign-up</h3>"), text);
  // A readable 30px sheet size makes the h1 taller than the default, while 900px is ignored and
  // gives exactly the default h1 height.
  EXPECT_GT(heightOf("<style>h1 { font-size: 30px }</style><h1>Voting sign-up</h1>"), h1);
  EXPECT_EQ(heightOf("<style>h1 { font-size: 900px }</style><h1>Voting sign-up</h1>"), h1);
  // A 2em h2 from the sheet ends up taller than a default h1.
  EXPECT_GT(heightOf("<style>h2 { font-size: 2em }</style><h2>Voting sign-up</h2>"), h1);

  // A link in a heading is found where the heading's larger words are.
  web_->loadHTMLString(
      "<h1><a href=\"https://outside.example/\">Big link</a></h1>"
      "<p><a href=\"https://outside.example/\">Low link</a></p>",
      "");
  ASSERT_TRUE(waitFinished(++loads));
  auto big = web_->rectForLinkWithText("Big link");
  auto small = web_->rectForLinkWithText("Low link");
  ASSERT_TRUE(big && small);
  // Both link texts are eight characters long, so the heading's larger font has to make its link
  // more than 20% wider.
  EXPECT_GT(big->size.width, small->size.width * 1.2);
  EXPECT_GT(big->size.height, small->size.height);
  rec_->allowLinks = false;
  rec_->log.clear();
  // The tap finds the heading's link where its larger words are drawn, and the delegate is asked
  // about it as LinkClicked.
  ASSERT_TRUE(ui::tapLink(*web_, "Big link"));
  EXPECT_EQ(rec_->log, (std::vector<std::string>{"should link https://outside.example/"}));
}

}  // namespace
