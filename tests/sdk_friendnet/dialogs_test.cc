/*
 * Checks FNNativeDialogs and FNDialog. The share sheet must be refused when the system sheet is
 * unavailable or the session did not come from the device account; when it is shown, its outcome
 * and insights events are reported. The web dialog maps its return URLs to delegate calls and
 * hands clicked links to the browser unless the delegate keeps them. Further tests cover URL
 * building and parameter reading, the drawn look, rotation while the keyboard is shown, and the
 * size factor on a tablet. Fonts are pinned and a default app ID is set before each native-dialog
 * test.
 */
#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/services/compose_view_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/friendnet/dialog.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/native_dialogs.h"
#include "sdk/friendnet/session_insights_state.h"
#include "tests/sdk_friendnet/fn_fixture.h"
#include "tests/sdk_friendnet/fn_ui_fixture.h"

namespace {

using fntest::FNTest;

struct Shared {
  int calls = 0;
  FNNativeDialogResult result = FNNativeDialogResult::Succeeded;
  std::optional<base::Error> error;
  // Each call is counted and its result kept. The error is copied into the optional because only a
  // pointer to it is passed.
  FNShareDialogHandler handler() {
    return [this](FNNativeDialogResult r, const base::Error* e) {
      ++calls;
      result = r;
      error = e ? std::optional(*e) : std::nullopt;
    };
  }
  // Reads the reason stored under the prefixed native-dialog key, or returns an empty string when
  // no error came.
  std::string reason() const {
    return error ? error->userInfo()[FNSettings::prefixed(kFNNativeDialogReasonKeySuffix)].string()
                 : std::string();
  }
};

class NativeDialogsTest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    ASSERT_TRUE(gfx::pinDefaultFonts());
    FNSession::setDefaultAppID("4711");
  }
  // Marks the system share sheet as available, which every test that gets past the first refusal
  // needs.
  static void offerSheet() {
    services::ServiceSettings s;
    s.friendnetShareSheetAvailable = true;
    services::setServiceSettings(s);
  }
};

TEST_F(NativeDialogsTest, RefusedWithoutTheSystemsSheet) {
  Shared shared;
  // With no sheet available the call fails and reports the error synchronously, exactly once. The
  // active session is never looked up.
  EXPECT_FALSE(FNNativeDialogs::presentShareDialogModallyFrom(nullptr, std::string("text"), nullptr,
                                                              std::nullopt, shared.handler()));
  EXPECT_EQ(shared.calls, 1);
  EXPECT_EQ(shared.result, FNNativeDialogResult::Error);
  EXPECT_EQ(shared.error->code(), kFNErrorNativeDialog);
  EXPECT_EQ(shared.reason(), FNSettings::sdkPrefix() + ":NativeDialogNotSupported");
  EXPECT_FALSE(FNSession::activeSessionIfAny());  // not looked up
}

TEST_F(NativeDialogsTest, RefusedForASessionNotFromTheDeviceAccount) {
  offerSheet();
  // A session opened through the web view is not one from the device account, so the sheet is
  // refused even though it is offered.
  auto session = std::make_shared<fntest::TestSession>(
      FNSessionState::Open,
      std::make_shared<FNAccessTokenData>("t", std::nullopt, base::Date::distantFuture(),
                                          FNSessionLoginType::WebView, std::nullopt));
  FNSession::setActiveSession(session);
  Shared shared;
  EXPECT_FALSE(FNNativeDialogs::canPresentShareDialogWithSession(nullptr));
  EXPECT_FALSE(FNNativeDialogs::presentShareDialogModallyFrom(nullptr, std::nullopt, nullptr,
                                                              std::nullopt, shared.handler()));
  EXPECT_EQ(shared.reason(), "NativeDialogInvalidForSession");
  // The error carries the session, including the integer value of its login type.
  EXPECT_EQ(shared.error->userInfo()[FNErrorKeys::session()]["loginType"].intValue(), 4);
}

