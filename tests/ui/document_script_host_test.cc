/*
 * Loads pages from a local test server into a web view and checks how DocumentScriptHost evaluates
 * small scripts against the loaded document: attribute and title queries, functions defined on the
 * host, and page functions that submit a form declared with data-function. The submission tests
 * also check that a form is posted only when its action and the view's page form origin match the
 * server. A last test snapshots the page on grey to see that the body's text attribute colours the
 * words.
 */
#include "platform/ui/document_script_host.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "tests/kit/test_server.h"
#include "tests/ui/ui_fixture.h"

namespace {

class DocumentScriptHostTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    web_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 480));
  }
  // Pages get a base URL under /page/, so a relative form action such as "send" resolves to
  // /page/send.
  void load(const std::string& html) {
    auto before = web_->document();
    web_->loadHTMLString(html, server_.url("/page/"));
    // Waits up to 30 for a document other than the one shown before the load, so a stale document
    // never ends the wait.
    ASSERT_TRUE(rl::RunLoop::main().runUntil(
        [&] { return web_->document() && web_->document() != before; }, 30));
  }
  kit::TestServer server_;
  std::shared_ptr<ui::WebView> web_;
  ui::DocumentScriptHost host_;
};

TEST_F(DocumentScriptHostTest, AnswersDocumentQueriesAndItsOwnFunctions) {
  load("<html><head><title>T</title></head><body><p class=\"note alert-info\">Logged out "
       "now</p><div id=\"u\" data-x=\"a&amp;b\"></div><input name=\"csr\"></body></html>");
  // Entities are decoded: data-x holds "a&amp;b" in the source and comes back as "a&b".
  EXPECT_EQ(host_.evaluate(*web_, "document.getElementById('u').getAttribute('data-x')"), "a&b");
  // A missing attribute and a missing element both answer with an empty string, and so does a
  // function declaration.
  EXPECT_EQ(host_.evaluate(*web_, "document.getElementById('u').getAttribute('data-y')"), "");
  EXPECT_EQ(host_.evaluate(*web_, "document.getElementById('v').getAttribute('data-x')"), "");
  // Booleans come back as the strings "true" and "false".
  EXPECT_EQ(host_.evaluate(*web_, "document.getElementsByName('csr').length > 0"), "true");
  EXPECT_EQ(host_.evaluate(*web_, "document.getElementsByName('none').length > 0"), "false");
  EXPECT_EQ(host_.evaluate(*web_, "document.title"), "T");
  EXPECT_EQ(host_.evaluate(*web_, "function f() { return 1; };"), "");

  // loggedOut matches a p element that has alert-info among its classes and contains "Logged out";
  // failed needs only a p with class alert-error, which the page lacks.
  host_.defineFunction("loggedOut", ui::DocumentScriptHost::anyElement("p", "alert-info", "Logged out"));
  host_.defineFunction("failed", ui::DocumentScriptHost::anyElement("p", "alert-error"));
  EXPECT_EQ(host_.evaluate(*web_, "loggedOut();"), "true");
  EXPECT_EQ(host_.evaluate(*web_, "failed();"), "false");
  // A list of calls answers with the last; unknown calls give nothing.
  EXPECT_EQ(host_.evaluate(*web_, "unknown(); loggedOut();"), "true");
  EXPECT_EQ(host_.evaluate(*web_, "loggedOut(); unknown();"), "");
  EXPECT_EQ(host_.evaluate(*web_, "alert(1)"), "") << "only quoted arguments are understood";
}

