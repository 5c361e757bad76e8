/*
 * Drives KVTShareQuestions against a recording screen, a loopback twitter API and a friendnet
 * scope. Each test begins with both first-time keys set, so a first start asks the twitter
 * question and then the friendnet one, each as an alert whose tag names the question. The
 * fixture's answer() acts as the screen would: it dismisses the top alert and forwards that
 * alert's tag and button index to the flow. Index 0 declines and index 1 accepts. start() returns
 * false while the flow still waits on an alert or on a post's outcome, and true when the caller
 * should end it at once.
 */
#include "shell/kit/share_questions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/progress_overlay.h"
#include "sdk/friendnet/session.h"
#include "tests/shell/shell_ui_fixture.h"
#include "tests/shell/social_fixture.h"

namespace shelltest {
namespace {

// A screen that records what the flow asks of it and what the services
// tell it.
class QuestionsScreen : public KVTShareQuestionsScreen,
                        public KVTTwitterServiceDelegate,
                        public KVTFriendnetServiceDelegate,
                        public ui::AlertViewDelegate {
 public:
  // The friendnet alert takes its message from here, while the twitter alert shows the text passed
  // to start().
  std::string friendnetQuestionText() override { return "Post it?"; }
  void shareOnTwitter(KVTTwitterService& twitter) override {
    log.push_back("tweet");
    twitter.shareSong(song("https://music.example/1"));
  }
  // Returns the service's result, and the flow reads it: false keeps the flow open for the post's
  // outcome.
  bool shareOnFriendnet(KVTFriendnetService& friendnet) override {
    log.push_back("post");
    return friendnet.shareSong(song("https://music.example/1"));
  }
  void willAskShareQuestion() override { log.push_back("will ask"); }
  void finishShareQuestions() override { log.push_back("finish"); }
  void failedPostingNoAccount() override { log.push_back("no account"); }
  void failedLoggingIntoFriendnet(const std::string&) override { log.push_back("login failed"); }

  // Each call from the flow or the services appends one entry, and tests compare the whole
  // sequence, so order counts.
  std::vector<std::string> log;
};

class ShareQuestionsTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    // Created after the base SetUp so that it lives inside the fresh sandbox. twitter_ is a
    // member, so its settings are already in place by then.
    friendnet_ = std::make_unique<FriendnetScope>();
    // Alerts show over the key window.
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(std::make_shared<ui::ViewController>());
    window_->makeKeyAndVisible();
    FNSession::setDefaultAppID(std::string("4711"));
    // The shell seeds both questions at launch.
    defaults().setBool(kTwitterFirstAutoPostingKey, true);
    defaults().setBool(kFriendnetFirstAutoPostingKey, true);
    // The screen is the flow's screen and also, while a question is open, the services' delegate.
    questions_ = KVTShareQuestions::create(KVTTwitterService::create(),
                                           KVTFriendnetService::create(), screen_);
  }
  void TearDown() override {
    // Any alert a test leaves open is closed without reaching the flow. The friendnet delegate is
    // then dropped before the window and scope go.
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    questions_->setFriendnetDelegate(false);
    window_.reset();
    friendnet_.reset();
    ShellUiTest::TearDown();
  }
  // Returns the newest visible alert, or nullptr when none shows.
  static std::shared_ptr<ui::AlertView> alert() {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Answers the alert on top as a tap would reach the screen.
  void answer(int index) {
    auto a = alert();
    ASSERT_TRUE(a);
    // The tag is read before dismissal. The flow must then claim it, so answering an alert the
    // flow did not raise fails the test.
    const int tag = a->tag();
    a->dismissWithClickedButtonIndex(index, false);
    EXPECT_TRUE(questions_->answer(tag, index));
  }

  TwitterScope twitter_;
  std::unique_ptr<FriendnetScope> friendnet_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<QuestionsScreen> screen_ = std::make_shared<QuestionsScreen>();
  std::shared_ptr<KVTShareQuestions> questions_;
};

TEST_F(ShareQuestionsTest, TheFirstTimeAsksBothAndTheAnswersAreKept) {
  EXPECT_FALSE(questions_->start("Tweet it?"));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->tag(), kShareQuestionTwitterTag);
  EXPECT_EQ(alert()->message(), "Tweet it?");
  EXPECT_EQ(questions_->twitterService()->delegate(), screen_);
  EXPECT_TRUE(questions_->friendnetService()->delegate());

