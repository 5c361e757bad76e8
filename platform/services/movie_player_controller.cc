/*
 * Plays no media: a controller moves between Stopped, Playing and Paused, writes play and stop to
 * the device log, and posts each state change, fullscreen switch and finish on the default
 * notification centre, with itself as object when it can. A file-level registry of weak pointers
 * records players as they start, and activePlayers() prunes it on each call. Autoplay is a task
 * queued on the main queue that runs only if no stop() has bumped the generation counter in the
 * meantime. Registration, autoplay and the notification object all need the player to be owned by
 * a std::shared_ptr.
 */
#include "platform/services/movie_player_controller.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/services/device_effects.h"

namespace services {

namespace {

// A function-local static, so the list exists on first use; it holds weak pointers, so being
// listed never keeps a player alive.
std::vector<std::weak_ptr<MoviePlayerController>>& playerRegistry() {
  static std::vector<std::weak_ptr<MoviePlayerController>> players;
  return players;
}

}  // namespace

MoviePlayerController::MoviePlayerController(std::string contentURL)
    : contentURL_(std::move(contentURL)) {}

MoviePlayerController::~MoviePlayerController() = default;

std::vector<std::shared_ptr<MoviePlayerController>> MoviePlayerController::activePlayers() {
  std::vector<std::shared_ptr<MoviePlayerController>> out;
  auto& list = playerRegistry();
  // Erase-remove that also fills the result: expired and stopped entries leave the registry for
  // good, and the rest are copied out in insertion order. A stopped player that plays again is
  // pushed anew by play().
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&out](const auto& weak) {
                              auto p = weak.lock();
                              if (!p || p->state_ == MoviePlaybackState::Stopped) return true;
                              out.push_back(p);
                              return false;
                            }),
             list.end());
  return out;
}

void MoviePlayerController::setContentURL(std::string url) {
  // The same address keeps playback and preparation as they are. Otherwise stop() also bumps the
  // generation, so an autoplay queued for the old address never fires.
  if (url == contentURL_) return;
  stop();
  contentURL_ = std::move(url);
  prepared_ = false;
}

void MoviePlayerController::prepareToPlay() {
  KVT_CHECK_MAIN_THREAD("services::MoviePlayerController::prepareToPlay");
  if (prepared_) return;
  prepared_ = true;
  if (!shouldAutoplay_) return;
  std::weak_ptr<MoviePlayerController> weak = weak_from_this();
  // A stop() or address change before the queued task runs bumps generation_ and so cancels it;
  // the state check also skips it when play() already ran.
  std::uint64_t generation = generation_;
  rl::mainQueue()->async([weak, generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation && self->state_ == MoviePlaybackState::Stopped)
      self->play();
  });
}

void MoviePlayerController::play() {
  KVT_CHECK_MAIN_THREAD("services::MoviePlayerController::play");
  if (state_ == MoviePlaybackState::Playing) return;
  prepared_ = true;
  if (state_ == MoviePlaybackState::Stopped) {
    logEffect(kLogVideo, "play " + contentURL_);
    // Only a start from Stopped logs and registers; resuming from Paused does neither. A player
    // not owned by a shared_ptr is never registered.
    if (!weak_from_this().expired()) playerRegistry().push_back(weak_from_this());
  }
  setState(MoviePlaybackState::Playing);
}

void MoviePlayerController::pause() {
  if (state_ != MoviePlaybackState::Playing) return;
  setState(MoviePlaybackState::Paused);
}

void MoviePlayerController::stop() {
  KVT_CHECK_MAIN_THREAD("services::MoviePlayerController::stop");
  // Bumped even when already stopped, so every stop() cancels a pending autoplay.
  ++generation_;
  if (state_ == MoviePlaybackState::Stopped) return;
  logEffect(kLogVideo, "stop " + contentURL_);
  setState(MoviePlaybackState::Stopped);
}

void MoviePlayerController::setFullscreen(bool fullscreen, bool animated) {
  if (fullscreen == fullscreen_) return;
  // The will and did notifications carry the same animation flag; observers of the will
  // notification still see the old isFullscreen().
  base::Dictionary info{{kMoviePlayerFullscreenAnimationUserInfoKey, animated}};
  post(fullscreen ? kMoviePlayerWillEnterFullscreenNotification
                  : kMoviePlayerWillExitFullscreenNotification,
       info);
  fullscreen_ = fullscreen;
  post(fullscreen ? kMoviePlayerDidEnterFullscreenNotification
                  : kMoviePlayerDidExitFullscreenNotification,
       info);
}

const ui::ViewPtr& MoviePlayerController::view() {
  if (!view_) {
    view_ = std::make_shared<ui::View>();
    view_->setBackgroundColor(ui::Color::blackColor());
  }
  return view_;
}

void MoviePlayerController::userDidTapDone() {
  // Keeps the player alive while observers of the posted notifications may drop their last
  // reference to it.
  auto keep = shared_from_this();
  setFullscreen(false, true);
  finish(MovieFinishReason::UserExited);
}

void MoviePlayerController::playbackDidReachEnd() {
  auto keep = shared_from_this();
  finish(MovieFinishReason::PlaybackEnded);
}

void MoviePlayerController::finish(MovieFinishReason reason) {
  // Finishing a stopped player posts nothing, so a second Done or end of movie is ignored.
  if (state_ == MoviePlaybackState::Stopped) return;
  stop();
  post(kMoviePlayerPlaybackDidFinishNotification,
       {{kMoviePlayerPlaybackDidFinishReasonUserInfoKey, static_cast<int>(reason)}});
}

void MoviePlayerController::setState(MoviePlaybackState state) {
  if (state == state_) return;
  state_ = state;
  post(kMoviePlayerPlaybackStateDidChangeNotification);
}

void MoviePlayerController::post(const char* name, base::Dictionary userInfo) {
  // With no owning shared_ptr the notification still goes out, only without an object.
  std::shared_ptr<MoviePlayerController> self = weak_from_this().lock();
  if (self)
    base::NotificationCenter::defaultCenter()->post(name, self, std::move(userInfo));
  else
    base::NotificationCenter::defaultCenter()->post(name, std::move(userInfo));
}

}  // namespace services