TEST_F(NativeDialogsTest, SheetIsShownAndItsOutcomeReported) {
  offerSheet();
  auto root = std::make_shared<ui::ViewController>();
  // A key window with a root controller is needed so the sheet has something to be presented from.
  ui::Window window(ui::Screen::mainScreen().bounds());
  window.setRootViewController(root);
  window.makeKeyAndVisible();
  Shared shared;
  ASSERT_TRUE(FNNativeDialogs::presentShareDialogModallyFrom(
      root, std::string("Douze points"), nullptr, std::string("https://example.org"),
      shared.handler()));
  auto sheet =
      std::dynamic_pointer_cast<services::ComposeViewController>(root->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->urls(), std::vector<std::string>{"https://example.org"});
  // Cancelling the sheet reports Cancelled synchronously with no error.
  sheet->cancel();
  EXPECT_EQ(shared.calls, 1);
  EXPECT_EQ(shared.result, FNNativeDialogResult::Cancelled);
  EXPECT_FALSE(shared.error);

  // Share sheet events go to the anonymous insights session: first the launch, then the dismiss
  // with its outcome.
  auto anonymous = FNInsights::singleton()->anonymousSession();
  ASSERT_TRUE(anonymous);
  const auto events = anonymous->insightsState()->accumulatedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"]["_eventName"].string(), "fn_share_sheet_launch");
  EXPECT_EQ(events[1]["event"]["_eventName"].string(), "fn_share_sheet_dismiss");
  EXPECT_EQ(events[1]["event"]["fn_dialog_outcome"].string(), "Cancelled");
  // The presented controller is dismissed so it does not carry over into later tests.
  root->dismissViewControllerAnimated(false);
}

// Records each delegate callback as a string in call order and keeps the last error.
class Recorder : public FNDialogDelegate {
 public:
  void dialogCompleteWithUrl(FNDialog&, const std::string& url) override {
    events.push_back("complete " + url);
  }
  void dialogDidNotCompleteWithUrl(FNDialog&, const std::optional<std::string>& url) override {
    events.push_back("notComplete " + url.value_or("-"));
  }
  void dialogDidComplete(FNDialog&) override { events.push_back("didComplete"); }
  void dialogDidNotComplete(FNDialog&) override { events.push_back("didNotComplete"); }
  void dialogDidFailWithError(FNDialog&, const base::Error& e) override {
    error = e;
    events.push_back("fail");
  }
  std::vector<std::string> events;
  std::optional<base::Error> error;
};

TEST_F(NativeDialogsTest, DialogReadsItsReturnAddresses) {
  auto recorder = std::make_shared<Recorder>();
  auto dialog =
      FNDialog::initWithURL("http://127.0.0.1:1/dialog/feed", {{"a", "b c"}}, false, recorder);
  // Values are percent-encoded, so a space becomes %20 and '&' becomes %26. With no parameters no
  // '?' is added.
  EXPECT_EQ(FNDialog::generateURL("http://h/d", {{"a", "b c"}, {"x", "1&2"}}),
            "http://h/d?a=b%20c&x=1%262");
  EXPECT_EQ(FNDialog::generateURL("http://h/d", {}), "http://h/d");
  ui::WebView& web = *dialog->webView();
  // An fnconnect cancel URL carrying error_code is not loaded. It becomes a failure whose code is
  // that number and whose userInfo holds the decoded message.
  EXPECT_FALSE(dialog->shouldStartLoadWithRequest(
      web, net::URLRequest("fnconnect://cancel?error_code=190&error_msg=Bad%20token"),
      ui::WebViewNavigationType::Other));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), "friendnetErrDomain");
  EXPECT_EQ(recorder->error->code(), 190);
  EXPECT_EQ(recorder->error->userInfo()["error_msg"].string(), "Bad token");

  recorder->events.clear();
  // A cancel URL without an error reports notComplete with the URL, then didNotComplete.
  dialog->shouldStartLoadWithRequest(web, net::URLRequest("fnconnect://cancel"),
                                     ui::WebViewNavigationType::Other);
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"notComplete fnconnect://cancel", "didNotComplete"}));
  recorder->events.clear();
  dialog->shouldStartLoadWithRequest(web, net::URLRequest("fnconnect://success?post_id=1"),
                                     ui::WebViewNavigationType::Other);
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"complete fnconnect://success?post_id=1", "didComplete"}));
  // A clicked link elsewhere leaves for the browser.
  EXPECT_FALSE(dialog->shouldStartLoadWithRequest(web, net::URLRequest("https://elsewhere.org/"),
                                                  ui::WebViewNavigationType::LinkClicked));
  EXPECT_EQ(ui::DeviceLog::shared().entries("openURL"),
            std::vector<std::string>{"https://elsewhere.org/"});
}

