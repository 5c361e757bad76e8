#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/gfx/string_drawing.h"
#include "platform/services/settings.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/ui/layer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/analytics/ana.h"
#include "shell/localization/string_localization.h"
#include "tests/liveshow/analytics_recorder.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

using services::MessageComposeResult;
using services::MessageComposeViewController;

// Keeps the events sent as action, label and value (all of the button
// press category).
class EventRecorder : public AnalyticsRecorder {
 public:
  // One tracked event; value is read as an integer, and the defaulted equality lets tests compare
  // whole event lists at once.
  struct Event {
    std::string action, label;
    std::int64_t value;
    bool operator==(const Event&) const = default;
  };
  // Kept in send order; tests that loop clear it before each case, because the fixture lives for
  // the whole test.
  std::vector<Event> events;

  // Any category other than buttonPress fails the test, but the event is still recorded; absent
  // action or label text is stored as "".
  bool sendEventWithCategory(const OptionalText& category, const OptionalText& action,
                             const OptionalText& label, const base::Value& value) override {
    EXPECT_EQ(category.value_or(""), "buttonPress");
    events.push_back({action.value_or(""), label.value_or(""), value.integerValue()});
    return true;
  }
};

// The live show screen as the pop-up sees it: presents the composer and
// records each afterVote with whether the pop-up was still shown then.
class ScreenStandIn : public KVTLiveShowTarget {
 public:
  // One afterVote report; popUpShown tells whether the pop-up still had a superview at that
  // moment, so tests can check that it reports before removing itself.
  struct After {
    bool voted;
    std::string ddi;
    bool popUpShown;
    bool operator==(const After&) const = default;
  };
  // The pop-up's other calls on the screen have no effect here, and no navigation controller is
  // offered.
  void disableAutoScroll() override {}
  void doLoadResults() override {}
  void vote(KVTIconButton&) override {}
  std::shared_ptr<ui::NavigationController> targetNavigationController() override {
    return nullptr;
  }
  // If the pop-up view has already been freed, lock yields null and the report says it was not
  // shown.
  void afterVote(bool voted, const std::string& ddi) override {
    auto shown = popUp.lock();
    afters.push_back({voted, ddi, shown && shown->superview()});
  }
  // The pop-up presents its composer from this controller, the window's root, which is why tests
  // check root_->presentedViewController().
  std::shared_ptr<ui::ViewController> targetViewController() override { return controller; }

  std::shared_ptr<ui::ViewController> controller;
  std::weak_ptr<ui::View> popUp;
  std::vector<After> afters;
};

// Raw values for a voting configuration. An empty string leaves that key unset (see config), and
// the defaults describe an sms_text vote to +4911880 whose instruction has one %@.
struct Fields {
  const char* voteVia = "sms";
  const char* voteType = "sms_text";
  const char* destination = "+4911880";
  const char* keyword = "";
  const char* smsText = "Send %@ to vote for your song.";
  const char* smsLegal = "";
  const char* tarrif = "";
};

class VotePopUpTest : public LiveShowViewTest {
 protected:
  void SetUp() override {
    LiveShowViewTest::SetUp();
    // A copy that TearDown writes back, undoing canSendText changes.
    savedServices_ = *services::serviceSettings();
    tracker_ = std::make_shared<EventRecorder>();
    // Made the default tracker so the pop-up's button-press events reach the recorder.
    ANA::sharedInstance()->setDefaultTracker(tracker_);
    ui::DeviceLog::shared().clear();
    screen_ = std::make_shared<ScreenStandIn>();
    root_ = std::make_shared<ui::ViewController>();
    screen_->controller = root_;
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    // Lets the window finish appearing before any pop-up is shown.
    drain();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT can leave the composer presented; dismissing it keeps
    // the next test's window clean.
    if (root_->presentedViewController()) root_->dismissViewControllerAnimated(false);
    ANA::sharedInstance()->setDefaultTracker(nullptr);
    services::setServiceSettings(savedServices_);
    ui::DeviceLog::shared().clear();
    LiveShowViewTest::TearDown();
  }

