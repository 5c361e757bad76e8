/*
 * Tests the sheets a view controller presents for text messages, tweets and posts, and telephone
 * URLs opened through the application. The fixture gives each test a key window with a root view
 * controller. present() shows a sheet from the root and runs the main loop briefly, and tap()
 * finds a button by title in the sheet's view and taps it as the device's user would. Each sheet
 * reports its outcome to a delegate or completion handler that dismisses it, or dismisses itself
 * when it has none, and the device log records what was composed and sent.
 */
#include <memory>

#include "platform/services/compose_view_controller.h"
#include "platform/services/device_effects.h"
#include "platform/services/message_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;

class SheetsTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    window_ = std::make_shared<ui::Window>();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The window is released before the base teardown removes the sandbox.
    window_.reset();
    ServicesTest::TearDown();
  }
  void present(const ui::ViewControllerPtr& sheet) {
    ASSERT_TRUE(root_->presentViewController(sheet, true));
    // The predicate is never true, so the loop runs until the bound given as 1 runs out, letting
    // the animated presentation finish.
    rl::RunLoop::main().runUntil([] { return false; }, 1);
  }
  // The device's user taps a button of the presented sheet.
  static bool tap(ui::ViewController& sheet, const std::string& title) {
    // Returns false both when no button carries that title and when the tap is not accepted.
    auto button = ui::buttonWithTitle(*sheet.view(), title);
    return button && ui::DeviceInput().tap(*button);
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

class ComposeRecorder : public MessageComposeViewControllerDelegate {
 public:
  void messageComposeViewControllerDidFinish(MessageComposeViewController& controller,
                                             MessageComposeResult result) override {
    results.push_back(result);
    // The recorder dismisses the composer itself; the tests expect no presented controller
    // afterwards.
    controller.dismissViewControllerAnimated(true);
  }
  std::vector<MessageComposeResult> results;
};

TEST_F(SheetsTest, MessageComposerLogsTheMessageAndEachResult) {
  EXPECT_TRUE(MessageComposeViewController::canSendText());
  struct Case {
    const char* button;  // null: sending fails on the device's side
    MessageComposeResult result;
    const char* line;
  } cases[] = {
      {"Send", MessageComposeResult::Sent, "sent to=+4911880 body=vote07"},
      {"Cancel", MessageComposeResult::Cancelled, "cancelled"},
      {nullptr, MessageComposeResult::Failed, "failed"},
  };
  // Each case builds a new recorder and composer and clears the log, so the results and log lines
  // belong to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ui::DeviceLog::shared().clear();
    auto recorder = std::make_shared<ComposeRecorder>();
    auto composer = std::make_shared<MessageComposeViewController>();
    composer->setRecipients({"+4911880"});
    composer->setBody("vote07");
    composer->setMessageComposeDelegate(recorder);
    present(composer);
    EXPECT_EQ(MessageComposeViewController::visibleComposer(), composer);
    if (c.button)
      ASSERT_TRUE(tap(*composer, c.button));
    else
      composer->fail();
    idle();
    EXPECT_EQ(recorder->results, std::vector<MessageComposeResult>{c.result});
    EXPECT_EQ(log(kLogMessage),
              (std::vector<std::string>{"composed to=+4911880 body=vote07", c.line}));
    EXPECT_FALSE(root_->presentedViewController()) << "the delegate dismissed it";
    EXPECT_FALSE(MessageComposeViewController::visibleComposer());
  }
}

TEST_F(SheetsTest, TheTabletSendsNoTextMessagesUnlessConfigured) {
  // On a tablet canSendText is false by default; setting canSendText to 1 in the settings turns it
  // on.
  kit::Sandbox::setPad(true);
  EXPECT_FALSE(MessageComposeViewController::canSendText());
  setServices([](ServiceSettings& s) { s.canSendText = 1; });
  EXPECT_TRUE(MessageComposeViewController::canSendText());
}

TEST_F(SheetsTest, ATelephoneURLPlacesACall) {
  auto app = ui::Application::sharedApplication();
  EXPECT_TRUE(app->canOpenURL("tel:0123456789"));
  EXPECT_TRUE(app->openURL("tel:0900123405"));
  EXPECT_EQ(log("call"), std::vector<std::string>{"0900123405"});
  EXPECT_EQ(log("openURL"), std::vector<std::string>{"tel:0900123405"});
  EXPECT_TRUE(app->openURL("http://example.org/"));
  // The web URL opens, but only the telephone URL added a call entry.
  EXPECT_EQ(log("call").size(), 1u) << "only telephone URLs call";
}

