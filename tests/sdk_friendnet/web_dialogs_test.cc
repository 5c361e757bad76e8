/*
 * Tests web dialog presentation against graph_, which serves HTML for the feed and apprequests
 * pages. findDialog searches the window's view tree. DialogOutcome records handler calls, and
 * query() parses the query of the first recorded request for a path. navigate() hands a URL to the
 * dialog's load decision as if the page had gone there, expects the load to be refused, and idles.
 */
#include "sdk/friendnet/web_dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "tests/sdk_friendnet/fn_graph_fixture.h"

namespace {

using fntest::FNGraphTest;

// Depth-first, returning the first match in subview order, or null when there is none.
std::shared_ptr<FNDialog> findDialog(ui::View& root) {
  for (const auto& v : root.subviews()) {
    if (auto d = std::dynamic_pointer_cast<FNDialog>(v)) return d;
    if (auto d = findDialog(*v)) return d;
  }
  return nullptr;
}

struct DialogOutcome {
  int calls = 0;
  FNWebDialogResult result = FNWebDialogResult::DialogNotCompleted;
  std::optional<std::string> url;
  std::optional<base::Error> error;
  FNWebDialogHandler handler() {
    // url is replaced on every call, even with an empty value. error is kept only when one is
    // passed.
    return [this](FNWebDialogResult r, const std::optional<std::string>& u, const base::Error* e) {
      ++calls;
      result = r;
      url = u;
      if (e) error = *e;
    };
  }
};

class WebDialogsTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    graph_.get("/dialog/feed",
               kit::TestServer::text("<html><body>feed</body></html>", 200, "text/html"));
    graph_.get("/dialog/apprequests",
               kit::TestServer::text("<html><body>requests</body></html>", 200, "text/html"));
  }
  // The query the dialog's page was asked with.
  base::Dictionary query(const std::string& path) {
    // Only the first request with the path is used. With no '?', find gives npos, npos + 1 wraps
    // to 0, and the whole target is parsed.
    for (const auto& r : graph_.requests()) {
      if (r.path == path) {
        return FNUtility::dictionaryByParsingURLQueryPart(r.target.substr(r.target.find('?') + 1));
      }
    }
    return {};
  }
  void navigate(FNDialog& dialog, const std::string& url) {
    // The dialog handles its redirect URLs itself, so the web view's load must be refused.
    EXPECT_FALSE(dialog.shouldStartLoadWithRequest(*dialog.webView(), net::URLRequest(url),
                                                   ui::WebViewNavigationType::Other));
    idle();
  }
};

TEST_F(WebDialogsTest, FeedDialogCarriesTheSessionAndCompletesOnce) {
  openActiveSession("feed-token");
  DialogOutcome outcome;
  // The caller's display is kept, while the caller's access_token is expected to be replaced by
  // the session's.
  FNRequestParameters params{
      {"display", "popup"}, {"link", "http://example.com/a b"}, {"access_token", "caller-token"}};
  FNWebDialogs::presentFeedDialogModallyWithSession(nullptr, params, outcome.handler());
  idle();
  auto dialog = findDialog(*window_);
  ASSERT_TRUE(dialog);
  auto q = query("/dialog/feed");
  EXPECT_EQ(q["display"].stringValue(), "popup");  // the caller's entry wins
  EXPECT_EQ(q["sdk"].stringValue(), "3.2.0.0");
  EXPECT_EQ(q["redirect_uri"].stringValue(), "fnconnect://success");
  EXPECT_EQ(q["link"].stringValue(), "http://example.com/a b");
  EXPECT_EQ(q["access_token"].stringValue(), "feed-token");  // the session's wins
  EXPECT_EQ(q["app_id"].stringValue(), "test-app");
  // Nothing logged shows the token.
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                               "dialog " + dialog->serverURL() + "?access_token=feed-token");
  EXPECT_EQ(logged("feed-token"), 0);

  // Reaching the success URL completes the dialog once with the full URL and dismisses it. Idling
  // again adds no call.
  navigate(*dialog, "fnconnect://success?post_id=77");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, FNWebDialogResult::DialogCompleted);
  EXPECT_EQ(outcome.url, "fnconnect://success?post_id=77");
  EXPECT_EQ(findDialog(*window_), nullptr);  // dismissed, and not told again
  idle();
  EXPECT_EQ(outcome.calls, 1);
}

TEST_F(WebDialogsTest, RequestsDialogWithoutSessionAndClosedByTheUser) {
  DialogOutcome outcome;
  FNRequestParameters params{{"message", "old"}, {"to", "1,2"}};
  FNWebDialogs::presentRequestsDialogModallyWithSession(
      nullptr, std::string("Vote with me"), std::string("Invite"), params, outcome.handler());
  idle();
  auto q = query("/dialog/apprequests");
  EXPECT_EQ(q["message"].stringValue(), "Vote with me");
  EXPECT_EQ(q["title"].stringValue(), "Invite");
  EXPECT_EQ(q["to"].stringValue(), "1,2");
  EXPECT_FALSE(q.contains("access_token"));
  EXPECT_FALSE(q.contains("app_id"));
  auto dialog = findDialog(*window_);
  ASSERT_TRUE(dialog);
  // Touch-up on the close button ends the dialog as not completed, with no URL.
  dialog->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  idle();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, FNWebDialogResult::DialogNotCompleted);
  EXPECT_FALSE(outcome.url);
}

TEST_F(WebDialogsTest, ErrorReturnFailsTheDialog) {
  DialogOutcome outcome;
  FNWebDialogs::presentDialogModallyWithSession(nullptr, "feed", std::nullopt, outcome.handler());
  idle();
  auto dialog = findDialog(*window_);
  ASSERT_TRUE(dialog);
  // The error_code in the cancel URL becomes the error's code 190, and the result is not
  // completed.
  navigate(*dialog, "fnconnect://cancel?error_code=190&error_msg=expired");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, FNWebDialogResult::DialogNotCompleted);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 190);
}

}  // namespace
