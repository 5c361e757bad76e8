// The sharing side of the Friendnet service: timeline items and photos
// through the share sheet or the compose sheet, the publish permission,
// and the automatic wall posts of votes and purchases.

#include <algorithm>

#include "foundation/reachability/reachability.h"
#include "platform/base/format.h"
#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"
#include "sdk/friendnet/settings.h"
#include "shell/kit/analytics.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/social/friendnet_compose_view_controller.h"
#include "shell/social/kvt_friendnet_service.h"

namespace {

// Only news, media and gallery items provide a link. Any other class, or an item without a link,
// gives an empty string.
std::string linkOf(const KVTSharingItemPtr& item) {
  for (const char* kind : {"KVTNews", "KVTMedia", "KVTGallery"}) {
    if (item->isKindOfClass(kind)) return item->link().value_or("");
  }
  return "";
}

// True only when the error's user info holds the SDK's prefixed reason key, set to the prefixed
// "not supported" value. A null error or any other reason gives false.
bool isNotSupported(const base::Error* error) {
  if (!error) return false;
  const base::Value& reason =
      error->userInfo()[FNSettings::prefixed(kFNNativeDialogReasonKeySuffix)];
  return reason.isString() &&
         reason.string() == FNSettings::prefixed(kFNNativeDialogNotSupportedSuffix);
}

}  // namespace

void KVTFriendnetService::addWritePermission() {
  // Logged out, no request is made, and the delegate gets the login error text.
  if (!isLoggedIn()) {
    if (auto d = delegate())
      d->failedAddingWritePermission(screen_kit::localizedText("friendnet_login_error_text"));
    return;
  }
  // The callback holds the service weakly, so a service released while the prompt is open is never
  // called back.
  std::weak_ptr<KVTFriendnetService> weak = weak_from_this();
  getActiveSession()->requestNewPublishPermissions(
      std::vector<std::string>{kFriendnetPublishPermission}, FNSessionDefaultAudience::Everyone,
      createFNPermissionResultHandler(
          [weak](const std::shared_ptr<FNSession>& session, const base::Error* error) {
            auto self = weak.lock();
            auto delegate = self ? self->delegate() : nullptr;
            if (!delegate) return;
            // Only a session that now holds the permission counts: a user
            // who declined it would otherwise be asked again and again.
            const auto permissions = session ? session->permissions() : std::vector<std::string>{};
            const bool held = std::find(permissions.begin(), permissions.end(),
                                        kFriendnetPublishPermission) != permissions.end();
            if (!error && held) {
              delegate->successfullyAddedWritePermission();
            } else {
              delegate->failedAddingWritePermission(
                  screen_kit::localizedText("friendnet_login_error_text"));
            }
          }));
}

void KVTFriendnetService::shareNews(const KVTSharingItemPtr& item,
                                    const ui::ViewControllerPtr& in) {
  doShare(item, in);
}
void KVTFriendnetService::shareMedia(const KVTSharingItemPtr& item,
                                     const ui::ViewControllerPtr& in) {
  doShare(item, in);
}
void KVTFriendnetService::shareGallery(const KVTSharingItemPtr& item,
                                       const ui::ViewControllerPtr& in) {
  doShare(item, in);
}

void KVTFriendnetService::doShare(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in) {
  // A missing item or presenter, or no network, fails at once with the post error text, and no
  // dialog is shown.
  if (!item || !in || !isReachable()) {
    if (auto d = delegate())
      d->failedPostingToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return;
  }
  const std::string link = linkOf(item);
  const Shared shared{item, nullptr};
  // The share dialog is tried first. When it cannot be presented, the compose sheet is shown
  // instead with the same link.
  if (!shareOnIOS6(shared, link, nullptr, in)) shareOnIOS5(shared, link, nullptr, in);
}

