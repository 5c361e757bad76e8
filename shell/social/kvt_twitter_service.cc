/*
 * Lists the device's Twitter accounts and shares items through them. A listing asks the account
 * store for access, sends one user lookup per device account, and counts the replies down under a
 * mutex, so the delegate hears the finished list once. The selected username and the
 * automatic-posting flags live in the standard user defaults, not in the instance. Retweets and
 * song or vote posts go out as signed requests through the selected device account, while timeline
 * items and gallery photos open a compose sheet on the caller's view controller. Every handler
 * captures the service weakly, so replies arriving after it is released are dropped.
 */
#include "shell/social/kvt_twitter_service.h"

#include <cctype>

#include "foundation/util/application_network_activity.h"
#include "platform/base/format.h"
#include "platform/base/json.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/application.h"
#include "shell/kit/analytics.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// Every instance reads and writes this one store, so a selection made through one service is seen
// by all of them.
base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }

// Each show in this file is paired with a hide on every path of the callback it waits for,
// including the path where the service is already gone.
void showActivity() { showNetworkActivityIndicator(*ui::Application::sharedApplication()); }
void hideActivity() { hideNetworkActivityIndicator(*ui::Application::sharedApplication()); }

// A whole reply: status 200 with a body, and no transfer error (a
// connection dropped half-way is no success).
bool succeeded(const base::Data& body, const net::URLResponse& response,
               const std::optional<base::Error>& error) {
  // A 404 with a body fails, and so does a 200 with an empty body.
  return !error && response.statusCode() == 200 && !body.empty();
}

