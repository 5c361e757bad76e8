/*
 * Runs the first-time automatic-posting questions for Twitter and Friendnet as alerts, stores the
 * answers on the services, and posts for services already set to post. start asks or posts, and
 * answer handles the alert buttons. The outcome methods carry the services' results on and end the
 * flow through finishShareQuestions. The screen is held only weakly, and the Friendnet service
 * reports to a relay owned here.
 */
#include "shell/kit/share_questions.h"

#include <vector>

#include "foundation/widgets/progress_overlay.h"
#include "shell/localization/string_localization.h"

namespace {

// Hands the Friendnet service's answers to the flow's screen, held weakly.
class ShareQuestionsFriendnetRelay : public KVTFriendnetServiceDelegate {
 public:
  explicit ShareQuestionsFriendnetRelay(std::weak_ptr<KVTShareQuestionsScreen> screen)
      : screen_(std::move(screen)) {}
  void successfullyLoggedIntoFriendnet() override {
    if (auto d = target()) d->successfullyLoggedIntoFriendnet();
  }
  void failedLoggingIntoFriendnet(const std::string& text) override {
    if (auto d = target()) d->failedLoggingIntoFriendnet(text);
  }
  void successfullyAddedWritePermission() override {
    if (auto d = target()) d->successfullyAddedWritePermission();
  }
  void failedAddingWritePermission(const std::string& text) override {
    if (auto d = target()) d->failedAddingWritePermission(text);
  }
  void successfullySharedSongToFN(const KVTSharingSongPtr& song) override {
    if (auto d = target()) d->successfullySharedSongToFN(song);
  }
  void successfullySharedVoteToFN(const KVTSharingItemPtr& entry) override {
    if (auto d = target()) d->successfullySharedVoteToFN(entry);
  }
  void failedSharingSongOrVoteToFN(const std::string& text) override {
    if (auto d = target()) d->failedSharingSongOrVoteToFN(text);
  }

 private:
  // The cast is null once the screen is gone, or when the screen does not adopt the delegate
  // interface; each forward is then dropped.
  std::shared_ptr<KVTFriendnetServiceDelegate> target() const {
    return std::dynamic_pointer_cast<KVTFriendnetServiceDelegate>(screen_.lock());
  }
  std::weak_ptr<KVTShareQuestionsScreen> screen_;
};

}  // namespace

std::shared_ptr<KVTShareQuestions> KVTShareQuestions::create(
    std::shared_ptr<KVTTwitterService> twitter, std::shared_ptr<KVTFriendnetService> friendnet,
    std::weak_ptr<KVTShareQuestionsScreen> screen) {
  auto made = std::shared_ptr<KVTShareQuestions>(new KVTShareQuestions);
  made->twitter_ = std::move(twitter);
  made->friendnet_ = std::move(friendnet);
  // The relay must copy screen before the next line moves it into screen_; otherwise the relay
  // would get an empty weak pointer.
  made->friendnetRelay_ = std::make_shared<ShareQuestionsFriendnetRelay>(screen);
  made->screen_ = std::move(screen);
  return made;
}

void KVTShareQuestions::setTwitterDelegate(bool on) {
  // Twitter gets the screen itself as its delegate. This is null when switched off, when the
  // screen is gone, or when it doesn't adopt the interface.
  twitter_->setDelegate(
      on ? std::dynamic_pointer_cast<KVTTwitterServiceDelegate>(screen_.lock()) : nullptr);
}

void KVTShareQuestions::setFriendnetDelegate(bool on) {
  friendnet_->setDelegate(on ? friendnetRelay_ : nullptr);
}

void KVTShareQuestions::ask(int tag, const std::string& title, const std::string& message) {
  auto screen = screen_.lock();
  if (!screen) return;
  screen->willAskShareQuestion();
  // A key that has no text shows as the key itself.
  auto text = [](const char* key) { return languageSelectedStringForKey(key).value_or(key); };
  auto alert = std::make_shared<ui::AlertView>(
      text(title.c_str()), message, std::dynamic_pointer_cast<ui::AlertViewDelegate>(screen),
      text("music_shop_no_button_title"), std::vector<std::string>{text("music_shop_ok_button_title")});
  alert->setTag(tag);
  alert->show();
}