void KVTFriendnetService::shareGalleryImage(const KVTSharingItemPtr& image,
                                            const KVTSharingItemPtr& gallery,
                                            const ui::ViewControllerPtr& in) {
  if (!image || !gallery || !in || !isReachable()) {
    if (auto d = delegate())
      d->failedPostingToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return;
  }
  std::weak_ptr<KVTFriendnetService> weak = weak_from_this();
  std::weak_ptr<ui::ViewController> presenter = in;
  // The image is looked up in the disk cache by its URL (an empty key when there is none). The
  // share starts from the cache callback, with whatever image it returned, possibly null, and no
  // link.
  webImageManager()->imageCache()->queryDiskCacheForKey(
      image->imageUrl().value_or(""),
      createWebImageCacheDoneHandler(
          [weak, image, gallery, presenter](std::shared_ptr<gfx::Image> cached, WebImageCacheType) {
            auto self = weak.lock();
            auto in = presenter.lock();
            // If either the service or the presenting controller is gone by the time the cache
            // answers, the share is dropped without a message.
            if (!self || !in) return;
            const Shared shared{image, gallery};
            if (!self->shareOnIOS6(shared, std::nullopt, cached, in)) {
              self->shareOnIOS5(shared, std::nullopt, cached, in);
            }
          }));
}

void KVTFriendnetService::reportPosted(const Shared& shared) {
  auto d = delegate();
  if (!d) return;
  // A gallery marks a photo share. Otherwise the item's class chooses the callback, and an item of
  // any other class reports nothing.
  if (shared.gallery) {
    d->successfullyPostedImage(shared.item, shared.gallery);
  } else if (shared.item->isKindOfClass("KVTNews")) {
    d->successfullyPostedNews(shared.item);
  } else if (shared.item->isKindOfClass("KVTMedia")) {
    d->successfullyPostedMedia(shared.item);
  } else if (shared.item->isKindOfClass("KVTGallery")) {
    d->successfullyPostedGallery(shared.item);
  }
}

bool KVTFriendnetService::shareOnIOS6(const Shared& shared, const std::optional<std::string>& link,
                                      std::shared_ptr<gfx::Image> image,
                                      const ui::ViewControllerPtr& in) {
  std::weak_ptr<KVTFriendnetService> weak = weak_from_this();
  auto handler = createShareDialogHandler(
      [weak, shared, link](FNNativeDialogResult result, const base::Error* error) {
        // Only the derived flag is captured, so the error pointer is not carried into the
        // main-thread block.
        const bool notSupported = isNotSupported(error);
        screen_kit::runOnMain([weak, shared, link, result, notSupported] {
          auto self = weak.lock();
          if (!self) return;
          // An error other than "not supported" reports the post error. A cancelled or other
          // result reports nothing.
          if (result == FNNativeDialogResult::Error) {
            // Not supported: the caller falls back to the compose sheet.
            auto delegate = self->delegate();
            if (!notSupported && delegate) {
              delegate->failedPostingToFN(screen_kit::localizedText("friendnet_post_error_text"));
            }
          } else if (result == FNNativeDialogResult::Succeeded) {
            KVTSendSocial("Friendnet", "Friendnet Share on iOS6", link);
            self->reportPosted(shared);
          }
        });
      });
  // The return value tells doShare and shareGalleryImage whether to fall back to the compose
  // sheet.
  return FNNativeDialogs::presentShareDialogModallyFrom(in, std::string(), std::move(image), link,
                                                        handler);
}

void KVTFriendnetService::shareOnIOS5(const Shared& shared, const std::optional<std::string>& link,
                                      std::shared_ptr<gfx::Image> image,
                                      const ui::ViewControllerPtr& in) {
  auto sheet = createComposeViewController();
  // The style is set on the presenting controller, not on the sheet.
  in->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
  if (link) sheet->addURL(*link);
  if (image) sheet->addImage(image);
  std::weak_ptr<KVTFriendnetService> weak = weak_from_this();
  std::weak_ptr<ui::ViewController> presenter = in;
  sheet->setCompletionHandler(
      createFNComposeVCCompletionHandler([weak, shared, link, presenter](int result) {
        screen_kit::runOnMain([weak, shared, link, presenter, result] {
          auto self = weak.lock();
          // A result of 1 is handled as a completed post. The presenter is dismissed whatever the
          // result, as long as it still exists.
          if (self && result == 1) {
            KVTSendSocial("Friendnet", "Friendnet Share on iOS5", link);
            self->reportPosted(shared);
          }
          if (auto p = presenter.lock()) p->dismissModalViewControllerAnimated(true);
        });
      }));
  in->presentViewController(sheet, true);
}

