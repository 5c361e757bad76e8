#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/social/kvt_sharing_song.h"
#include "shell/social/kvt_twitter_defaults.h"

// What the music shop needs of the two sharing services, and a seam through
// which the shell's services plug in. Until they do, the fallbacks keep the
// users' choices in the shared user defaults and report every share as
// failed, so a purchase always ends in the store. Results may arrive on any
// thread; the shop moves its screen work to the main thread.

class KVTShopTwitterDelegate {
 public:
  virtual ~KVTShopTwitterDelegate() = default;
  virtual void successfullySharedSong(const KVTSharingSong& song) = 0;
  virtual void failedSharingSongOrVote(const std::string& message) = 0;
  // No device account to post with.
  virtual void failedPostingNoAccount() = 0;
};

class KVTShopFriendnetDelegate {
 public:
  virtual ~KVTShopFriendnetDelegate() = default;
  virtual void successfullySharedSongToFN(const KVTSharingSong& song) = 0;
  virtual void failedSharingSongOrVoteToFN(const std::string& message) = 0;
  virtual void successfullyLoggedIntoFriendnet() = 0;
  virtual void failedLoggingIntoFriendnet(const std::string& message) = 0;
  virtual void successfullyAddedWritePermission() = 0;
  virtual void failedAddingWritePermission(const std::string& message) = 0;
};

// The microblog side. The delegate is held weakly.
class KVTShopTwitterSharing {
 public:
  virtual ~KVTShopTwitterSharing() = default;
  // The first-time question is still to be asked.
  virtual bool firstAutoPost() const = 0;
  virtual void setFirstAutoPost(bool first) = 0;
  virtual bool automaticPosting() const = 0;
  // Without a selected account NO is stored unless `force`.
  virtual void setAutomaticPosting(bool on, bool force) = 0;
  // Posts the song; the outcome goes to the delegate.
  virtual void shareSong(const KVTSharingSong* song) = 0;
  virtual void setDelegate(std::weak_ptr<KVTShopTwitterDelegate> delegate) = 0;
};

// The social network side. The delegate is held strongly: the shop clears
// it at the end of each purchase.
class KVTShopFriendnetSharing {
 public:
  virtual ~KVTShopFriendnetSharing() = default;
  virtual bool firstAutoPost() const = 0;
  virtual void setFirstAutoPost(bool first) = 0;
  virtual bool automaticPosting() const = 0;
  // Stores the value only while logged in, else NO.
  virtual void setAutomaticPosting(bool on) = 0;
  // True when the post went out (its outcome follows); false when the
  // service reported a failure or started a login or permission request.
  virtual bool shareSong(const KVTSharingSong* song) = 0;
  virtual void setDelegate(std::shared_ptr<KVTShopFriendnetDelegate> delegate) = 0;
};

// Makers of the two sides; an empty maker gives the fallback.
struct KVTShopSharingFactory {
  std::function<std::shared_ptr<KVTShopTwitterSharing>()> twitter;
  std::function<std::shared_ptr<KVTShopFriendnetSharing>()> friendnet;
};
// Installs the makers (the application's start-up; tests). Main thread.
void KVTSetShopSharingFactory(KVTShopSharingFactory factory);
std::shared_ptr<KVTShopTwitterSharing> KVTMakeShopTwitterSharing();
std::shared_ptr<KVTShopFriendnetSharing> KVTMakeShopFriendnetSharing();
