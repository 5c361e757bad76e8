/*
 * Declares two full-screen video screens with the same shape. Each builds its view in loadView,
 * does its work once it has appeared, hands out its player and a stop call, turns to any
 * orientation and names only itself in isKindOfClass. The stream screen also takes the stream
 * player's delegate calls for a found or failed stream address.
 */
#pragma once

#include <memory>
#include <string>

#include "content/video/video_stream_extractor.h"
#include "platform/services/movie_player_controller.h"
#include "platform/ui/view_controller.h"
#include "shell/screens/screen_protocols.h"

// Plays a video of the video site by its id, full screen; when no stream
// is found the watch page opens in the browser. Free to turn every way.
// Leaving full screen stops the video and closes the screen.
class KVTYoutTubeViewController : public ui::ViewController,
                                  public VideoStreamPlayerControllerDelegate,
                                  public KVTNamedClass {
 public:
  KVTYoutTubeViewController() = default;
  ~KVTYoutTubeViewController() override;

  const std::string& youtubeID() const { return youtubeID_; }
  // Takes the id by value and moves it into the field, so a temporary is passed without a second
  // copy.
  void setYoutubeID(std::string id) { youtubeID_ = std::move(id); }
  // Returns a reference to the held shared pointer, which is empty while player_ has not been
  // assigned.
  const std::shared_ptr<VideoStreamPlayerController>& youTubePlayerController() const {
    return player_;
  }
  void stop();

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotate() override { return true; }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskAll; }
  // Matches only this exact class name, so a check against a base class name answers false.
  bool isKindOfClass(std::string_view name) const override {
    return name == "KVTYoutTubeViewController";
  }

  // Called by the stream player with the address it found; the player then sets that address as
  // its content and starts playing by itself.
  void youTubePlayerViewControllerDidSuccessfullyExtractYouTubeURL(
      VideoStreamPlayerController& player, const std::string& url) override;
  // Called when the player's extractor gives up; the player plays nothing in that case.
  void youTubePlayerViewControllerFailedExtractingYouTubeURLWithError(
      VideoStreamPlayerController& player, const base::Error& error) override;

 private:
  void closeOnce();

  std::string youtubeID_;
  std::shared_ptr<VideoStreamPlayerController> player_;
  bool observing_ = false;
  bool closing_ = false;
};

// Plays the bundle's teaser film "teaser.mp4" full screen.
class KVTTeaserVideoViewController : public ui::ViewController, public KVTNamedClass {
 public:
  KVTTeaserVideoViewController() = default;
  ~KVTTeaserVideoViewController() override;

  const std::shared_ptr<services::MoviePlayerController>& moviePlayerController() const {
    return player_;
  }
  void stop();

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotate() override { return true; }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskAll; }
  bool isKindOfClass(std::string_view name) const override {
    return name == "KVTTeaserVideoViewController";
  }

 private:
  void closeOnce();

  std::shared_ptr<services::MoviePlayerController> player_;
  bool observing_ = false;
  bool closing_ = false;
};