  // Creates the configuration in the default context with country XB. A key is set only when its
  // Fields string is non-empty, so "" tests a missing attribute rather than an empty one; currency
  // EUR is added only alongside a tariff.
  std::shared_ptr<KVTVotingConfiguration> config(const Fields& f) {
    auto c = std::dynamic_pointer_cast<KVTVotingConfiguration>(
        ST_createInContext(KVTVotingConfiguration::kEntityName, ST_defaultContext()));
    c->setValue("countryCode", base::Value("XB"));
    auto set = [&](const char* key, const char* value) {
      if (*value) c->setValue(key, base::Value(value));
    };
    set("voteVia", f.voteVia);
    set("voteType", f.voteType);
    set("destination", f.destination);
    set("keyword", f.keyword);
    set("smsText", f.smsText);
    set("smsLegal", f.smsLegal);
    set("tarrif", f.tarrif);
    if (*f.tarrif) c->setValue("currency", base::Value("EUR"));
    return c;
  }
  // The application frame at the origin, 44 points shorter; for example a 320 by 460 frame gives
  // 320 by 416.
  static ui::Rect popUpFrame() {
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    return {0, 0, app.size.width, app.size.height - 44};
  }
  // Builds the pop-up for code ddi, adds it to the root view, records it weakly on the screen and
  // settles so its appearance runs.
  std::shared_ptr<KVTVotingPopUpView> show(const Fields& f, const std::string& ddi = "07") {
    auto view = KVTVotingPopUpView::initWithFrame(popUpFrame(), ddi, config(f), screen_);
    root_->view()->addSubview(view);
    screen_->popUp = view;
    settle();
    return view;
  }
  // Advances the fixture's clock by one unit, then drains pending work so presentations and
  // animations finish.
  void settle() {
    clock_.advance(1);
    drain();
  }
  // The device's user taps a button by its title on the composer.
  void answerComposer(const std::string& title) {
    // ASSERT in this void helper returns only from the helper, so callers continue and fail on
    // their own checks.
    auto composer = MessageComposeViewController::visibleComposer();
    ASSERT_TRUE(composer);
    auto button = ui::buttonWithTitle(*composer->view(), title);
    ASSERT_TRUE(button);
    ASSERT_TRUE(ui::DeviceInput().tap(*button));
    settle();
  }
  // Fires the button's action directly, without hit-testing, so overlapping views cannot block it.
  static void tap(KVTIconButton& button) {
    button.sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  }
  static std::vector<std::string> logged(const char* category) {
    return ui::DeviceLog::shared().entries(category);
  }

  services::ServiceSettings savedServices_;
  std::shared_ptr<EventRecorder> tracker_;
  std::shared_ptr<ScreenStandIn> screen_;
  std::shared_ptr<ui::ViewController> root_;
};

using Event = EventRecorder::Event;
using After = ScreenStandIn::After;

// Each configuration kind: what the action prepares, and what the device
// records of it once the composer shows and the user sends.
TEST_F(VotePopUpTest, EachTextMessageKindPreparesItsRecipientAndBody) {
  // Expected recipient and body per kind. sms_suffix appends the code to the destination
  // ("+4911880" + "07" gives "+491188007") with body "vote"; sms_keyword sends the keyword plus
  // code ("EV" + "12" gives "EV12").
  struct Case {
    const char* type;
    const char* keyword;
    const char* ddi;
    const char* recipient;
    const char* body;
  } cases[] = {
      {"sms_suffix", "", "07", "+491188007", "vote"},
      {"sms_text", "", "07", "+4911880", "07"},
      {"sms_keyword", "EV", "12", "+4911880", "EV12"},
      {"mms", "", "07", "+4911880", ""},
      {"", "EV", "07", "+4911880", ""},  // no type: the keyword is not used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type);
    ui::DeviceLog::shared().clear();
    tracker_->events.clear();
    screen_->afters.clear();
    Fields f;
    f.voteType = c.type;
    f.keyword = c.keyword;
    auto view = show(f, c.ddi);
    EXPECT_EQ(view->titleLabel()->text(), lookup("voting_table_send_SMS_header_text"));
    EXPECT_EQ(view->actionButton()->iconTitleLabel()->text(),
              lookup("voting_table_send_SMS_title"));
    // The code replaces the %@ of the default smsText in every kind.
    EXPECT_EQ(view->instructionLabel()->text(),
              std::string("Send ") + c.ddi + " to vote for your song.");
    ASSERT_TRUE(view->actionButton()->isEnabled());

    tap(*view->actionButton());
    settle();
    auto composer = MessageComposeViewController::visibleComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{c.recipient});
    EXPECT_EQ(root_->presentedViewController(), composer);
    EXPECT_TRUE(view->superview()) << "stays under the composer";
    EXPECT_EQ(logged("message"), std::vector<std::string>{std::string("composed to=") +
                                                          c.recipient + " body=" + c.body});
    // The preparation event's label is the message body, so the mms and untyped cases track an
    // empty label.
    EXPECT_EQ(tracker_->events, (std::vector<Event>{{"liveShowVotePrepSMS", c.body, 1}}));

    answerComposer("Send");
    // Sending reports a vote while the pop-up is still shown; only afterwards is it removed and
    // the composer dismissed.
    EXPECT_EQ(screen_->afters, (std::vector<After>{{true, c.ddi, true}}));
    EXPECT_FALSE(view->superview());
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_EQ(tracker_->events.back(), (Event{"liveShowVoteFinish", c.ddi, 1}));
    EXPECT_EQ(logged("message").back(), std::string("sent to=") + c.recipient + " body=" + c.body);
  }
}

