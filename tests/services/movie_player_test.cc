/*
 * Checks the movie player controller's playback lifecycle through the notifications it posts and
 * the device's video log. The fixture observes every notification on the default center and keeps
 * only those whose names start with the MPMoviePlayer prefix. It strips that prefix and, for the
 * finish notification, appends the reason from the user info, so each test compares one ordered
 * list of short names; the sender of each is kept alongside. Tests drive the player with
 * prepareToPlay, play, stop, fullscreen changes and the Done tap, and call idle() where the player
 * acts on a later turn of the main loop.
 */
#include "platform/base/notification_center.h"
#include "platform/services/device_effects.h"
#include "platform/services/movie_player_controller.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;

class MoviePlayerTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    center_ = base::NotificationCenter::defaultCenter();
    // An empty name with a null object subscribes to every notification; the prefix filter below
    // drops all the others, so other services' posts never reach seen_.
    center_->addObserver(this, "", nullptr, [this](const base::Notification& n) {
      // rfind starting at position 0 can only match at the beginning, so this is a prefix test.
      if (n.name.rfind("MPMoviePlayer", 0) != 0) return;
      std::string name = n.name.substr(std::string("MPMoviePlayer").size());
      // Only the finish notification gets a reason suffix: a finish with reason 2 is recorded as
      // PlaybackDidFinishNotification:2.
      if (n.name == kMoviePlayerPlaybackDidFinishNotification)
        name += ":" + std::to_string(
                          n.userInfo[kMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue());
      seen_.push_back(name);
      senders_.push_back(n.objectAs<MoviePlayerController>());
    });
  }
  void TearDown() override {
    // Removed before the base teardown, so later posts on the shared center cannot reach a lambda
    // that captures this destroyed fixture.
    center_->removeObserver(this);
    ServicesTest::TearDown();
  }
  std::shared_ptr<base::NotificationCenter> center_;
  std::vector<std::string> seen_;
  std::vector<std::shared_ptr<MoviePlayerController>> senders_;
};

TEST_F(MoviePlayerTest, PreparedPlayerStartsByItselfAndLogsTheURL) {
  auto player = std::make_shared<MoviePlayerController>("file:///bundle/teaser.mp4");
  player->prepareToPlay();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped) << "starts on a later turn";
  idle();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  EXPECT_EQ(log(kLogVideo), std::vector<std::string>{"play file:///bundle/teaser.mp4"});
  EXPECT_EQ(MoviePlayerController::activePlayers(),
            std::vector<std::shared_ptr<MoviePlayerController>>{player});
  ASSERT_FALSE(senders_.empty());
  EXPECT_EQ(senders_.back(), player);
}

TEST_F(MoviePlayerTest, StoppingBeforeTheAutoplayKeepsItSilent) {
  auto player = std::make_shared<MoviePlayerController>("http://example.org/v.mp4");
  player->prepareToPlay();
  player->stop();
  idle();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
  EXPECT_TRUE(log(kLogVideo).empty());
}

TEST_F(MoviePlayerTest, DoneLeavesFullScreenThenEndsPlayback) {
  auto player = std::make_shared<MoviePlayerController>("http://example.org/v.mp4");
  // With autoplay off, prepareToPlay and idle must leave the video log empty; playback starts only
  // with the explicit play() below.
  player->setShouldAutoplay(false);
  player->prepareToPlay();
  idle();
  EXPECT_TRUE(log(kLogVideo).empty());
  player->play();
  player->setFullscreen(true, true);
  EXPECT_TRUE(player->isFullscreen());
  // Cleared so that only the notifications caused by the Done tap are compared.
  seen_.clear();

  player->userDidTapDone();
  EXPECT_FALSE(player->isFullscreen());
  // Done leaves full screen before playback ends, and the finish reason here is 2, against 0 when
  // the movie reaches its end.
  EXPECT_EQ(seen_, (std::vector<std::string>{
                       "WillExitFullscreenNotification", "DidExitFullscreenNotification",
                       "PlaybackStateDidChangeNotification", "PlaybackDidFinishNotification:2"}));
  EXPECT_EQ(log(kLogVideo), (std::vector<std::string>{"play http://example.org/v.mp4",
                                                      "stop http://example.org/v.mp4"}));
  EXPECT_TRUE(MoviePlayerController::activePlayers().empty());
}

TEST_F(MoviePlayerTest, AnObserverStoppingOnWillExitEndsItQuietly) {
  auto player = std::make_shared<MoviePlayerController>("http://example.org/v.mp4");
  // A second observer stops the player while the exit is under way: the state change is posted
  // before did-exit, and no finish notification follows.
  center_->addObserver(this, kMoviePlayerWillExitFullscreenNotification, nullptr,
                       [player](const base::Notification&) { player->stop(); });
  player->play();
  player->setFullscreen(true);
  seen_.clear();
  player->userDidTapDone();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
  EXPECT_EQ(seen_, (std::vector<std::string>{"WillExitFullscreenNotification",
                                             "PlaybackStateDidChangeNotification",
                                             "DidExitFullscreenNotification"}));
}

TEST_F(MoviePlayerTest, TheEndOfTheMovieFinishesPlayback) {
  auto player = std::make_shared<MoviePlayerController>("a.mp4");
  player->play();
  seen_.clear();
  player->playbackDidReachEnd();
  EXPECT_EQ(seen_, (std::vector<std::string>{"PlaybackStateDidChangeNotification",
                                             "PlaybackDidFinishNotification:0"}));
  // The same controller is reused with a new URL; the log shows that the end stopped a.mp4 before
  // b.mp4 plays.
  player->setContentURL("b.mp4");
  player->play();
  EXPECT_EQ(log(kLogVideo), (std::vector<std::string>{"play a.mp4", "stop a.mp4", "play b.mp4"}));
}

}  // namespace
