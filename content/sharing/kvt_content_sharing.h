#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/store/managed_object.h"
#include "platform/ui/view_controller.h"

// Where the content screens' share buttons go. The screens name what is
// shared (news, a gallery, a photo of a gallery) and the screen presenting
// the sheet; the sharing services, living in the shell, install the handler
// at start-up and report their results to the screen they were given.
enum class KVTShareTarget { Twitter, Friendnet };

struct KVTShareRequest {
  std::string kind;                 // "news", "gallery", "galleryImage" or "media"
  store::ManagedObjectPtr item;     // the news, gallery, photo or video
  store::ManagedObjectPtr gallery;  // the photo's gallery ("galleryImage")
  std::weak_ptr<ui::ViewController> presenter;
};

// What a sharing service tells the screen it shares from; they may arrive
// on any thread and the screens move the banners to the main thread.
class KVTShareResultsDelegate {
 public:
  virtual ~KVTShareResultsDelegate() = default;
  virtual void shareSucceeded(KVTShareTarget target) = 0;
  virtual void shareFailed(KVTShareTarget target, const std::string& message) = 0;
  // No device account can tweet: the screen opens the Twitter settings.
  virtual void failedPostingNoAccount() = 0;
};

using KVTContentShareHandler = std::function<void(KVTShareTarget, const KVTShareRequest&)>;

// Installs the handler (null: none). Main thread.
void KVTSetContentShareHandler(KVTContentShareHandler handler);
// Hands the request to the handler; without one nothing is shared.
void KVTShareContent(KVTShareTarget target, const KVTShareRequest& request);