// A call opens tel: with the destination and code joined, for example "0900123" + "05" gives
// tel:0900123005; a leading + is kept.
TEST_F(VotePopUpTest, ACallOpensTheTelephoneAddressOfDestinationAndCode) {
  for (const char* destination : {"0900123", "+49900123"}) {
    SCOPED_TRACE(destination);
    ui::DeviceLog::shared().clear();
    tracker_->events.clear();
    screen_->afters.clear();
    Fields f;
    f.voteVia = "call";
    f.destination = destination;
    auto view = show(f, "05");
    EXPECT_EQ(view->titleLabel()->text(), lookup("voting_table_call_header_text"));
    EXPECT_EQ(view->actionButton()->iconTitleLabel()->text(), lookup("voting_table_call_title"));
    ASSERT_TRUE(view->actionButton()->isEnabled());
    tap(*view->actionButton());
    const std::string number = std::string(destination) + "05";
    EXPECT_EQ(logged("openURL"), std::vector<std::string>{"tel:" + number});
    EXPECT_EQ(logged("call"), std::vector<std::string>{number});
    EXPECT_TRUE(logged("message").empty());
    // A call reports the vote at once, with no composer and no message logged.
    EXPECT_EQ(screen_->afters, (std::vector<After>{{true, "05", true}}));
    EXPECT_FALSE(view->superview());
    EXPECT_EQ(tracker_->events, (std::vector<Event>{{"liveShowVotePrepCall", "05", 1}}));
  }
}