TEST_F(SheetsTest, TweetSheetNeedsAnAccountAndLogsWhatIsSent) {
  // With no account, neither the check nor the factory offers a tweet sheet; adding one account
  // enables both.
  EXPECT_FALSE(TweetComposeViewController::canSendTweet());
  EXPECT_FALSE(ComposeViewController::composeViewControllerForServiceType(kServiceTypeTwitter));
  ASSERT_TRUE(DeviceAccounts::add(kAccountTypeIdentifierTwitter, "kvt_fan", "", "t", "s"));
  EXPECT_TRUE(TweetComposeViewController::canSendTweet());

  for (bool send : {true, false}) {
    SCOPED_TRACE(send ? "send" : "cancel");
    ui::DeviceLog::shared().clear();
    auto sheet = std::make_shared<TweetComposeViewController>();
    EXPECT_TRUE(sheet->setInitialText("Go Sweden!"));
    EXPECT_TRUE(sheet->addURL("http://example.org/news/1"));
    EXPECT_TRUE(sheet->addImage(gfx::Image::withBitmap(gfx::Bitmap::create(4, 4))));
    EXPECT_FALSE(sheet->addURL("")) << "no empty link";
    std::vector<ComposeResult> results;
    // The handler both records and dismisses; without the dismissal, presentedViewController would
    // stay set.
    sheet->setCompletionHandler([&](ComposeResult r) {
      results.push_back(r);
      root_->dismissViewControllerAnimated(true);
    });
    present(sheet);
    EXPECT_EQ(ComposeViewController::visibleSheet(), sheet);
    EXPECT_FALSE(sheet->setInitialText("later")) << "refused once shown";
    EXPECT_FALSE(sheet->addURL("http://example.org/2"));

    ASSERT_TRUE(tap(*sheet, send ? "Send" : "Cancel"));
    idle();
    EXPECT_EQ(results,
              std::vector<ComposeResult>{send ? ComposeResult::Done : ComposeResult::Cancelled});
    // The sent line lists the text, each URL and the image count; only what was set before
    // presenting appears, since the later changes were refused.
    EXPECT_EQ(log(kLogTweet),
              std::vector<std::string>{send ? "sent text=Go Sweden! urls=http://example.org/news/1 "
                                              "images=1"
                                            : "cancelled"});
    EXPECT_FALSE(root_->presentedViewController());
  }
}

TEST_F(SheetsTest, ASheetWithoutHandlerDismissesItself) {
  ASSERT_TRUE(DeviceAccounts::add(kAccountTypeIdentifierTwitter, "kvt_fan", "", "t", "s"));
  auto sheet = ComposeViewController::composeViewControllerForServiceType(kServiceTypeTwitter);
  ASSERT_TRUE(sheet);
  present(sheet);
  // send() is called directly without a tap; with no handler the sheet dismisses itself and logs
  // empty text, no URLs and no images.
  sheet->send();
  idle();
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(log(kLogTweet), std::vector<std::string>{"sent text= urls= images=0"});
}

TEST_F(SheetsTest, TheSocialNetworksShareSheetIsNotOffered) {
  // The friendnet sheet is off by default; setting friendnetShareSheetAvailable makes the factory
  // return one, whose button is titled Post and whose line goes to kLogPost.
  EXPECT_FALSE(ComposeViewController::isAvailableForServiceType(kServiceTypeFriendnet));
  EXPECT_FALSE(ComposeViewController::composeViewControllerForServiceType(kServiceTypeFriendnet));
  setServices([](ServiceSettings& s) { s.friendnetShareSheetAvailable = true; });
  auto sheet = ComposeViewController::composeViewControllerForServiceType(kServiceTypeFriendnet);
  ASSERT_TRUE(sheet);
  sheet->setInitialText("Hello");
  present(sheet);
  ASSERT_TRUE(tap(*sheet, "Post"));
  idle();
  EXPECT_EQ(log(kLogPost), std::vector<std::string>{"sent text=Hello urls= images=0"});
}

}  // namespace
