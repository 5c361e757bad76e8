#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/store/managed_object.h"
#include "platform/ui/view_controller.h"

// Where the timeline's share buttons go. The application's sharing services
// (Twitter and Friendnet) install themselves here once they exist; until
// then the fallback below shares through the device's compose sheets and
// retweets with a signed request. Results may arrive on any thread.

class KVTTimelineSharingDelegate {
 public:
  virtual ~KVTTimelineSharingDelegate() = default;
  virtual void sharedOnTwitter() = 0;
  virtual void failedSharingOnTwitter(const std::string& message) = 0;
  virtual void sharedOnFriendnet() = 0;
  virtual void failedSharingOnFriendnet(const std::string& message) = 0;
  // No usable microblog account: the screen opens the Twitter settings.
  virtual void failedPostingNoAccount() = 0;
};

enum class KVTShareService { Twitter, Friendnet };

class KVTTimelineSharing {
 public:
  virtual ~KVTTimelineSharing() = default;
  // Shares a news item, gallery or video from the presenting screen.
  virtual void shareItem(KVTShareService service, const store::ManagedObjectPtr& item,
                         const std::shared_ptr<ui::ViewController>& presenter) = 0;
  // Retweets a tweet with the selected device account.
  virtual void retweet(const store::ManagedObjectPtr& tweet) = 0;
};

using KVTTimelineSharingFactory = std::function<std::shared_ptr<KVTTimelineSharing>(
    std::weak_ptr<KVTTimelineSharingDelegate> delegate)>;

// Installs the application's sharing; an empty factory restores the fallback.
void KVTSetTimelineSharingFactory(KVTTimelineSharingFactory factory);
// A sharing object reporting to `delegate`.
std::shared_ptr<KVTTimelineSharing> KVTMakeTimelineSharing(
    std::weak_ptr<KVTTimelineSharingDelegate> delegate);