bool KVTShareQuestions::start(const std::string& twitterQuestion, const Posts& posts) {
  auto screen = screen_.lock();
  if (!screen) return false;
  // An unasked Twitter question comes first. Both delegates are set because a no leads straight to
  // the Friendnet question and its share.
  if (twitter_->firstAutoPost()) {
    setTwitterDelegate(true);
    setFriendnetDelegate(true);
    ask(kShareQuestionTwitterTag, "music_shop_twitter_alert_title", twitterQuestion);
    return false;
  }
  // The automatic Twitter post goes out without setting the Twitter delegate, so its outcome does
  // not hold up the flow, and Friendnet is checked next either way.
  if (twitter_->automaticPosting()) {
    if (posts.twitter)
      posts.twitter(*twitter_);
    else
      screen->shareOnTwitter(*twitter_);
  }
  if (friendnet_->firstAutoPost()) {
    setFriendnetDelegate(true);
    askAboutFN();
    return false;
  }
  if (friendnet_->automaticPosting()) {
    setFriendnetDelegate(true);
    const bool posted =
        posts.friendnet ? posts.friendnet(*friendnet_) : screen->shareOnFriendnet(*friendnet_);
    // Not posted: a login, a permission request or a failure report goes on.
    if (!posted) return false;
    setFriendnetDelegate(false);
  }
  return true;
}

void KVTShareQuestions::askAboutFN() {
  auto screen = screen_.lock();
  if (!screen) return;
  ask(kShareQuestionFriendnetTag, "music_shop_fn_alert_title", screen->friendnetQuestionText());
}

bool KVTShareQuestions::answer(int tag, int index) {
  auto screen = screen_.lock();
  if (!screen) return false;
  if (tag == kShareQuestionTwitterTag) {
    // On yes, the overlay stays up until twitterAnswered dismisses it after the post.
    if (index >= 1) {
      ProgressOverlay::showWithMaskType(3);
      screen->shareOnTwitter(*twitter_);
      twitter_->setAutomaticPosting(true, true);
      twitter_->setFirstAutoPost(false);
    } else {
      // On no, the flow goes straight to the Friendnet question, and Twitter stops reporting to
      // the screen.
      askAboutFN();
      twitter_->setAutomaticPosting(false, false);
      setTwitterDelegate(false);
      twitter_->setFirstAutoPost(false);
    }
    return true;
  }
  if (tag == kShareQuestionFriendnetTag) {
    if (index >= 1) {
      // The screen stays the delegate: the post's outcome follows.
      screen->shareOnFriendnet(*friendnet_);
      friendnet_->setAutomaticPosting(true);
      friendnet_->setFirstAutoPost(false);
    } else {
      // On no, both Friendnet flags are cleared, the relay is dropped and the screen ends the
      // flow.
      friendnet_->setFirstAutoPost(false);
      friendnet_->setAutomaticPosting(false);
      setFriendnetDelegate(false);
      screen->finishShareQuestions();
    }
    return true;
  }
  return false;
}

// Hides the overlay that answer showed for a yes, then moves on to the Friendnet question.
void KVTShareQuestions::twitterAnswered() {
  ProgressOverlay::dismiss();
  askAboutFN();
  setTwitterDelegate(false);
}

void KVTShareQuestions::friendnetEnded() {
  if (auto screen = screen_.lock()) screen->finishShareQuestions();
  setFriendnetDelegate(false);
}

// After a login the share is tried again; unlike friendnetPermissionAdded, firstAutoPost is left
// as it was.
void KVTShareQuestions::friendnetLoggedIn() {
  if (auto screen = screen_.lock()) screen->shareOnFriendnet(*friendnet_);
  friendnet_->setAutomaticPosting(true);
}

void KVTShareQuestions::friendnetPermissionAdded() {
  if (auto screen = screen_.lock()) screen->shareOnFriendnet(*friendnet_);
  friendnet_->setAutomaticPosting(true);
  friendnet_->setFirstAutoPost(false);
}

// A failed login counts as a no: both flags are cleared, the relay is dropped and the flow ends.
void KVTShareQuestions::friendnetLoginFailed() {
  if (auto screen = screen_.lock()) screen->finishShareQuestions();
  friendnet_->setFirstAutoPost(false);
  friendnet_->setAutomaticPosting(false);
  setFriendnetDelegate(false);
}
