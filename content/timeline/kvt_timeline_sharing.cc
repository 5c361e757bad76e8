/*
 * Builds the object that the timeline's share buttons call. If a factory has been installed, that
 * factory makes it; otherwise it is a fallback that shares an item's link through the device
 * compose sheet and retweets with a signed POST. The factory sits behind a mutex.
 * KVTMakeTimelineSharing copies it under the lock and calls the copy after releasing the lock, so
 * a factory may itself call KVTSetTimelineSharingFactory. The delegate is held weakly: if it is
 * gone when shareItem or retweet starts, nothing is reported. Retweet makes two asynchronous hops,
 * account access and then the request, and reports from the last handler.
 */
#include "content/timeline/kvt_timeline_sharing.h"

#include <mutex>

#include "content/content_support.h"
#include "content/model/kvt_timeline_entities.h"
#include "content/timeline/kvt_timeline_errors.h"
#include "content/timeline/kvt_tweet_loader.h"
#include "foundation/reachability/reachability.h"
#include "platform/base/user_defaults.h"
#include "platform/services/accounts.h"
#include "platform/services/compose_view_controller.h"
#include "platform/services/social_request.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

// Yields none when the item is null or not a KVTTimelineObject, because dynamic_cast of a null or
// foreign pointer gives null. The compose sheet is then shown without a URL.
std::optional<std::string> itemLink(const store::ManagedObjectPtr& item) {
  auto* object = dynamic_cast<KVTTimelineObject*>(item.get());
  if (!object) return std::nullopt;
  return object->text("link");
}

// The compose sheets and a signed retweet: what the sharing services do at
// their core, without their account settings and automatic posting.
class FallbackSharing : public KVTTimelineSharing {
 public:
  explicit FallbackSharing(std::weak_ptr<KVTTimelineSharingDelegate> delegate)
      : delegate_(std::move(delegate)) {}

  // The checks run in a fixed order. A missing item, a missing presenter or no network gives the
  // service's own error text. Only then is a missing Twitter account considered.
  void shareItem(KVTShareService service, const store::ManagedObjectPtr& item,
                 const std::shared_ptr<ui::ViewController>& presenter) override {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    const bool twitter = service == KVTShareService::Twitter;
    if (!item || !presenter || !screen_kit::internetReachable()) {
      if (twitter)
        delegate->failedSharingOnTwitter(screen_kit::localizedText("twitter_post_error_text"));
      else
        delegate->failedSharingOnFriendnet(screen_kit::localizedText("friendnet_post_error_text"));
      return;
    }
    const char* type = twitter ? services::kServiceTypeTwitter : services::kServiceTypeFriendnet;
    // Only Twitter needs a stored account identifier and an available compose sheet. Friendnet
    // goes straight to making the sheet.
    if (twitter && (!services::ComposeViewController::isAvailableForServiceType(type) ||
                    base::UserDefaults::standardUserDefaults()
                        ->stringForKey(kTwitterAccountIdentifierKey)
                        .empty())) {
      delegate->failedPostingNoAccount();
      return;
    }
    auto sheet = services::ComposeViewController::composeViewControllerForServiceType(type);
    if (!sheet) return;  // the network's own dialog is not offered here
    if (auto link = itemLink(item)) sheet->addURL(*link);
    // Weak copies keep the sheet's handler from holding the delegate or the presenter alive after
    // the sheet closes.
    std::weak_ptr<KVTTimelineSharingDelegate> weak = delegate_;
    std::weak_ptr<ui::ViewController> weakPresenter = presenter;
    // The presenter is dismissed whatever the outcome. Success is reported only for Done, and a
    // cancelled sheet reports nothing.
    sheet->setCompletionHandler([weak, weakPresenter, twitter](services::ComposeResult result) {
      if (auto p = weakPresenter.lock()) p->dismissViewControllerAnimated(true);
      auto d = weak.lock();
      if (!d || result != services::ComposeResult::Done) return;
      if (twitter)
        d->sharedOnTwitter();
      else
        d->sharedOnFriendnet();
    });
    presenter->presentViewController(sheet, true);
  }

