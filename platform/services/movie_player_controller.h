#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace services {

// Posted on the default centre with the player as object.
inline constexpr const char* kMoviePlayerWillEnterFullscreenNotification =
    "MPMoviePlayerWillEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerDidEnterFullscreenNotification =
    "MPMoviePlayerDidEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerWillExitFullscreenNotification =
    "MPMoviePlayerWillExitFullscreenNotification";
inline constexpr const char* kMoviePlayerDidExitFullscreenNotification =
    "MPMoviePlayerDidExitFullscreenNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification =
    "MPMoviePlayerPlaybackDidFinishNotification";
// User info of the did-finish notification: a MovieFinishReason.
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
// User info of the fullscreen notifications: the animation flag.
inline constexpr const char* kMoviePlayerFullscreenAnimationUserInfoKey =
    "MPMoviePlayerFullscreenAnimationUserInfoKey";

enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2 };
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

// The platform's movie player. It decodes nothing: playing writes
// "video play <url>" to the device log and stopping "video stop <url>".
// The device's user ends playback with userDidTapDone() or lets the movie
// run out with playbackDidReachEnd(). Subclasses may extend it. Held in a
// std::shared_ptr (it is the object of its notifications). Main thread.
class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
 public:
  explicit MoviePlayerController(std::string contentURL = {});
  virtual ~MoviePlayerController();

  // Players that are playing or paused, oldest first (for the device's user).
  static std::vector<std::shared_ptr<MoviePlayerController>> activePlayers();

  const std::string& contentURL() const { return contentURL_; }
  // A new address stops what plays.
  void setContentURL(std::string url);
  bool shouldAutoplay() const { return shouldAutoplay_; }
  void setShouldAutoplay(bool autoplay) { shouldAutoplay_ = autoplay; }

  // Gets ready; with autoplay on, playback starts by itself on the next
  // turn of the main loop.
  virtual void prepareToPlay();
  bool isPreparedToPlay() const { return prepared_; }
  virtual void play();
  virtual void pause();
  virtual void stop();
  MoviePlaybackState playbackState() const { return state_; }

  bool isFullscreen() const { return fullscreen_; }
  void setFullscreen(bool fullscreen, bool animated = false);
  // The view that shows the movie (black).
  const ui::ViewPtr& view();

  // The device's user: Done leaves full screen and ends playback; the end
  // of the movie ends it too.
  void userDidTapDone();
  void playbackDidReachEnd();

 private:
  void post(const char* name, base::Dictionary userInfo = {});
  void setState(MoviePlaybackState state);
  void finish(MovieFinishReason reason);

  std::string contentURL_;
  bool shouldAutoplay_ = true;
  bool prepared_ = false;
  bool fullscreen_ = false;
  MoviePlaybackState state_ = MoviePlaybackState::Stopped;
  std::uint64_t generation_ = 0;  // cancels a pending autoplay
  ui::ViewPtr view_;
};

}  // namespace services