TEST_F(NativeDialogsTest, ADelegateMayKeepAClickedLinkFromTheBrowser) {
  class Keeper : public Recorder {
   public:
    // The delegate says it answers the question, so the dialog asks it about each clicked link.
    // Only links whose URL contains "allowed" reach the browser.
    bool implementsShouldOpenURLInExternalBrowser() const override { return true; }
    bool dialogShouldOpenURLInExternalBrowser(FNDialog&, const std::string& url) override {
      asked.push_back(url);
      return url.find("allowed") != std::string::npos;
    }
    std::vector<std::string> asked;
  };
  auto keeper = std::make_shared<Keeper>();
  auto dialog = FNDialog::initWithURL("http://127.0.0.1:1/dialog/feed", {}, false, keeper);
  ui::WebView& web = *dialog->webView();
  // A kept link is loaded neither in the dialog nor in the browser.
  EXPECT_FALSE(dialog->shouldStartLoadWithRequest(web, net::URLRequest("https://kept.example/"),
                                                  ui::WebViewNavigationType::LinkClicked));
  EXPECT_TRUE(ui::DeviceLog::shared().entries("openURL").empty());
  EXPECT_FALSE(dialog->shouldStartLoadWithRequest(web, net::URLRequest("https://allowed.example/"),
                                                  ui::WebViewNavigationType::LinkClicked));
  EXPECT_EQ(ui::DeviceLog::shared().entries("openURL"),
            std::vector<std::string>{"https://allowed.example/"});
  EXPECT_EQ(keeper->asked,
            (std::vector<std::string>{"https://kept.example/", "https://allowed.example/"}));
  // Pages the dialog loads itself, and navigation that is no click, are not asked about.
  EXPECT_TRUE(dialog->shouldStartLoadWithRequest(web, net::URLRequest("https://form.example/"),
                                                 ui::WebViewNavigationType::FormSubmitted));
  EXPECT_EQ(keeper->asked.size(), 2u);
  EXPECT_TRUE(keeper->events.empty());
}

class DialogLookTest : public fntest::FNUITest {};

TEST_F(DialogLookTest, TheCloseButtonShowsTheBundlesImageInBoldTwelvePoint) {
  auto dialog = FNDialog::initWithURL("http://127.0.0.1:1/dialog/feed", {}, false, {});
  // The close button's normal-state image is 29 pixels wide and its title uses the bold system
  // font at 12 points.
  const ui::Button& close = *dialog->closeButton();
  auto image = close.imageForState(ui::kControlStateNormal);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 29);
  EXPECT_EQ(close.titleLabel()->font().fontName(), ui::Font::boldSystemFont(12).fontName());
  EXPECT_EQ(close.titleLabel()->font().pointSize(), 12);
  EXPECT_TRUE(close.showsTouchWhenHighlighted());
}

