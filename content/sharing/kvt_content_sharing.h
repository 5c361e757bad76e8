#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/store/managed_object.h"
#include "platform/ui/view_controller.h"
#include "shell/social/kvt_sharing_item.h"

// How the content screens (the timeline, news, galleries and photos) share:
// a sharing object over the shell's Twitter and Friendnet services, owned by
// the screen and reporting to it.
enum class KVTShareTarget { Twitter, Friendnet };

// What the services tell the screen; they may arrive on any thread and the
// screens move the banners to the main thread.
class KVTShareResultsDelegate {
 public:
  virtual ~KVTShareResultsDelegate() = default;
  virtual void shareSucceeded(KVTShareTarget target) = 0;
  virtual void shareFailed(KVTShareTarget target, const std::string& message) = 0;
  // No device account can tweet: the screen opens the Twitter settings.
  virtual void failedPostingNoAccount() = 0;
};

class KVTContentSharing {
 public:
  virtual ~KVTContentSharing() = default;
  // A news item, gallery or video, from the presenting screen.
  virtual void share(KVTShareTarget target, const store::ManagedObjectPtr& item,
                     const std::shared_ptr<ui::ViewController>& presenter) = 0;
  // A gallery's photo together with its gallery.
  virtual void sharePhoto(KVTShareTarget target, const store::ManagedObjectPtr& photo,
                          const store::ManagedObjectPtr& gallery,
                          const std::shared_ptr<ui::ViewController>& presenter) = 0;
  // Retweets a tweet with the selected device account.
  virtual void retweet(const store::ManagedObjectPtr& tweet) = 0;
};

// A sharing object over a fresh pair of the shell's services, reporting to
// `delegate`.
std::shared_ptr<KVTContentSharing> KVTMakeContentSharing(
    std::weak_ptr<KVTShareResultsDelegate> delegate);

// Lets tests see what the screens share; an empty factory restores the
// shell's services.
using KVTContentSharingFactory = std::function<std::shared_ptr<KVTContentSharing>(
    std::weak_ptr<KVTShareResultsDelegate> delegate)>;
void KVTSetContentSharingFactory(KVTContentSharingFactory factory);

// A timeline object (news, video, gallery, photo or tweet) as the sharing
// services read it; null for anything else.
KVTSharingItemPtr KVTSharingItemForObject(const store::ManagedObjectPtr& object);
