#pragma once

#include <functional>
#include <memory>

#include "content/model/kvt_timeline_entities.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

// The screens a timeline item opens. The news, gallery and video screens
// install their makers here at start-up (their module's registerClasses);
// an item whose maker is missing opens nothing. Main thread.
struct KVTTimelineDestinations {
  // The phone's news screen for a news item (pushed).
  std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<KVTNews>&)> newsScreen;
  // The gallery screen for a gallery (pushed on the phone; in a form sheet
  // on the tablet, where `tablet` is true).
  std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<KVTGallery>&,
                                                    bool tablet)>
      galleryScreen;
  // The video screen for a video's identifier on the video site (modal).
  std::function<std::shared_ptr<ui::ViewController>(const std::string& youtubeID)> videoScreen;
  // The tablet's news view beside the list: frame, news, and the screen
  // that contains it (it shares through the screen's services).
  std::function<std::shared_ptr<ui::View>(const ui::Rect& frame, const std::shared_ptr<KVTNews>&,
                                          const std::shared_ptr<ui::ViewController>& container)>
      newsDetailViewiPad;
};

KVTTimelineDestinations& KVTTimelineItemDestinations();