// A null entry fails with the post error text before any check of the network or the session.
bool KVTFriendnetService::shareVote(const KVTSharingItemPtr& entry) {
  if (!entry) {
    if (auto d = delegate())
      d->failedSharingSongOrVoteToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return false;
  }
  return doShareVoteOrSong(entry);
}

bool KVTFriendnetService::shareSong(const KVTSharingSongPtr& song) {
  if (!song) {
    if (auto d = delegate())
      d->failedSharingSongOrVoteToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return false;
  }
  return doShareVoteOrSong(song);
}

bool KVTFriendnetService::doShareVoteOrSong(const KVTSharingItemPtr& item) {
  if (!isReachable()) {
    if (auto d = delegate())
      d->failedSharingSongOrVoteToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return false;
  }
  // When logged out, a login is started and false is returned. The caller has to call again after
  // the login succeeds, because nothing retries the post.
  if (!isLoggedIn()) {
    login();
    return false;
  }
  const auto permissions = getActiveSession()->permissions();
  // Without the publish permission, it is requested and false is returned, as with the login.
  if (std::find(permissions.begin(), permissions.end(), kFriendnetPublishPermission) ==
      permissions.end()) {
    addWritePermission();
    return false;
  }
  // A song is told apart from a vote by its dynamic type; anything that is not a KVTSharingSong
  // takes the vote branch.
  auto song = std::dynamic_pointer_cast<KVTSharingSong>(item);
  FNRequestParameters parameters;
  std::optional<std::string> target;
  if (song) {
    parameters.set("message",
                   base::format(screen_kit::localizedText("friendnet_share_song_text"),
                                song->title().value_or(""), song->artist().value_or("")));
    // A song without a purchase URL is posted as text only, and its analytics target stays empty.
    if (song->iosPurchaseUrl()) parameters.set("link", *song->iosPurchaseUrl());
    target = song->iosPurchaseUrl();
  } else {
    parameters.set("message",
                   base::format(screen_kit::localizedText("voting_table_twitter_share_text"),
                                item->artistCountryName().value_or("")));
    // For a vote, the country code becomes the analytics target, while the message uses the
    // artist's country name.
    target = item->countryCode();
  }
  auto connection = getFNRequestConnection();
  std::weak_ptr<KVTFriendnetService> weak = weak_from_this();
  connection->addRequest(
      getFNRequest(parameters),
      createFNRequestHandler([weak, item, song, target](const std::shared_ptr<FNRequestConnection>&,
                                                        const FNGraphValue&,
                                                        const base::Error* error) {
        auto self = weak.lock();
        if (!self) return;
        // The delegate as it is now: a caller that cleared it hears nothing.
        auto delegate = self->delegate();
        if (error) {
          if (delegate)
            delegate->failedSharingSongOrVoteToFN(
                screen_kit::localizedText("friendnet_post_error_text"));
          return;
        }
        // Analytics are sent even when no delegate remains, as long as the service is still alive.
        KVTSendSocial("Friendnet", "FNAutoShare", target);
        if (!delegate) return;
        if (song) {
          delegate->successfullySharedSongToFN(song);
        } else {
          delegate->successfullySharedVoteToFN(item);
        }
      }));
  connection->start();
  return true;
}

// --- Seams ---

std::shared_ptr<FNRequest> KVTFriendnetService::getFNRequest(const FNRequestParameters& parameters) {
  // Every vote or song post goes as a POST to the "me/feed" graph path.
  return FNRequest::requestWithGraphPath("me/feed", parameters, std::string("POST"));
}

std::shared_ptr<FNRequestConnection> KVTFriendnetService::getFNRequestConnection() {
  // A new connection for each post, so separate posts do not share one connection.
  return std::make_shared<FNRequestConnection>();
}

std::shared_ptr<WebImageManager> KVTFriendnetService::webImageManager() {
  return WebImageManager::sharedManager();
}

// Tells every share entry point whether the internet is reachable; no request or dialog starts
// without it.
bool KVTFriendnetService::isReachable() { return screen_kit::internetReachable(); }

std::shared_ptr<FriendnetComposeViewController> KVTFriendnetService::createComposeViewController() {
  return FriendnetComposeViewController::init();
}
