#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/locale.h"
#include "platform/base/value.h"
#include "platform/services/accounts.h"
#include "platform/services/social_request.h"
#include "shell/social/kvt_twitter_defaults.h"

// What the tweet loader reports, on the account and request queues (not the
// main thread).
class KVTTweetLoaderDelegate {
 public:
  virtual ~KVTTweetLoaderDelegate() = default;
  // The reply to a latest or newer request.
  virtual void successfullyLoadedTweets(const base::Data& data) = 0;
  // The reply to an older request.
  virtual void successfullyLoadedOlderTweets(const base::Data& data) = 0;
  // Refused arguments or device account (code 500), or an HTTP failure
  // (the request's error, none when only the status was wrong).
  virtual void failedLoadingTweets(const std::optional<base::Error>& error) = 0;
};

// The user-timeline path of the microblog API.
inline constexpr const char* kUserTimelinePath = "/1.1/statuses/user_timeline.json";
// User defaults of the selected device microblog account.
inline constexpr const char* kTwitterAccountAutoPostingKey = "twitterAccountAutoPosting";

// Reads the event account's tweets from the microblog API, signed with the
// device account the user selected. Calls from any thread; callbacks on
// the account and request queues. The callbacks hold the loader weakly.
class KVTTweetLoader : public std::enable_shared_from_this<KVTTweetLoader> {
 public:
  // The latest 50; reported as newer tweets.
  void loadTweetsFrom(const std::string& username);
  // Newer than a stored tweet (identifier of digits).
  void loadTweetsSince(const std::string& tweetId, const std::string& username);
  // That tweet and older; reported as older tweets.
  void loadTweetsBefore(const std::string& tweetId, const std::string& username);

  // The configured screen name of the event account for the language
  // setting and the device locale; empty without a configuration.
  std::string twitterAccount() const;
  virtual base::Locale getLocale() const { return base::Locale::current(); }
  // Forgets the selected device account and switches automatic posting off.
  static void unSelectAccount();

  // The pieces of a request, one place each to replace them.
  // A new account store for each request.
  virtual std::shared_ptr<services::AccountStore> accountStore() const;
  // A GET of the address with no parameters.
  virtual services::SocialRequest createTWRequest(const std::string& url) const;
  // The handlers of the account access and of the request, as used.
  virtual services::AccountStore::AccessHandler createCompletionHandler(
      services::AccountStore::AccessHandler handler) const {
    return handler;
  }
  virtual services::SocialRequest::Handler createTWRequestHandler(
      services::SocialRequest::Handler handler) const {
    return handler;
  }

  bool loading() const { return loading_; }
  void setLoading(bool loading) { loading_ = loading; }
  std::shared_ptr<KVTTweetLoaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTTweetLoaderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  virtual ~KVTTweetLoader() = default;

 private:
  void doLoad(const std::string& tweetId, const std::string& username, bool newer);
  void executeRequest(const std::string& username, const std::string& url, bool newer);
  void fail(const std::optional<base::Error>& error);

  bool loading_ = false;
  std::weak_ptr<KVTTweetLoaderDelegate> delegate_;
};

// Reads a microblog reply. Stateless; any thread.
class KVTTweetModelParser {
 public:
  // The reply's JSON value (an array of tweets), or none for empty data or
  // text that is no JSON.
  std::optional<base::Value> createModelFromJSON(const base::Data& data) const;
};
