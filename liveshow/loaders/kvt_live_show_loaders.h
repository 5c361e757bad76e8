/*
 * Declares the live show loaders as instances of one template that binds a delegate protocol's
 * three operations at compile time. Each concrete loader then only supplies its path format, its
 * ETag prefix and a load method that calls start. The conditional loader base calls the report
 * hooks, and these forward to a weakly held delegate. The voting configuration loader overrides
 * only the success and failure hooks and keeps its own delegate.
 */
#pragma once

#include <memory>
#include <string>

#include "content/loaders/kvt_conditional_loader.h"

// The show's resources on the content back end: four conditional loaders
// (artists, running order, results, voting table) with an ETag per event,
// and the voting configuration's plain loader beside them. Each reports to
// its own delegate protocol; the owning service sets the delegate and calls
// storeEtag once it has stored the reply. Main thread.

class KVTArtistLoaderDelegate {
 public:
  // Virtual so that an implementation held through a pointer to this protocol is destroyed whole.
  virtual ~KVTArtistLoaderDelegate() = default;
  virtual void successfullyLoadedArtists(const base::Data& data) = 0;
  // Reached through reportNotModified. It passes no data, because the reply carried nothing new to
  // store.
  virtual void noReloadOfArtistsNecessary() = 0;
  virtual void failedLoadingArtists(const base::Error& error) = 0;
};

// The artist protocol's three outcomes, for the running order.
class KVTRunningOrderLoaderDelegate {
 public:
  virtual ~KVTRunningOrderLoaderDelegate() = default;
  virtual void successfullyLoadedRunningOrder(const base::Data& data) = 0;
  virtual void noReloadOfRunningOrderNecessary() = 0;
  virtual void failedLoadingRunningOrder(const base::Error& error) = 0;
};

class KVTResultsLoaderDelegate {
 public:
  virtual ~KVTResultsLoaderDelegate() = default;
  virtual void successfullyLoadedResults(const base::Data& data) = 0;
  virtual void noReloadOfResultsNecessary() = 0;
  virtual void failedLoadingResults(const base::Error& error) = 0;
};

// The same three outcomes for the voting table, routed through the template like the others.
class KVTVotingTableLoaderDelegate {
 public:
  virtual ~KVTVotingTableLoaderDelegate() = default;
  virtual void successfullyLoadedVotes(const base::Data& data) = 0;
  virtual void noReloadOfVotesNecessary() = 0;
  virtual void failedLoadingVotes(const base::Error& error) = 0;
};

// Only two outcomes, because the configuration loader reports nothing for a not-modified reply.
class KVTVotingConfigurationLoaderDelegate {
 public:
  virtual ~KVTVotingConfigurationLoaderDelegate() = default;
  virtual void successfullyLoadedVotingConfiguration(const base::Data& data) = 0;
  virtual void failedLoadingVotingConfiguration(const base::Error& error) = 0;
};

// In each path format, %@ marks the place of the event name that the load method receives.
inline constexpr const char* kArtistsPathFormat = "/api/v1/liveshow/artists/%@";
inline constexpr const char* kRunningOrderPathFormat = "/api/v1/liveshow/runOrders/%@";
inline constexpr const char* kResultsPathFormat = "/api/v1/liveshow/results/%@";
inline constexpr const char* kVotingTablePathFormat = "/api/v1/liveshow/votingTable/%@";
inline constexpr const char* kVotingConfigPathFormat = "/api/v1/liveshow/votingConfig/%@";
// ETag key prefixes; the event name follows directly.
inline constexpr const char* kArtistEtagPrefix = "lt_artist_etag_";
inline constexpr const char* kRunningOrderEtagPrefix = "lt_running_order_etag_";
inline constexpr const char* kResultEtagPrefix = "lt_result_etag_";
inline constexpr const char* kVotesEtagPrefix = "lt_votes_etag";

// A family member that forwards its outcomes to a delegate of protocol D
// through three of D's operations.
template <typename D, void (D::*Success)(const base::Data&), void (D::*NotModified)(),
          void (D::*Failure)(const base::Error&)>
class KVTLiveShowLoader : public KVTConditionalLoader {
 public:
  // Null once the delegate has been destroyed or was never set, so callers must check the result.
  std::shared_ptr<D> delegate() const { return delegate_.lock(); }
  // Held weakly, so the loader never keeps its delegate alive. A new call replaces the old
  // delegate.
  void setDelegate(std::weak_ptr<D> d) { delegate_ = std::move(d); }

