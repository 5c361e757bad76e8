#pragma once

#include <memory>
#include <optional>
#include <string>

#include "liveshow/signup/kvt_keychain_helper.h"
#include "liveshow/signup/kvt_voting_poster.h"

class KVTVotingServiceDelegate {
 public:
  virtual ~KVTVotingServiceDelegate() = default;
  virtual void successfullySubmittedVote() = 0;
  virtual void failedToSubmitVote(const std::string& message) = 0;
  virtual void failedNoAuthentication() = 0;
};

// Casts a vote over HTTPS with the identity the sign-up installed: checks
// the show's stop flag, assembles the client credential and reads the
// gateway's reply. Main thread.
class KVTVotingService : public KVTVotingPosterDelegate,
                         public std::enable_shared_from_this<KVTVotingService> {
 public:
  static std::shared_ptr<KVTVotingService> init();

  const std::shared_ptr<KVTKeychainHelper>& keyChainHelper() const { return keyChainHelper_; }
  const std::shared_ptr<KVTVotingPoster>& votingPoster() const { return votingPoster_; }
  std::shared_ptr<KVTVotingServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTVotingServiceDelegate> d) { delegate_ = std::move(d); }

  void submitVoteForDDI(const std::string& ddi);
  // The user default that stops voting for the current show: "noMoreVoting-"
  // and the event name, then the show's day when the configuration has it,
  // so that a stop of last year's show leaves this year's open.
  static std::string preventPostingFlagName();
  std::shared_ptr<const KVTURLCredential> createCredentials() const;
  // A certificate from a DER file of Application Support, or null.
  static std::shared_ptr<const sec::Certificate> loadCertificate(const char* fileName);

  void successfullyPostedVote(const base::Data& reply) override;
  void failedPostingVote(const base::Error& error) override;

 private:
  std::shared_ptr<KVTKeychainHelper> keyChainHelper_;
  std::shared_ptr<KVTVotingPoster> votingPoster_;
  std::weak_ptr<KVTVotingServiceDelegate> delegate_;
};