TEST_F(DialogLookTest, ARadiusRoundsTheFilledCorners) {
  auto dialog = FNDialog::initWithURL("http://127.0.0.1:1/dialog/feed", {}, false, {});
  for (double radius : {0.0, 10.0}) {
    // A fresh 40 by 40 bitmap is drawn for each radius. The middle and the edge midpoint are
    // always filled; the corners are filled only when the radius is 0.
    auto ctx = gfx::Context::createBitmap({40, 40});
    ASSERT_TRUE(ctx);
    dialog->drawRect(*ctx, ui::Rect(0, 0, 40, 40), ui::Color::rgba(0, 0, 1, 1), radius);
    ctx->flush();
    const gfx::Bitmap& pixels = *ctx->bitmap();
    EXPECT_EQ(pixels.pixel(20, 20).alpha(), 1.0) << radius;
    EXPECT_EQ(pixels.pixel(39, 20).alpha(), 1.0) << radius;
    // The corner pixel lies outside the arc of a 10-point radius.
    EXPECT_EQ(pixels.pixel(0, 0).alpha(), radius == 0 ? 1.0 : 0.0) << radius;
    EXPECT_EQ(pixels.pixel(39, 39).alpha(), radius == 0 ? 1.0 : 0.0) << radius;
  }
}

TEST_F(NativeDialogsTest, ParametersAreReadOnlyAtParameterStarts) {
  // The value after the name is percent-decoded, so %20 becomes a space.
  EXPECT_EQ(
      FNDialog::getStringFromUrl("fnconnect://success#access_token=a%20b&x=1", "access_token="),
      "a b");
  // The first match sits inside xaccess_token, and no value at all is expected.
  EXPECT_FALSE(FNDialog::getStringFromUrl("fnconnect://success?xaccess_token=1&access_token=2",
                                          "access_token="));
  EXPECT_FALSE(FNDialog::getStringFromUrl("fnconnect://success", "access_token="));
  EXPECT_TRUE(FNDialog::testBoolUrlParam("x?ok=1", "ok="));
}

TEST_F(NativeDialogsTest, ShownDialogFollowsRotationExceptWhileTyping) {
  ui::Window window(ui::Screen::mainScreen().bounds());
  window.makeKeyAndVisible();
  auto dialog = FNDialog::initWithURL("http://127.0.0.1:1/dialog/feed", {}, false, {});
  // Showing the dialog attaches it to the key window.
  dialog->show();
  ASSERT_TRUE(dialog->isShowing());
  EXPECT_EQ(dialog->window(), &window);
  const ui::Rect portrait = dialog->bounds();
  auto center = base::NotificationCenter::defaultCenter();
  // While the keyboard is shown, an orientation change must leave the bounds unchanged.
  center->post(ui::kKeyboardWillShowNotification);
  EXPECT_TRUE(dialog->isShowingKeyboard());
  auto app = ui::Application::sharedApplication();
  app->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  center->post(ui::kDeviceOrientationDidChangeNotification);
  EXPECT_EQ(dialog->bounds(), portrait);
  center->post(ui::kKeyboardWillHideNotification);
  // Once the keyboard hides, the same change applies, and the landscape width equals the portrait
  // height.
  center->post(ui::kDeviceOrientationDidChangeNotification);
  EXPECT_EQ(dialog->bounds().size.width, portrait.size.height);
  dialog->cancel();
  // Closing after cancel is not immediate, so the run loop is turned until the dialog stops
  // showing, for at most 5 seconds.
  rl::RunLoop::main().runUntil([&] { return !dialog->isShowing(); }, 5);
  EXPECT_FALSE(dialog->window());
}

TEST_F(NativeDialogsTest, DialogIsSmallerOnATablet) {
  // The factor follows the current device: 0.6 on a tablet, otherwise 1.0.
  EXPECT_DOUBLE_EQ(FNDialog::sizeFactor(), ui::isPad() ? 0.6 : 1.0);
  base::DeviceSettings settings = *base::device();
  settings.idiom = base::Idiom::Tablet;
  // Switching the device idiom to tablet must change the factor to 0.6.
  base::setDevice(settings);
  EXPECT_DOUBLE_EQ(FNDialog::sizeFactor(), 0.6);
}

}  // namespace
