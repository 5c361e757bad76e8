/*
 * Two full-screen video screens meant to be presented: one streams a video-site video by its
 * identifier, the other plays the bundled teaser file. Each builds its player in loadView and
 * registers for the player's will-exit-fullscreen notification, so leaving full screen stops
 * playback. Each screen closes itself once when playback stops. observing_ pairs that registration
 * with its removal in the destructor or viewDidUnload, and closing_ keeps the dismissal from
 * running twice.
 */
#include "content/video/kvt_video_view_controllers.h"

#include "platform/base/bundle.h"
#include "platform/base/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "shell/kit/analytics.h"

namespace {

// Keyed by the owner pointer so that stopObserving can remove exactly this registration.
void observeExitFullscreen(const void* owner, std::function<void()> stop) {
  base::NotificationCenter::defaultCenter()->addObserver(
      owner, services::kMoviePlayerWillExitFullscreenNotification, nullptr,
      [stop = std::move(stop)](const base::Notification&) { stop(); });
}

void stopObserving(const void* owner) {
  base::NotificationCenter::defaultCenter()->removeObserver(
      owner, services::kMoviePlayerWillExitFullscreenNotification);
}

}  // namespace

// --- Video of the video site ---

KVTYoutTubeViewController::~KVTYoutTubeViewController() {
  if (observing_) stopObserving(this);
}

void KVTYoutTubeViewController::loadView() {
  player_ = VideoStreamPlayerController::initWithYouTubeID(youtubeID_, 2);
  auto self = std::static_pointer_cast<KVTYoutTubeViewController>(sharedController());
  player_->setDelegate(self);
  auto view = player_->view();
  view->setFrame({0, 0, 320, 480});
  setView(view);
  // Weak so that the notification centre's block does not keep the screen alive.
  std::weak_ptr<KVTYoutTubeViewController> weak = self;
  observeExitFullscreen(this, [weak] {
    if (auto s = weak.lock()) s->stop();
  });
  observing_ = true;
}

void KVTYoutTubeViewController::youTubePlayerViewControllerDidSuccessfullyExtractYouTubeURL(
    VideoStreamPlayerController& player, const std::string&) {
  // The player goes full screen, with animation, only once the stream address is known.
  player.setFullscreen(true, true);
}

void KVTYoutTubeViewController::youTubePlayerViewControllerFailedExtractingYouTubeURLWithError(
    VideoStreamPlayerController&, const base::Error&) {
  // Without a playable stream, the watch page is handed to the system, and then the screen closes.
  if (!youtubeID_.empty()) {
    ui::Application::sharedApplication()->openURL(VideoStreamExtractor::watchPageURL(youtubeID_));
  }
  stop();
}

void KVTYoutTubeViewController::stop() {
  if (player_) player_->stop();
  player_.reset();
  // This platform keeps the screen under the full-screen player, so the
  // screen closes once, when playback stops.
  closeOnce();
}

void KVTYoutTubeViewController::closeOnce() {
  // With no presenter it returns without setting closing_, so a later call, for example from
  // viewDidAppear, can still close the screen.
  if (closing_ || !presentingViewController()) return;
  if (isBeingPresented()) {
    // Closing mid-presentation would leave the screen below hidden when the
    // presentation ends: close once it has.
    std::weak_ptr<KVTYoutTubeViewController> weak =
        std::static_pointer_cast<KVTYoutTubeViewController>(sharedController());
    // Retries every 0.1 seconds until the presentation has finished.
    rl::RunLoop::main().performAfter(0.1, [weak] {
      if (auto self = weak.lock()) self->closeOnce();
    });
    return;
  }
  closing_ = true;
  dismissViewControllerAnimated(true);
}

void KVTYoutTubeViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Playback may have stopped before the screen appeared, so the screen closes now that it can.
  if (!player_) closeOnce();
}

void KVTYoutTubeViewController::viewDidUnload() {
  if (observing_) stopObserving(this);
  observing_ = false;
  ui::ViewController::viewDidUnload();
}

// --- Teaser ---

KVTTeaserVideoViewController::~KVTTeaserVideoViewController() {
  if (observing_) stopObserving(this);
}

void KVTTeaserVideoViewController::loadView() {
  const std::string path = base::Bundle::mainBundle()->pathForResource("teaser", "mp4");
  // A missing resource gives an empty address.
  player_ = std::make_shared<services::MoviePlayerController>(
      path.empty() ? std::string() : "file://" + path);
  player_->prepareToPlay();
  setView(player_->view());
  std::weak_ptr<KVTTeaserVideoViewController> weak =
      std::static_pointer_cast<KVTTeaserVideoViewController>(sharedController());
  observeExitFullscreen(this, [weak] {
    if (auto s = weak.lock()) s->stop();
  });
  observing_ = true;
}

void KVTTeaserVideoViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (player_) {
    player_->setFullscreen(true, false);
  } else {
    closeOnce();
  }
  // Reported to analytics on every appearance.
  KVTSendView("teaserVideo");
}

void KVTTeaserVideoViewController::stop() {
  if (player_) player_->stop();
  player_.reset();
  closeOnce();
}

void KVTTeaserVideoViewController::closeOnce() {
  // Unlike the video-site screen, closing_ is set even when there is no presenter, so only the
  // first call can dismiss.
  if (closing_) return;
  closing_ = true;
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

void KVTTeaserVideoViewController::viewDidUnload() {
  if (observing_) stopObserving(this);
  observing_ = false;
  ui::ViewController::viewDidUnload();
}