  answer(0);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->tag(), kShareQuestionFriendnetTag);
  EXPECT_EQ(alert()->message(), "Post it?");
  // The twitter delegate is released as soon as its question is answered; the friendnet one stays
  // until the flow finishes.
  EXPECT_FALSE(questions_->twitterService()->delegate());
  answer(0);
  EXPECT_FALSE(alert());
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"will ask", "will ask", "finish"}));
  EXPECT_FALSE(questions_->friendnetService()->delegate());
  // After two refusals every key is false. The first-time keys record that both questions were
  // answered, and the auto-posting keys leave both services off.
  EXPECT_FALSE(defaults().boolForKey(kTwitterFirstAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kTwitterAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kFriendnetFirstAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kFriendnetAutoPostingKey));

  // Answered and both off: nothing is asked or posted, the caller ends it.
  screen_->log.clear();
  EXPECT_TRUE(questions_->start("Tweet it?"));
  EXPECT_FALSE(alert());
  EXPECT_TRUE(screen_->log.empty());
  // Tag 99 belongs to no question, so the flow declines it.
  EXPECT_FALSE(questions_->answer(99, 1)) << "another alert";
}

TEST_F(ShareQuestionsTest, YesToTwitterWithoutAnAccountIsKeptAndReportedToTheScreen) {
  questions_->start("Tweet it?");
  answer(1);
  // The accepted tweet shows the progress overlay. With no account, the screen hears
  // failedPostingNoAccount instead of the friendnet question.
  EXPECT_TRUE(ProgressOverlay::sharedView()->isVisible());
  // Chosen with force: kept although no account is selected.
  EXPECT_TRUE(defaults().boolForKey(kTwitterAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kTwitterFirstAutoPostingKey));
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"will ask", "tweet", "no account"}));
  EXPECT_FALSE(alert()) << "the screen opens the settings; nothing more is asked";

  // The next flow tweets at once; the screen is not told of its outcome.
  screen_->log.clear();
  // With the screen no longer the twitter delegate, the automatic tweet still runs first, and then
  // the still-unanswered friendnet question is asked.
  questions_->setTwitterDelegate(false);
  EXPECT_FALSE(questions_->start("Tweet it?"));
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"tweet", "will ask"}));
  EXPECT_EQ(alert()->tag(), kShareQuestionFriendnetTag);
}

TEST_F(ShareQuestionsTest, YesToFriendnetWaitsForTheLoginAndAFailedOneEndsTheFlow) {
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  EXPECT_FALSE(questions_->start("Tweet it?"));
  answer(1);
  // Logged out: the post waits for a login and the screen stays its delegate.
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"will ask", "post"}));
  // A logged-out service opens a login page instead of posting.
  EXPECT_FALSE(FriendnetScope::openedLoginPages().empty());
  ASSERT_TRUE(questions_->friendnetService()->delegate());
  EXPECT_FALSE(defaults().boolForKey(kFriendnetFirstAutoPostingKey));

  // The service's answer reaches the screen, which hands it on.
  questions_->friendnetService()->delegate()->failedLoggingIntoFriendnet("no");
  EXPECT_EQ(screen_->log.back(), "login failed");
  // The flow is told separately, and only then does it finish, release the delegate and leave
  // auto-posting off.
  questions_->friendnetLoginFailed();
  EXPECT_EQ(screen_->log.back(), "finish");
  EXPECT_FALSE(questions_->friendnetService()->delegate());
  EXPECT_FALSE(defaults().boolForKey(kFriendnetAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kFriendnetFirstAutoPostingKey));
}

TEST_F(ShareQuestionsTest, APostThatDidNotGoOutKeepsTheFlowOpen) {
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool(kFriendnetFirstAutoPostingKey, false);
  defaults().setBool(kFriendnetAutoPostingKey, true);
  int posts = 0;
  // The initializer replaces the screen's share callbacks: the first is left empty, and the
  // friendnet one counts posts and reports that nothing went out.
  EXPECT_FALSE(questions_->start("Tweet it?", {{}, [&](KVTFriendnetService&) {
                                                 ++posts;
                                                 return false;
                                               }}));
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(questions_->friendnetService()->delegate()) << "its outcome comes back";
  EXPECT_TRUE(screen_->log.empty()) << "the flow's own posts, not the screen's";

  // A post that went out ends the flow at once, so start returns true and the delegate is
  // released.
  EXPECT_TRUE(questions_->start("Tweet it?", {{}, [&](KVTFriendnetService&) { return true; }}));
  EXPECT_FALSE(questions_->friendnetService()->delegate());
}

}  // namespace
}  // namespace shelltest