TEST_F(DocumentScriptHostTest, APageFunctionSubmitsTheFormThatDeclaresIt) {
  // Written on the server's thread, read here.
  std::mutex mutex;
  std::string body;
  auto received = [&] {
    std::lock_guard lock(mutex);
    return body;
  };
  // The handler keeps the raw posted body for the test thread to read.
  server_.post("/page/send", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      body = req.body;
    }
    res.set_content("<p>sent</p>", "text/html");
  });
  // data-argument names the field that receives the call's argument, and data-decode="uri"
  // percent-decodes that argument first.
  load("<form id=\"f\" method=\"post\" action=\"send\" data-function=\"submitIt\" "
       "data-argument=\"text\" data-decode=\"uri\"><input name=\"who\" value=\"me\"></form>");
  // Quotes hold ')' and ';' as part of the argument.
  EXPECT_EQ(host_.evaluate(*web_, "submitIt('a%3B)b%0Ac');"), "");
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return !received().empty(); }, 30));
  // The argument decodes to "a;)b", a newline and "c"; form encoding then writes ';' as %3B, ')'
  // as %29 and the newline as %0A, after the form's own field who=me.
  EXPECT_EQ(received(), "who=me&text=a%3B%29b%0Ac");
}

TEST_F(DocumentScriptHostTest, APageFunctionPostsOnlyToItsOrigin) {
  kit::TestServer elsewhere;
  elsewhere.post("/take", kit::TestServer::text("<p>taken</p>", 200, "text/html"));
  server_.post("/page/send", kit::TestServer::text("<p>sent</p>", 200, "text/html"));
  const std::string page =
      "<form method=\"post\" action=\"" + elsewhere.url("/take") +
      "\" data-function=\"cleanUp\"></form><form id=\"own\" method=\"post\" action=\"send\" "
      "data-function=\"submitIt\"></form>";

  // Another origin's form is not the page's to post, nor is its own when
  // the view's pages belong to another origin.
  load(page);
  // The first form's action is on the other server, so calling cleanUp posts nothing.
  EXPECT_EQ(host_.evaluate(*web_, "cleanUp();"), "");
  // The view's pages are now declared to belong to an https origin on the server's port, which
  // does not match the loaded page, so submitIt posts nothing either.
  web_->setPageFormOrigin("https://127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(host_.evaluate(*web_, "submitIt();"), "");
  // Letting the run loop settle shows that no load was started and neither server saw a request.
  rl::RunLoop::main().runUntilIdle();
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(elsewhere.countOf("/take"), 0);
  EXPECT_EQ(server_.countOf("/page/send"), 0);

  // Once the page form origin matches the server's URL, the same call posts exactly once, and
  // still never to the other server.
  web_->setPageFormOrigin(server_.url("/"));
  EXPECT_EQ(host_.evaluate(*web_, "submitIt();"), "");
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return server_.countOf("/page/send") == 1; }, 30));
  EXPECT_EQ(elsewhere.countOf("/take"), 0);
}

// The darkest and brightest grey levels of the page's top, drawn on grey.
std::pair<double, double> inkRange(ui::WebView& web) {
  // Both the view and its scroll view are painted grey, so white ink and black ink each stand out
  // from the background.
  web.setBackgroundColor(ui::Color::grayColor());
  web.scrollView()->setBackgroundColor(ui::Color::grayColor());
  web.layoutSubviews();
  auto image = ui::snapshotView(web, 1);
  // The range starts inverted, low 1 and high 0, so a missing snapshot returns a range that fails
  // every check on it.
  double low = 1, high = 0;
  if (!image || !image->bitmap()) return {low, high};
  const auto& bitmap = *image->bitmap();
  // Only the top 40 rows are scanned, and each pixel's red channel is read as its grey level.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      double r = bitmap.pixel(x, y).red();
      low = std::min(low, r);
      high = std::max(high, r);
    }
  return {low, high};
}

TEST_F(DocumentScriptHostTest, TheBodysTextColourInksThePage) {
  load("<body text=\"#ffffff\"><p>White words</p></body>");
  auto white = inkRange(*web_);
  // White words put the brightest pixel above 0.9, and nothing darker than 0.4 appears.
  EXPECT_GT(white.second, 0.9);
  EXPECT_GT(white.first, 0.4);
  load("<body><p>Black words</p></body>");
  auto black = inkRange(*web_);
  // Black words do the reverse: some pixel is below 0.1 and none is brighter than 0.6.
  EXPECT_LT(black.first, 0.1);
  EXPECT_LT(black.second, 0.6);
}

}  // namespace