  // A null delegate or a non-tweet item ends the call silently. The account is checked before the
  // id, so a missing account wins over a bad id.
  void retweet(const store::ManagedObjectPtr& item) override {
    auto delegate = delegate_.lock();
    auto tweet = std::dynamic_pointer_cast<KVTTweet>(item);
    if (!delegate || !tweet) return;
    // A tweet without an id becomes "", which fails KVTIsDigits below and reports the Twitter
    // error text.
    const std::string id = tweet->id_str().value_or("");
    const std::string username = base::UserDefaults::standardUserDefaults()->stringForKey(
        kTwitterAccountIdentifierKey);
    if (username.empty()) return delegate->failedPostingNoAccount();
    // Only an all-digit id reaches the request path built below.
    if (!KVTIsDigits(id) || !screen_kit::internetReachable())
      return delegate->failedSharingOnTwitter(screen_kit::localizedText("twitter_post_error_text"));
    // The store is captured by the access callback, so it lives until that callback has run.
    auto store = std::make_shared<services::AccountStore>();
    auto type = store->accountTypeWithAccountTypeIdentifier(services::kAccountTypeIdentifierTwitter);
    if (!type) return delegate->failedPostingNoAccount();
    std::weak_ptr<KVTTimelineSharingDelegate> weak = delegate_;
    store->requestAccessToAccountsWithType(
        *type, [weak, store, type, id, username](bool granted, std::optional<base::Error>) {
          auto d = weak.lock();
          if (!d) return;
          services::AccountPtr account;
          // The account is matched by user name; if several match, the last one wins. Denied
          // access or no match both report no account.
          if (granted)
            for (const auto& a : store->accountsWithAccountType(*type))
              if (a->username() == username) account = a;
          if (!account) return d->failedPostingNoAccount();
          services::SocialRequest request(
              services::SocialRequest::apiURL("/1.1/statuses/retweet/" + id + ".json"), {},
              services::SocialRequestMethod::POST);
          request.setAccount(account);
          request.performRequestWithHandler(
              [weak](const base::Data& body, const net::URLResponse& response,
                     std::optional<base::Error>) {
                auto d = weak.lock();
                if (!d) return;
                // Only status 200 with a non-empty body counts as success. Any other status, an
                // empty body or a transport error gives the Twitter error text; the error value
                // itself is ignored.
                if (response.statusCode() == 200 && !body.empty())
                  d->sharedOnTwitter();
                else
                  d->failedSharingOnTwitter(screen_kit::localizedText("twitter_post_error_text"));
              });
        });
  }

 private:
  std::weak_ptr<KVTTimelineSharingDelegate> delegate_;
};

// A function-local static, built on first use, so the mutex exists before any caller locks it.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}

// Allocated once and never deleted, so calls made while the program exits still find the factory.
KVTTimelineSharingFactory& timelineFactory() {
  static auto* f = new KVTTimelineSharingFactory;
  return *f;
}

}  // namespace

// Factories made by later KVTMakeTimelineSharing calls use the new factory; sharing objects
// already made keep their behaviour.
void KVTSetTimelineSharingFactory(KVTTimelineSharingFactory f) {
  std::lock_guard lock(factoryMutex());
  timelineFactory() = std::move(f);
}

std::shared_ptr<KVTTimelineSharing> KVTMakeTimelineSharing(
    std::weak_ptr<KVTTimelineSharingDelegate> delegate) {
  KVTTimelineSharingFactory f;
  {
    std::lock_guard lock(factoryMutex());
    // Copied under the lock so the factory can be called after the lock is released.
    f = timelineFactory();
  }
  // An empty std::function is false, so an unset or cleared factory falls through to the fallback.
  if (f) return f(std::move(delegate));
  return std::make_shared<FallbackSharing>(std::move(delegate));
}
