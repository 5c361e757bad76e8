/*
 * Supplies the shop's two sharing sides: a maker installed through KVTSetShopSharingFactory is
 * used when it returns an object, otherwise a fallback is made. The fallback microblog side keeps
 * its choices in the standard user defaults and never posts; the fallback Friendnet side passes
 * its choices to the shell's Friendnet service and reports every share as failed.
 */
#include "content/shop/kvt_shop_sharing.h"

#include "content/content_support.h"
#include "foundation/reachability/reachability.h"
#include "platform/base/user_defaults.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/social/kvt_friendnet_service.h"

namespace {

KVTShopSharingFactory& factory() {
  // Allocated once and never destroyed, so it stays usable during static destruction;
  // KVTSetShopSharingFactory replaces its contents.
  static auto* f = new KVTShopSharingFactory;
  return *f;
}

base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }

// Keeps the choices; has no account to post with.
class FallbackTwitter : public KVTShopTwitterSharing {
 public:
  bool firstAutoPost() const override { return defaults().boolForKey(kTwitterFirstAutoPostingKey); }
  void setFirstAutoPost(bool first) override {
    defaults().setBool(kTwitterFirstAutoPostingKey, first);
  }
  bool automaticPosting() const override { return defaults().boolForKey(kTwitterAutoPostingKey); }
  void setAutomaticPosting(bool on, bool force) override {
    // Without a stored account identifier the value is false unless force is set: on=true,
    // force=false and no account stores false.
    const bool account = !defaults().stringForKey(kTwitterAccountIdentifierKey).empty();
    defaults().setBool(kTwitterAutoPostingKey, (account || force) ? on : false);
  }
  void shareSong(const KVTSharingSong* song) override {
    // No delegate means nothing happens; a null song or no connection reports the post error text,
    // and otherwise the missing account is reported.
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (!song || !screen_kit::internetReachable()) {
      delegate->failedSharingSongOrVote(screen_kit::localizedText("twitter_post_error_text"));
      return;
    }
    delegate->failedPostingNoAccount();
  }
  void setDelegate(std::weak_ptr<KVTShopTwitterDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

 private:
  std::weak_ptr<KVTShopTwitterDelegate> delegate_;
};

// The shell's Friendnet service for the choices; posts nothing.
class FallbackFriendnet : public KVTShopFriendnetSharing {
 public:
  FallbackFriendnet() : service_(KVTFriendnetService::create()) {}
  bool firstAutoPost() const override { return service_->firstAutoPost(); }
  void setFirstAutoPost(bool first) override { service_->setFirstAutoPost(first); }
  bool automaticPosting() const override { return service_->automaticPosting(); }
  void setAutomaticPosting(bool on) override { service_->setAutomaticPosting(on); }
  // Reports failure and returns false, the value the interface gives for a failed share.
  bool shareSong(const KVTSharingSong*) override {
    // Held for the call: the delegate may clear itself while handling it.
    auto delegate = delegate_;
    if (delegate)
      delegate->failedSharingSongOrVoteToFN(screen_kit::localizedText("friendnet_post_error_text"));
    return false;
  }
  void setDelegate(std::shared_ptr<KVTShopFriendnetDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

 private:
  std::shared_ptr<KVTFriendnetService> service_;
  std::shared_ptr<KVTShopFriendnetDelegate> delegate_;
};

}  // namespace

void KVTSetShopSharingFactory(KVTShopSharingFactory f) { factory() = std::move(f); }

std::shared_ptr<KVTShopTwitterSharing> KVTMakeShopTwitterSharing() {
  // A maker that is empty or returns null gives the fallback.
  if (factory().twitter)
    if (auto made = factory().twitter()) return made;
  return std::make_shared<FallbackTwitter>();
}

std::shared_ptr<KVTShopFriendnetSharing> KVTMakeShopFriendnetSharing() {
  if (factory().friendnet)
    if (auto made = factory().friendnet()) return made;
  return std::make_shared<FallbackFriendnet>();
}