 protected:
  using KVTConditionalLoader::KVTConditionalLoader;
  void reportSuccess(const base::Data& body) override {
    // Locks once for each outcome; if the delegate has gone, the outcome is dropped without a
    // call. For KVTArtistLoader, the member pointer Success selects successfullyLoadedArtists.
    if (auto d = delegate_.lock()) ((*d).*Success)(body);
  }
  void reportNotModified() override {
    if (auto d = delegate_.lock()) ((*d).*NotModified)();
  }
  void reportFailure(const base::Error& error) override {
    if (auto d = delegate_.lock()) ((*d).*Failure)(error);
  }

 private:
  std::weak_ptr<D> delegate_;
};

class KVTArtistLoader
    : public KVTLiveShowLoader<KVTArtistLoaderDelegate,
                               &KVTArtistLoaderDelegate::successfullyLoadedArtists,
                               &KVTArtistLoaderDelegate::noReloadOfArtistsNecessary,
                               &KVTArtistLoaderDelegate::failedLoadingArtists> {
 public:
  // The base takes the path format and the ETag prefix, and the event name completes the key:
  // "lt_artist_etag_" and the event "final" give "lt_artist_etag_final".
  KVTArtistLoader() : KVTLiveShowLoader({kArtistsPathFormat, kArtistEtagPrefix}) {}
  // Set the delegate before this call, or any outcome reported is lost.
  void loadArtistsByEvent(const std::string& eventName) { start(eventName); }
};

class KVTRunningOrderLoader
    : public KVTLiveShowLoader<KVTRunningOrderLoaderDelegate,
                               &KVTRunningOrderLoaderDelegate::successfullyLoadedRunningOrder,
                               &KVTRunningOrderLoaderDelegate::noReloadOfRunningOrderNecessary,
                               &KVTRunningOrderLoaderDelegate::failedLoadingRunningOrder> {
 public:
  KVTRunningOrderLoader() : KVTLiveShowLoader({kRunningOrderPathFormat, kRunningOrderEtagPrefix}) {}
  void loadRunningOrderByEvent(const std::string& eventName) { start(eventName); }
};

class KVTResultsLoader
    : public KVTLiveShowLoader<KVTResultsLoaderDelegate,
                               &KVTResultsLoaderDelegate::successfullyLoadedResults,
                               &KVTResultsLoaderDelegate::noReloadOfResultsNecessary,
                               &KVTResultsLoaderDelegate::failedLoadingResults> {
 public:
  KVTResultsLoader() : KVTLiveShowLoader({kResultsPathFormat, kResultEtagPrefix}) {}
  void loadResultsByEvent(const std::string& eventName) { start(eventName); }
};

class KVTVotingTableLoader
    : public KVTLiveShowLoader<KVTVotingTableLoaderDelegate,
                               &KVTVotingTableLoaderDelegate::successfullyLoadedVotes,
                               &KVTVotingTableLoaderDelegate::noReloadOfVotesNecessary,
                               &KVTVotingTableLoaderDelegate::failedLoadingVotes> {
 public:
  KVTVotingTableLoader() : KVTLiveShowLoader({kVotingTablePathFormat, kVotesEtagPrefix}) {}
  void loadVotesByEvent(const std::string& eventName) { start(eventName); }
};

// Plain GET of the voting configuration: no ETag. Only a 200 reply is a
// success; any other status is a failure, so an error page never reaches
// the store as a configuration.
class KVTVotingConfigurationLoader : public KVTConditionalLoader {
 public:
  KVTVotingConfigurationLoader()
      : KVTConditionalLoader({kVotingConfigPathFormat, {}, true, false}) {}
  void loadVotingConfigurationByEvent(const std::string& eventName) { start(eventName); }

  std::shared_ptr<KVTVotingConfigurationLoaderDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KVTVotingConfigurationLoaderDelegate> d) {
    delegate_ = std::move(d);
  }

 protected:
  // Follows the same weak-delegate rule as the template: nothing is called once the delegate is
  // gone.
  void reportSuccess(const base::Data& body) override {
    if (auto d = delegate_.lock()) d->successfullyLoadedVotingConfiguration(body);
  }
  void reportFailure(const base::Error& error) override {
    if (auto d = delegate_.lock()) d->failedLoadingVotingConfiguration(error);
  }

 private:
  std::weak_ptr<KVTVotingConfigurationLoaderDelegate> delegate_;
};
