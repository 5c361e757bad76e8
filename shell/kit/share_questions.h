#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/alert_view.h"
#include "shell/social/kvt_friendnet_service.h"
#include "shell/social/kvt_twitter_service.h"

// Alert tags of the two first-time questions.
inline constexpr int kShareQuestionTwitterTag = 233;
inline constexpr int kShareQuestionFriendnetTag = 234;

// The screen a share-question flow runs for. It is also the delegate of
// both services (its callbacks hand on to the flow) and of the alerts, so it
// adopts KVTTwitterServiceDelegate, KVTFriendnetServiceDelegate and
// ui::AlertViewDelegate as well.
class KVTShareQuestionsScreen {
 public:
  virtual ~KVTShareQuestionsScreen() = default;
  virtual std::string friendnetQuestionText() = 0;
  // The share a yes or a login leads to.
  virtual void shareOnTwitter(KVTTwitterService& twitter) = 0;
  virtual bool shareOnFriendnet(KVTFriendnetService& friendnet) = 0;
  // Just before a question shows.
  virtual void willAskShareQuestion() {}
  // A Friendnet step ended the flow: the screen goes on (the store, a video).
  virtual void finishShareQuestions() = 0;
};

// The first-time "post automatically?" questions for Twitter and Friendnet
// after a purchase or a vote, the stored answers, and the automatic posts as
// the user chose. The screen owns it and keeps it on the main thread.
class KVTShareQuestions {
 public:
  static std::shared_ptr<KVTShareQuestions> create(std::shared_ptr<KVTTwitterService> twitter,
                                                   std::shared_ptr<KVTFriendnetService> friendnet,
                                                   std::weak_ptr<KVTShareQuestionsScreen> screen);

  const std::shared_ptr<KVTTwitterService>& twitterService() const { return twitter_; }
  const std::shared_ptr<KVTFriendnetService>& friendnetService() const { return friendnet_; }

  // The screen as the service's delegate, or none.
  void setTwitterDelegate(bool on);
  void setFriendnetDelegate(bool on);

  // The automatic posts of a flow, when they differ from the screen's share.
  struct Posts {
    std::function<void(KVTTwitterService&)> twitter;
    std::function<bool(KVTFriendnetService&)> friendnet;
  };
  // Asks what is still unasked (the Twitter question with the text given),
  // else posts as the user chose. True when nothing is left to wait for:
  // the caller ends the flow itself.
  bool start(const std::string& twitterQuestion, const Posts& posts = {});
  void askAboutFN();
  // An answer to one of the questions; false for another alert.
  bool answer(int tag, int index);

  // The services' outcomes, on the main thread.
  // The Twitter post is over, whatever its outcome.
  void twitterAnswered();
  // The Friendnet post is over.
  void friendnetEnded();
  void friendnetLoggedIn();
  void friendnetPermissionAdded();
  void friendnetLoginFailed();

 private:
  KVTShareQuestions() = default;
  void ask(int tag, const std::string& title, const std::string& message);

  std::shared_ptr<KVTTwitterService> twitter_;
  std::shared_ptr<KVTFriendnetService> friendnet_;
  std::weak_ptr<KVTShareQuestionsScreen> screen_;
  // The Friendnet service's delegate in the screen's place, kept here as the
  // service holds its delegate weakly; it reaches the screen weakly too.
  std::shared_ptr<KVTFriendnetServiceDelegate> friendnetRelay_;
};