// A screen name as one query value: everything but the unreserved
// characters percent-encoded, so a name cannot add parameters.
std::string percentEncoded(const std::string& text) {
  // Example: "a b&c" becomes "a%20b%26c", because space is 0x20 and '&' is 0x26. Each byte of a
  // multi-byte character is encoded separately, so "é" becomes "%C3%A9".
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low nibble, as two uppercase hex digits.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A tweet id goes into the request path: digits only.
bool isTweetId(const std::string& id) {
  // "" and "12a" are rejected and "123" passes, so the id can only add digits to the request path.
  if (id.empty()) return false;
  for (unsigned char c : id) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

// Only news, media and gallery items give a link. Any other kind, or a missing link, gives an
// empty string, which is still added to the sheet.
std::string serviceLinkOf(const KVTSharingItemPtr& item) {
  for (const char* kind : {"KVTNews", "KVTMedia", "KVTGallery"}) {
    if (item->isKindOfClass(kind)) return item->link().value_or("");
  }
  return "";
}

}  // namespace

// Missing optional fields print as "(null)", and the selection flag prints as 1 or 0.
std::string KVTTwitterAccount::description() const {
  return base::format("username: %@, identifier: %@, profileImageURL: %@, fullName: %@, selected: %d",
                      username, identifier, profileImageURL.value_or("(null)"),
                      fullName.value_or("(null)"), selected ? 1 : 0);
}

// Plain new is used because the constructor is protected and unreachable from make_shared. The
// shared_ptr ownership is required, since every handler relies on weak_from_this.
std::shared_ptr<KVTTwitterService> KVTTwitterService::create() {
  return std::shared_ptr<KVTTwitterService>(new KVTTwitterService());
}

// Returns a copy under the lock, because the request handlers replace the list from other queues.
std::optional<std::vector<KVTTwitterAccount>> KVTTwitterService::accounts() const {
  std::lock_guard lock(mutex_);
  return accounts_;
}

int KVTTwitterService::accountsToUpdate() const {
  std::lock_guard lock(mutex_);
  return accountsToUpdate_;
}

bool KVTTwitterService::loading() const {
  std::lock_guard lock(mutex_);
  return loading_;
}

// --- Accounts ---

void KVTTwitterService::requestAccess(
    std::function<void(bool granted, std::vector<services::AccountPtr>)> done) {
  // With no Twitter account type the caller is answered at once with a refusal and an empty list.
  auto store = accountStore();
  auto type = store->accountTypeWithAccountTypeIdentifier(services::kAccountTypeIdentifierTwitter);
  if (!type) {
    done(false, {});
    return;
  }
  store->requestAccessToAccountsWithType(
      *type, createCompletionHandler([store, type, done](bool granted,
                                                         std::optional<base::Error> error) {
        const bool ok = granted && !error;
        // Access counts only when it is granted and no error comes back. Otherwise the list is
        // empty whatever the store holds. The store and type are captured so they live until this
        // runs.
        done(ok, ok ? store->accountsWithAccountType(*type) : std::vector<services::AccountPtr>{});
      }));
}

void KVTTwitterService::updateTwitterAccounts() {
  {
    std::lock_guard lock(mutex_);
    // A call made while a listing runs is ignored. The flag is cleared by endLoading or by the
    // last accountHandled.
    if (loading_) return;
  }
  // Without a network the delegate hears of the failure and the previous list and counter stay as
  // they were.
  if (!isReachable()) {
    if (auto d = delegate()) d->failedLoadingTwitterAccounts();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The list starts empty, not absent, so a later refusal (absent) can be told apart from a
    // device with no accounts (empty).
    accounts_ = std::vector<KVTTwitterAccount>{};
    accountsToUpdate_ = 0;
    loading_ = true;
  }
  showActivity();
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  // If the service is gone only the indicator is hidden, and no state or delegate is touched.
  requestAccess([weak](bool granted, std::vector<services::AccountPtr> deviceAccounts) {
    auto self = weak.lock();
    if (!self) {
      hideActivity();
      return;
    }
    // A refused access drops the list, clears the stored selection, and switches automatic posting
    // off.
    if (!granted) {
      {
        std::lock_guard lock(self->mutex_);
        self->accounts_.reset();
      }
      self->unSelectAccount();
      self->endLoading();
      if (auto d = self->delegate()) d->failedLoadingTwitterAccounts();
    } else if (deviceAccounts.empty()) {
      self->unSelectAccount();
      self->endLoading();
      if (auto d = self->delegate()) d->finishedLoadingTwitterAccounts({});
    } else {
      {
        std::lock_guard lock(self->mutex_);
        // The counter is set before any lookup starts, so a fast reply cannot reach zero early.
        // For example, 3 accounts set it to 3 and only the third reply reports. loading_ stays
        // true until then.
        self->accountsToUpdate_ = static_cast<int>(deviceAccounts.size());
      }
      // Each lookup ends in exactly one accountHandled call, whether or not it succeeds.
      for (const auto& account : deviceAccounts) self->retrieveAccountDetailsFromTwitter(account);
    }
    hideActivity();
  });
}

// An empty argument counts a failed or skipped account without adding it to the list.
void KVTTwitterService::accountHandled(std::optional<KVTTwitterAccount> account) {
  std::vector<KVTTwitterAccount> finished;
  {
    // One reply at a time: the list and the counter change together, and
    // the listing is reported once, after the last account.
    std::lock_guard lock(mutex_);
    if (account) {
      std::vector<KVTTwitterAccount> list = accounts_.value_or(std::vector<KVTTwitterAccount>{});
      list.push_back(*account);
      accounts_ = std::move(list);
    }
    // With 2 pending, the first call leaves 1 and returns, and the second reaches 0 and reports. A
    // surplus call would reach -1, which is reset to 0 below.
    if (--accountsToUpdate_ > 0) return;
    accountsToUpdate_ = 0;
    finished = accounts_.value_or(std::vector<KVTTwitterAccount>{});
    loading_ = false;
  }
  // The delegate is called outside the lock, so it can call back into the service, for example to
  // reload, without blocking on this non-recursive mutex.
  if (auto d = delegate()) d->finishedLoadingTwitterAccounts(finished);
}

// Before the delegate hears of it: a reload asked for as the list arrives
// must start a new load, not be taken for the one ending.
void KVTTwitterService::endLoading() {
  std::lock_guard lock(mutex_);
  loading_ = false;
}

void KVTTwitterService::retrieveAccountDetailsFromTwitter(const services::AccountPtr& account) {
  // A null or nameless account is counted as handled but left out of the list.
  if (!account || account->username().empty()) {
    accountHandled(std::nullopt);
    return;
  }
  // The username is percent-encoded, so characters such as '&' or '#' stay inside the screen_name
  // value.
  auto request = createTWRequest(
      services::SocialRequest::apiURL(base::format("/1.1/users/show.json?screen_name=%@",
                                                   percentEncoded(account->username()))),
      services::SocialRequestMethod::GET);
  request->setAccount(account);
  showActivity();
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  request->performRequestWithHandler(createTWRequestHandler(
      [weak, account](const base::Data& body, const net::URLResponse& response,
                      std::optional<base::Error> error) {
        auto self = weak.lock();
        if (!self) {
          hideActivity();
          return;
        }
        std::optional<KVTTwitterAccount> entry;
        // On any failed reply the entry stays empty: the account is left out, but the counter
        // still moves.
        if (succeeded(body, response, error)) {
          KVTTwitterAccount a;
          a.username = account->username();
          a.identifier = account->identifier();
          base::Value json = base::JSONSerialization::JSONObjectWithData(body);
          // A reply that is not an object, or whose fields are not strings, leaves fullName and
          // profileImageURL unset.
          if (json.isDictionary()) {
            const auto& d = json.dictionary();
            if (d["name"].isString()) a.fullName = d["name"].string();
            if (d["profile_image_url"].isString()) {
              a.profileImageURL = d["profile_image_url"].string();
            }
          }
          // An account is marked selected when its username matches the one stored in the user
          // defaults.
          a.selected = self->selectedAccountUsername() == a.username;
          entry = std::move(a);
        }
        self->accountHandled(std::move(entry));
        hideActivity();
      }));
}

void KVTTwitterService::setSelectedAccount(const KVTTwitterAccount* account) {
  // A null or nameless account leaves the stored selection unchanged. The username, not the
  // identifier, is stored under this key.
  if (!account || account->username.empty()) return;
  defaults().setObject(kTwitterAccountIdentifierKey, base::Value(account->username));
}

// Clearing the selection also switches automatic posting off, so posting is never left on without
// an account.
void KVTTwitterService::unSelectAccount() {
  defaults().removeObjectForKey(kTwitterAccountIdentifierKey);
  defaults().setBool(kTwitterAutoPostingKey, false);
}

std::optional<std::string> KVTTwitterService::selectedAccountUsername() const {
  std::string name = defaults().stringForKey(kTwitterAccountIdentifierKey);
  // An empty stored string counts as no selection.
  if (name.empty()) return std::nullopt;
  return name;
}

void KVTTwitterService::setAutomaticPosting(bool on, bool force) {
  // Without a selection, `on` is kept only when forced. For example, no selection with on=true and
  // force=false stores false.
  defaults().setBool(kTwitterAutoPostingKey, (selectedAccountUsername() || force) ? on : false);
}

bool KVTTwitterService::automaticPosting() const {
  return defaults().boolForKey(kTwitterAutoPostingKey);
}

void KVTTwitterService::setFirstAutoPost(bool first) {
  defaults().setBool(kTwitterFirstAutoPostingKey, first);
}

bool KVTTwitterService::firstAutoPost() const {
  return defaults().boolForKey(kTwitterFirstAutoPostingKey);
}

services::AccountPtr KVTTwitterService::selectedDeviceAccount(
    const std::vector<services::AccountPtr>& accounts) const {
  // Matches by username. With no selection, or no device account of that name, the result is null.
  auto selected = selectedAccountUsername();
  for (const auto& account : accounts) {
    if (selected && account->username() == *selected) return account;
  }
  return nullptr;
}

// --- Sharing ---

void KVTTwitterService::retweetStatus(const KVTSharingItemPtr& tweet) {
  // The id is read and checked before anything else. A missing tweet, no network, or a non-digit
  // id all give the retweet error text.
  const std::string id = tweet ? tweet->id_str().value_or("") : "";
  if (!tweet || !isReachable() || !isTweetId(id)) {
    if (auto d = delegate())
      d->failedPostingRetweet(screen_kit::localizedText("twitter_retweet_error_text"));
    return;
  }
  // With no selected account, this is reported before any access is asked for.
  if (!selectedAccountUsername()) {
    if (auto d = delegate()) d->failedPostingNoAccount();
    return;
  }
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  requestAccess([weak, tweet, id](bool granted, std::vector<services::AccountPtr> accounts) {
    auto self = weak.lock();
    if (!self) return;
    // A refused access and a selected account missing from the device both end here with the
    // access error text.
    auto account = granted ? self->selectedDeviceAccount(accounts) : nullptr;
    if (!account) {
      if (auto d = self->delegate()) {
        d->failedPostingRetweet(screen_kit::localizedText("twitter_loading_access_error_text"));
      }
      return;
    }
    // The id has passed isTweetId, so the path gains only digits.
    const std::string url =
        services::SocialRequest::apiURL(base::format("/1.1/statuses/retweet/%@.json", id));
    auto request = self->createTWRequest(url, services::SocialRequestMethod::POST);
    request->setAccount(account);
    showActivity();
    request->performRequestWithHandler(self->createTWRequestHandler(
        [weak, tweet, url](const base::Data& body, const net::URLResponse& response,
                           std::optional<base::Error> error) {
          auto self = weak.lock();
          if (self) {
            if (succeeded(body, response, error)) {
              // The analytics event carries the request URL.
              KVTSendSocial("Twitter", "Retweet", url);
              if (auto d = self->delegate()) d->successfullyRetweetedTweet(tweet);
            } else if (auto d = self->delegate()) {
              d->failedPostingRetweet(screen_kit::localizedText("twitter_retweet_error_text"));
            }
          }
          hideActivity();
        }));
  });
}

void KVTTwitterService::shareNews(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in) {
  doShare(item, in);
}
void KVTTwitterService::shareMedia(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in) {
  doShare(item, in);
}
void KVTTwitterService::shareGallery(const KVTSharingItemPtr& item,
                                     const ui::ViewControllerPtr& in) {
  doShare(item, in);
}

void KVTTwitterService::presentTweetSheet(
    const std::shared_ptr<services::TweetComposeViewController>& sheet,
    const ui::ViewControllerPtr& in) {
  in->presentModalViewController(sheet, true);
}

void KVTTwitterService::doShare(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in) {
  // The checks run in order. A missing item, missing view controller or no network gives the post
  // error. After that, a device that cannot tweet or has no selection gives the no-account answer.
  if (!item || !in || !isReachable()) {
    if (auto d = delegate())
      d->failedPostingTweet(screen_kit::localizedText("twitter_post_error_text"));
    return;
  }
  if (!canSendTweets() || !selectedAccountUsername()) {
    if (auto d = delegate()) d->failedPostingNoAccount();
    return;
  }
  auto sheet = createTWTweetComposeVC();
  const std::string link = serviceLinkOf(item);
  sheet->addURL(link);
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  // The presenter is held weakly, so a pending sheet does not keep the view controller alive.
  std::weak_ptr<ui::ViewController> presenter = in;
  sheet->setCompletionHandler(createTWTweetCompletionHanlder(
      [weak, item, link, presenter](services::ComposeResult result) {
        auto self = weak.lock();
        if (self && result == services::ComposeResult::Done) {
          KVTSendSocial("Twitter", "Tweet", link);
          if (auto d = self->delegate()) {
            // The success callback is chosen by kind. An item of another kind gets no delegate
            // call, though the analytics event is still sent.
            if (item->isKindOfClass("KVTNews")) {
              d->successfullyTweetedNews(item);
            } else if (item->isKindOfClass("KVTMedia")) {
              d->successfullyTweetedMedia(item);
            } else if (item->isKindOfClass("KVTGallery")) {
              d->successfullyTweetedGallery(item);
            }
          }
        }
        // Dismissal runs for every result, cancel included, and is posted to the main queue.
        rl::mainQueue()->async([presenter] {
          if (auto p = presenter.lock()) p->dismissModalViewControllerAnimated(true);
        });
      }));
  presentTweetSheet(sheet, in);
}

void KVTTwitterService::shareGalleryImage(const KVTSharingItemPtr& image,
                                          const KVTSharingItemPtr& gallery,
                                          const ui::ViewControllerPtr& in) {
  if (!image || !gallery || !in || !isReachable()) {
    if (auto d = delegate())
      d->failedPostingTweet(screen_kit::localizedText("twitter_post_error_text"));
    return;
  }
  if (!canSendTweets() || !selectedAccountUsername()) {
    if (auto d = delegate()) d->failedPostingNoAccount();
    return;
  }
  // The photo is looked up in the disk cache under its URL. A miss, or a missing URL, still opens
  // the sheet, only without an image.
  const std::string key = image->imageUrl().value_or("");
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  std::weak_ptr<ui::ViewController> presenter = in;
  webImageManager()->imageCache()->queryDiskCacheForKey(
      key, createWebImageCacheDoneHandler([weak, image, gallery, presenter, key](
                                              std::shared_ptr<gfx::Image> cached,
                                              WebImageCacheType) {
        auto self = weak.lock();
        auto in = presenter.lock();
        // If the service or the view controller is gone before the cache answers, no sheet is
        // shown.
        if (!self || !in) return;
        auto sheet = self->createTWTweetComposeVC();
        if (cached) sheet->addImage(cached);
        // The sheet links to the gallery's page, not to the photo.
        sheet->addURL(gallery->link().value_or(""));
        sheet->setCompletionHandler(self->createTWTweetCompletionHanlder(
            [weak, image, gallery, presenter, key](services::ComposeResult result) {
              auto self = weak.lock();
              if (self && result == services::ComposeResult::Done) {
                // The analytics event carries the photo's cache key, not the gallery link.
                KVTSendSocial("Twitter", "Tweet", key);
                if (auto d = self->delegate()) d->successfullyTweetedImage(image, gallery);
              }
              rl::mainQueue()->async([presenter] {
                if (auto p = presenter.lock()) p->dismissModalViewControllerAnimated(true);
              });
            }));
        // Presentation is posted to the main queue instead of being done inside the cache handler.
        // Both are checked again in case they are released in between.
        rl::mainQueue()->async([weak, sheet, presenter] {
          auto self = weak.lock();
          auto p = presenter.lock();
          if (self && p) self->presentTweetSheet(sheet, p);
        });
      }));
}

void KVTTwitterService::shareVote(const KVTSharingItemPtr& entry) {
  // A missing entry or no network gives the post error without checking the selected account.
  if (entry && isReachable()) {
    doShareSongOrVote(entry);
  } else if (auto d = delegate()) {
    d->failedSharingSongOrVote(screen_kit::localizedText("twitter_post_error_text"));
  }
}

void KVTTwitterService::shareSong(const KVTSharingSongPtr& song) {
  if (song && isReachable()) {
    doShareSongOrVote(song);
  } else if (auto d = delegate()) {
    d->failedSharingSongOrVote(screen_kit::localizedText("twitter_post_error_text"));
  }
}

void KVTTwitterService::doShareSongOrVote(const KVTSharingItemPtr& item) {
  if (!selectedAccountUsername()) {
    if (auto d = delegate()) d->failedPostingNoAccount();
    return;
  }
  // The text and the target read the item (a vote reads stored objects):
  // here, on the main thread, not in the account handler's queue.
  auto song = std::dynamic_pointer_cast<KVTSharingSong>(item);
  std::string status;
  std::optional<std::string> target;
  if (song) {
    status = base::format(screen_kit::localizedText("twitter_share_song_text"),
                          song->title().value_or(""), song->artist().value_or(""),
                          song->iosPurchaseUrl().value_or(""));
    // The target is only used for the analytics event: the purchase URL for a song, the country
    // code for a vote.
    target = song->iosPurchaseUrl();
  } else {
    status = base::format(screen_kit::localizedText("voting_table_twitter_share_text"),
                          item->artistCountryName().value_or(""));
    target = item->countryCode();
  }
  std::weak_ptr<KVTTwitterService> weak = weak_from_this();
  requestAccess([weak, item, song, status, target](bool granted,
                                                   std::vector<services::AccountPtr> accounts) {
    auto self = weak.lock();
    if (!self) return;
    // A refused access gives the access error text, and a selected account that is absent from the
    // device gives the post error text.
    if (!granted) {
      if (auto d = self->delegate()) {
        d->failedSharingSongOrVote(screen_kit::localizedText("twitter_loading_access_error_text"));
      }
      return;
    }
    auto account = self->selectedDeviceAccount(accounts);
    if (!account) {
      if (auto d = self->delegate())
        d->failedSharingSongOrVote(screen_kit::localizedText("twitter_post_error_text"));
      return;
    }
    auto request = self->createTWRequest(services::SocialRequest::apiURL("/1.1/statuses/update.json"),
                                         services::SocialRequestMethod::POST);
    request->setAccount(account);
    // The composed text is sent as the multipart part named "status".
    request->addMultipartData(base::Data(status.begin(), status.end()), "status",
                              "multipart/form-data");
    showActivity();
    request->performRequestWithHandler(self->createTWRequestHandler(
        [weak, item, song, target](const base::Data& body, const net::URLResponse& response,
                                   std::optional<base::Error> error) {
          auto self = weak.lock();
          if (self) {
            auto d = self->delegate();
            if (succeeded(body, response, error)) {
              // Songs and votes are both logged as AutoTweet with the captured target.
              KVTSendSocial("Twitter", "AutoTweet", target);
              if (d && song) {
                d->successfullySharedSong(song);
              } else if (d) {
                d->successfullySharedVote(item);
              }
            } else if (d) {
              d->failedSharingSongOrVote(screen_kit::localizedText("twitter_post_error_text"));
            }
          }
          hideActivity();
        }));
  });
}

// --- Seams ---

std::shared_ptr<services::AccountStore> KVTTwitterService::accountStore() {
  // The seams below are virtual so a subclass can replace them. Each call here makes a new account
  // store.
  return std::make_shared<services::AccountStore>();
}

std::shared_ptr<services::SocialRequest> KVTTwitterService::createTWRequest(
    const std::string& url, services::SocialRequestMethod method) {
  // The parameter dictionary is always empty: values travel in the URL or as multipart parts.
  return std::make_shared<services::SocialRequest>(url, base::Dictionary{}, method);
}

std::shared_ptr<services::TweetComposeViewController> KVTTwitterService::createTWTweetComposeVC() {
  return std::make_shared<services::TweetComposeViewController>();
}

bool KVTTwitterService::canSendTweets() {
  return services::TweetComposeViewController::canSendTweet();
}

std::shared_ptr<WebImageManager> KVTTwitterService::webImageManager() {
  return WebImageManager::sharedManager();
}

// Checked again by each entry point, so a lost connection is reported without a request being
// made.
bool KVTTwitterService::isReachable() { return screen_kit::internetReachable(); }