// The pop-up's own Cancel button first, then each way the composer can end.
TEST_F(VotePopUpTest, CancelAndEachComposerResultReportTheVote) {
  // Cancel: the event, then NO while the pop-up is still shown, then gone.
  auto view = show({}, "07");
  tap(*view->cancelButton());
  EXPECT_EQ(tracker_->events, (std::vector<Event>{{"liveShowVoteCancel", "07", 1}}));
  EXPECT_EQ(screen_->afters, (std::vector<After>{{false, "07", true}}));
  EXPECT_FALSE(view->superview());
  EXPECT_TRUE(logged("message").empty());

  struct Case {
    const char* name;
    MessageComposeResult result;
    bool voted;
    const char* action;
    const char* line;
  } cases[] = {
      {"cancelled", MessageComposeResult::Cancelled, false, "liveShowVoteCancel", "cancelled"},
      {"sent", MessageComposeResult::Sent, true, "liveShowVoteFinish", "sent to=+4911880 body=12"},
      {"failed", MessageComposeResult::Failed, false, "liveShowVoteCancel", "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracker_->events.clear();
    screen_->afters.clear();
    ui::DeviceLog::shared().clear();
    auto shown = show({}, "12");
    tap(*shown->actionButton());
    settle();
    auto composer = MessageComposeViewController::visibleComposer();
    ASSERT_TRUE(composer);
    // Exactly one of the three composer outcomes is triggered per case.
    if (c.result == MessageComposeResult::Sent) composer->send();
    if (c.result == MessageComposeResult::Cancelled) composer->cancel();
    if (c.result == MessageComposeResult::Failed) composer->fail();
    settle();
    EXPECT_EQ(tracker_->events,
              (std::vector<Event>{{"liveShowVotePrepSMS", "12", 1}, {c.action, "12", 1}}));
    EXPECT_EQ(screen_->afters, (std::vector<After>{{c.voted, "12", true}}));
    EXPECT_FALSE(shown->superview());
    EXPECT_FALSE(root_->presentedViewController());
    // The device log holds the composed line, then one line for how the composer ended.
    EXPECT_EQ(logged("message"),
              (std::vector<std::string>{"composed to=+4911880 body=12", c.line}));
  }
}

TEST_F(VotePopUpTest, LayoutWithAndWithoutLegalText) {
  const ui::Rect f = popUpFrame();
  const double cx = f.size.width / 2, cy = f.size.height / 2;
  const std::string legal =
      "Calls and messages cost 0.50 EUR from fixed lines; mobile prices may differ. Votes after "
      "the end of the voting window are not counted but are charged.";
  // The legal text is measured in italic size 9 within a 250-point width, like the label, and
  // rounded up to whole points.
  const double legalHeight =
      std::ceil(gfx::sizeWithFont(legal, ui::Font::named("HelveticaNeue-Italic", 9).value(),
                                  gfx::Size(250, std::numeric_limits<double>::max()),
                                  gfx::LineBreakMode::WordWrap)
                    .height);
  // Text of two or more lines proves the box grows with the legal label.
  ASSERT_GT(legalHeight, 10.0) << "two lines or more";

  for (double l : {0.0, legalHeight}) {
    SCOPED_TRACE(l);
    Fields fields;
    if (l > 0) fields.smsLegal = legal.c_str();
    auto view = show(fields);
    // Box height is 150 plus the legal height; with none, b is 150, the frame box starts at cy -
    // 75 and the inner box is inset 2.5 on each side, 295 wide and 145 tall.
    const double b = l + 150;
    EXPECT_EQ(view->background()->frame(), ui::Rect(0, 0, f.size.width, f.size.height));
    EXPECT_FALSE(view->background()->isUserInteractionEnabled());
    EXPECT_EQ(view->frameBox()->frame(), ui::Rect(cx - 150, cy - b / 2, 300, b));
    EXPECT_EQ(view->frameBox()->backgroundColor(), KVTVotingPopUpFrameColor());
    EXPECT_EQ(view->innerBox()->frame(), ui::Rect(cx - 147.5, cy - (b - 5) / 2, 295, b - 5));
    const double y0 = view->innerBox()->frame().origin.y;
    EXPECT_EQ(view->titleLabel()->frame(), ui::Rect(cx - 100, y0 + 10, 200, 20).integral());
    EXPECT_EQ(view->instructionLabel()->frame(), ui::Rect(cx - 125, y0 + 40, 250, 30).integral());
    EXPECT_EQ(view->legalLabel()->frame(), ui::Rect(cx - 125, y0 + 80, 250, l).integral());
    EXPECT_EQ(view->legalLabel()->text(), l > 0 ? legal : std::string());
    // Both buttons sit 100 points below the inner box's top plus the legal height, 88 wide and 20
    // apart around the centre: from cx - 98 to cx - 10 and from cx + 10 to cx + 98.
    EXPECT_EQ(view->cancelButton()->frame(), ui::Rect(cx - 98, y0 + l + 100, 88, 30).integral());
    EXPECT_EQ(view->actionButton()->frame(), ui::Rect(cx + 10, y0 + l + 100, 88, 30).integral());
    EXPECT_EQ(view->cancelButton()->iconTitleLabel()->text(), lookup("voting_table_cancel_title"));
    // Removed so the next iteration's pop-up is the only one on screen.
    view->removeFromSuperview();
  }

  // A tariff is stored with the configuration but changes nothing shown.
  Fields priced;
  priced.tarrif = "0.50";
  auto plain = show({});
  auto withTariff = show(priced);
  EXPECT_EQ(withTariff->actionButton()->frame(), plain->actionButton()->frame());
  EXPECT_EQ(withTariff->instructionLabel()->text(), plain->instructionLabel()->text());
  EXPECT_TRUE(withTariff->actionButton()->isEnabled());
}

TEST_F(VotePopUpTest, TheActionIsDisabledWithoutAChannel) {
  auto app = ui::Application::sharedApplication();
  Fields call;
  call.voteVia = "call";
  Fields ussd;
  ussd.voteVia = "ussd";
  ussd.destination = "";

  // A "ussd" configuration shows its instruction but offers no action.
  auto view = show(ussd);
  EXPECT_FALSE(view->actionButton()->isEnabled());
  // A disabled action is drawn at half opacity.
  EXPECT_DOUBLE_EQ(view->actionButton()->alpha(), 0.5) << "looks disabled";
  EXPECT_EQ(view->instructionLabel()->text(), "Send 07 to vote for your song.");

  // No text messaging: neither channel works, in that order.
  auto s = *services::serviceSettings();
  // With text sending switched off, the SMS and call configurations are both disabled; the setting
  // is put back to -1 before the telephone check.
  s.canSendText = 0;
  services::setServiceSettings(s);
  EXPECT_FALSE(show({})->actionButton()->isEnabled());
  EXPECT_FALSE(show(call)->actionButton()->isEnabled());
  s.canSendText = -1;
  services::setServiceSettings(s);

  // No telephone.
  app->unregisterURLScheme("tel");
  auto noPhone = show(call);
  EXPECT_FALSE(noPhone->actionButton()->isEnabled());
  EXPECT_FALSE(show({})->actionButton()->isEnabled());

  // A disabled action does nothing even when called directly; Cancel works.
  noPhone->doVoteAction();
  view->doVoteAction();
  settle();
  EXPECT_TRUE(logged("openURL").empty());
  EXPECT_TRUE(logged("message").empty());
  EXPECT_TRUE(screen_->afters.empty());
  tap(*noPhone->cancelButton());
  EXPECT_EQ(screen_->afters, (std::vector<After>{{false, "07", true}}));
  // TearDown restores service settings but not URL schemes, so tel is registered again here.
  app->registerURLScheme("tel");
}

// Back-end formats take the code and nothing else; one that wants more,
// and configurations a vote cannot go out under, show the failure text
// with the action disabled, never an empty message or a call to nowhere.
TEST_F(VotePopUpTest, HostileFormatsAndIncompleteConfigurationsAreRefused) {
  // lookup falls back to the key itself, so this ensures a translation exists; otherwise the later
  // comparisons could pass on the bare key.
  const std::string unavailable = lookup("voting_table_pop_up_unavailable_text");
  ASSERT_NE(unavailable, "voting_table_pop_up_unavailable_text");

  // Accepted formats take the code once or repeatedly, as %@, %s or positional %1$@, and %% stays
  // a literal percent sign.
  struct Accepted {
    const char* format;
    const char* text;
  } accepted[] = {
      {"Send %@ now", "Send 07 now"},
      {"%s", "07"},
      {"%1$@ or %1$@, 100%%", "07 or 07, 100%"},
  };
  for (const auto& a : accepted) {
    SCOPED_TRACE(a.format);
    EXPECT_EQ(KVTVotingInstructionText(a.format, "07"), std::optional<std::string>(a.text));
  }

  // Each refused case must leave no channel, a disabled action and the unavailable text, and a
  // direct action call must present no composer and log nothing.
  auto refused = [&](const Fields& f, const std::string& ddi, const std::string& what) {
    SCOPED_TRACE(what);
    ui::DeviceLog::shared().clear();
    auto view = show(f, ddi);
    EXPECT_FALSE(view->channel());
    EXPECT_FALSE(view->actionButton()->isEnabled());
    EXPECT_EQ(view->instructionLabel()->text(), unavailable);
    view->doVoteAction();
    settle();
    EXPECT_FALSE(MessageComposeViewController::visibleComposer());
    EXPECT_TRUE(logged("message").empty());
    EXPECT_TRUE(logged("openURL").empty());
    view->removeFromSuperview();
  };
  // Refused formats: more than one argument, a second positional argument, a non-string
  // conversion, a width taken from an argument, %n and an empty format.
  for (const char* format : {"%@%@%n", "%1$@%2$@", "%d votes", "%*s", "%n", ""}) {
    Fields f;
    f.smsText = format;
    refused(f, "07", std::string("format ") + format);
  }
  Fields letters;
  letters.voteVia = "call";
  letters.destination = "0900VOTE";
  refused(letters, "07", "destination with letters");
  Fields smsLetters;
  smsLetters.voteType = "sms_suffix";
  smsLetters.destination = "+49 118";
  refused(smsLetters, "07", "destination with a space");
  Fields noDestination;
  noDestination.destination = "";
  refused(noDestination, "07", "no destination");
  Fields noKeyword;
  noKeyword.voteType = "sms_keyword";
  refused(noKeyword, "07", "keyword type without keyword");
  Fields noChannel;
  noChannel.voteVia = "";
  refused(noChannel, "07", "no channel");
  // A code with a semicolon and a letter is refused, and so is an empty code.
  refused({}, "7;x", "code with other characters");
  refused({}, "", "empty code");

  // With no configuration at all the pop-up still builds, shows the unavailable text and reports
  // nothing.
  auto none = KVTVotingPopUpView::initWithFrame(popUpFrame(), "07", nullptr, screen_);
  EXPECT_FALSE(none->actionButton()->isEnabled());
  EXPECT_EQ(none->instructionLabel()->text(), unavailable);
  EXPECT_TRUE(screen_->afters.empty());
}

TEST_F(VotePopUpTest, AppearsWithABounceAndHoldsTheScreenWeakly) {
  auto view = show({});
  // A layout pass is run before looking up the animation the pop-up added under "bounce".
  view->layoutSubviews();
  auto bounce =
      std::dynamic_pointer_cast<ui::KeyframeAnimation>(view->layer()->animationForKey("bounce"));
  ASSERT_TRUE(bounce);
  EXPECT_EQ(bounce->keyPath(), "transform.scale");
  // It scales through 0.5, 1.1, 0.8 and 1.0 over 0.3 seconds and stays on the layer. The layer's
  // own transform is left as identity, so all scaling comes from the animation.
  EXPECT_EQ(bounce->values, (std::vector<ui::AnimValue>{0.5, 1.1, 0.8, 1.0}));
  EXPECT_DOUBLE_EQ(bounce->duration, 0.3);
  EXPECT_FALSE(bounce->removedOnCompletion);
  EXPECT_TRUE(view->layer()->transform().isIdentity());
  EXPECT_DOUBLE_EQ(view->alpha(), 1);
  EXPECT_DOUBLE_EQ(view->background()->alpha(), 1);

  // Half-way through the first step the pop-up is drawn at 0.8 of its size.
  const double start = bounce->beginTime;
  // Four values over 0.3 seconds make three steps of 0.1; at 0.05 the scale is halfway from 0.5 to
  // 1.1, that is 0.8.
  auto mid = bounce->valueAt(start + 0.05, ui::AnimValue{});
  ASSERT_TRUE(std::holds_alternative<double>(mid));
  EXPECT_NEAR(std::get<double>(mid), 0.8, 1e-9);

  // The screen going away leaves nothing to call back.
  std::weak_ptr<ScreenStandIn> weakScreen = screen_;
  // The pop-up holds the screen only weakly, so dropping the test's reference frees it, and cancel
  // must still remove the view with no one to report to.
  screen_.reset();
  EXPECT_FALSE(weakScreen.lock());
  view->cancel();
  EXPECT_FALSE(view->superview());
}

TEST_F(VotePopUpTest, Snapshot) {
  // A dark background so the pop-up's edges show in the image.
  root_->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
  Fields f;
  f.smsLegal = "Each message costs 0.50 EUR plus the cost of a standard message.";
  show(f, "07");
  window_->layoutIfNeeded();
  // Two clock units let the 0.3-second bounce finish before comparing with the reference image.
  clock_.advance(2);
  drain();
  expectMatchesReference(*window_, "vote_pop_up_phone.png");
}

}  // namespace
}  // namespace liveshowtest
