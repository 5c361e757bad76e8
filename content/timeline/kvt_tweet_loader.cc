/*
 * Fetches the event account's tweets from the microblog API and hands the raw replies to a weakly
 * held delegate. Each load builds a user-timeline address from the configured screen name.
 * executeRequest then asks for device account access, signs a GET with the account whose username
 * matches the caller's, and reports the reply as newer or older tweets. Any refusal clears the
 * selected account and reports a refused error.
 */
#include "content/timeline/kvt_tweet_loader.h"

#include "content/timeline/kvt_timeline_errors.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/util/application_network_activity.h"
#include "platform/base/json.h"
#include "platform/base/thread.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/services/accounts.h"
#include "platform/services/social_request.h"
#include "platform/ui/application.h"
#include "shell/localization/string_localization.h"
#include "shell/model/kvt_config.h"

namespace {

std::string nonEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

}  // namespace

std::string KVTTweetLoader::twitterAccount() const {
  // The configuration lives in the main queue's context.
  std::string fallback, swedish, german;
  // Copies the three strings out into locals so they can be used after the sync call returns; with
  // no configuration all three stay empty.
  auto read = [&] {
    auto config = std::dynamic_pointer_cast<KVTConfig>(ST_findFirst(KVTConfig::kEntityName));
    if (!config) return;
    fallback = nonEmpty(config->defaultTwitterAccount());
    swedish = nonEmpty(config->sv_SE_TwitterAccount());
    german = nonEmpty(config->de_DE_TwitterAccount());
  };
  // Running sync on the main queue from the main thread would deadlock, so the main thread reads
  // directly.
  if (base::isMainThread())
    read();
  else
    rl::mainQueue()->sync(read);
  // Language setting 1 ignores the locale. Otherwise sv_SE with a Swedish account configured
  // returns that account, and sv_SE without one falls back to the default.
  if (base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) == 1)
    return fallback;
  const std::string locale = getLocale().identifier();
  if (locale == "sv_SE" && !swedish.empty()) return swedish;
  if (locale == "de_DE" && !german.empty()) return german;
  return fallback;
}

void KVTTweetLoader::unSelectAccount() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(kTwitterAccountIdentifierKey);
  defaults->setBool(kTwitterAccountAutoPostingKey, false);
}

void KVTTweetLoader::loadTweetsFrom(const std::string& username) {
  if (loading_) return;
  // The username picks the device account; the screen name in the address is the configured event
  // account instead.
  if (username.empty()) return fail(KVTRefusedError());
  executeRequest(username,
                 services::SocialRequest::apiURL(kUserTimelinePath) + "?screen_name=" +
                     KVTPercentEncodeQueryValue(twitterAccount()) +
                     "&count=50&exclude_replies=true",
                 true);
}

void KVTTweetLoader::loadTweetsSince(const std::string& tweetId, const std::string& username) {
  if (loading_) return;
  doLoad(tweetId, username, true);
}

void KVTTweetLoader::loadTweetsBefore(const std::string& tweetId, const std::string& username) {
  if (loading_) return;
  doLoad(tweetId, username, false);
}

void KVTTweetLoader::doLoad(const std::string& tweetId, const std::string& username, bool newer) {
  // Identifiers are digits only, so nothing else can enter the address.
  if (username.empty() || !KVTIsDigits(tweetId)) return fail(KVTRefusedError());
  // since_id asks for tweets newer than the identifier and max_id for that tweet and older; newer
  // also chooses which success callback runs.
  executeRequest(username,
                 services::SocialRequest::apiURL(kUserTimelinePath) + "?screen_name=" +
                     KVTPercentEncodeQueryValue(twitterAccount()) +
                     (newer ? "&since_id=" : "&max_id=") + tweetId +
                     "&count=50&exclude_replies=true",
                 newer);
}

void KVTTweetLoader::fail(const std::optional<base::Error>& error) {
  if (auto delegate = delegate_.lock()) delegate->failedLoadingTweets(error);
}

std::shared_ptr<services::AccountStore> KVTTweetLoader::accountStore() const {
  return std::make_shared<services::AccountStore>();
}

services::SocialRequest KVTTweetLoader::createTWRequest(const std::string& url) const {
  return services::SocialRequest(url, {}, services::SocialRequestMethod::GET);
}

void KVTTweetLoader::executeRequest(const std::string& username, const std::string& url,
                                    bool newer) {
  auto store = accountStore();
  auto type = store->accountTypeWithAccountTypeIdentifier(services::kAccountTypeIdentifierTwitter);
  std::weak_ptr<KVTTweetLoader> weak = weak_from_this();
  if (!type) {
    unSelectAccount();
    return fail(KVTRefusedError());
  }
  // Built before access is requested so that the access callback can capture it. It hides the
  // network indicator on every reply, even when the loader is gone, balancing the show before the
  // request is performed.
  auto requestHandler = createTWRequestHandler([weak, newer](const base::Data& body,
                                                             const net::URLResponse& response,
                                                             std::optional<base::Error> error) {
    auto self = weak.lock();
    if (self) {
      auto delegate = self->delegate_.lock();
      if (delegate) {
        // Success needs status 200 and a non-empty body. Otherwise the request's error is passed
        // on, which is none when only the status or the body was wrong.
        if (response.statusCode() == 200 && !body.empty()) {
          if (newer)
            delegate->successfullyLoadedTweets(body);
          else
            delegate->successfullyLoadedOlderTweets(body);
        } else {
          delegate->failedLoadingTweets(error);
        }
      }
    }
    hideNetworkActivityIndicator(*ui::Application::sharedApplication());
  });
  store->requestAccessToAccountsWithType(
      *type, createCompletionHandler([weak, store, type, username, url, requestHandler](
                                         bool granted, std::optional<base::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        services::AccountPtr account;
        // Only a granted account whose username matches exactly is used, and the first match wins.
        if (granted && !error) {
          for (const auto& candidate : store->accountsWithAccountType(*type)) {
            if (candidate->username() == username) {
              account = candidate;
              break;
            }
          }
        }
        // Denied access, an access error and no matching account all clear the selection and fail
        // in the same way.
        if (!account) {
          unSelectAccount();
          return self->fail(KVTRefusedError());
        }
        services::SocialRequest request = self->createTWRequest(url);
        request.setAccount(account);
        showNetworkActivityIndicator(*ui::Application::sharedApplication());
        request.performRequestWithHandler(requestHandler);
      }));
}

std::optional<base::Value> KVTTweetModelParser::createModelFromJSON(const base::Data& data) const {
  // Empty data and text that does not parse both give none rather than an absent value.
  if (data.empty()) return std::nullopt;
  base::Value value = base::JSONSerialization::JSONObjectWithData(data);
  if (value.isAbsent()) return std::nullopt;
  return value;
}
