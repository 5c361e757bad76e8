#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveshow/loaders/kvt_live_show_loaders.h"
#include "liveshow/loaders/kvt_live_show_parsers.h"
#include "liveshow/model/kvt_act.h"
#include "liveshow/model/kvt_live_show_entities.h"

// The rows of a show's results: the qualifiers of a semi-final, or the
// final's scoreboard.
struct KVTResults {
  std::vector<std::shared_ptr<KVTArtist>> qualifiers;
  std::vector<std::shared_ptr<KVTFinalResult>> scoreboard;
  bool empty() const { return qualifiers.empty() && scoreboard.empty(); }
};

// What the results service tells its screen; main thread.
class KVTLiveShowResultServiceDelegate {
 public:
  virtual ~KVTLiveShowResultServiceDelegate() = default;
  virtual void successfullyLoadedResults(const KVTResults& rows, const std::string& event) = 0;
  // `event` is none only when the event name itself is missing.
  virtual void failedLoadingResults(const std::string& message,
                                    const std::optional<std::string>& event) = 0;
  virtual void failedLoadingNoLiveMode() = 0;
};

inline constexpr const char* kResultsLoadingErrorTextKey = "results_loading_error_text";
// Seconds before the stored results are served when offline.
inline constexpr double kOfflineResultsDelay = 1.0;

// Loads the results of the current event; the last good reply of each event
// is kept in the user defaults under the event name + "resultsStorage". A
// reply is stored only once its rows could be built, so a malformed one
// never replaces the last good one. The screen owns it; the delegate is
// held weakly. Main thread only.
class KVTLiveShowResultService : public KVTResultsLoaderDelegate,
                                 public std::enable_shared_from_this<KVTLiveShowResultService> {
 public:
  static std::shared_ptr<KVTLiveShowResultService> init();

  std::shared_ptr<KVTLiveShowResultServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTLiveShowResultServiceDelegate> d) { delegate_ = std::move(d); }

  // Starts a load; a busy loader is replaced and no longer heard: the
  // screen takes one answer per load, and the later request's is the one
  // it asked for last.
  void loadResults();
  void reInitLoader();
  std::string keyForUserDefaults() const;
  void checkIfResultsExistOrFail();

  // Rows of a reply; none when the reply has the wrong shape.
  static std::optional<KVTResults> createArtistsForSemiFinalResultTable(const base::Value& reply);
  static std::optional<KVTResults> createResultsForFinalResultTable(const base::Value& reply);
  static base::Dictionary findLocalizedNames(const std::string& countryCode,
                                             const base::Value& names);
  static std::vector<std::shared_ptr<KVTFinalResult>> findVotes(const std::string& countryCode,
                                                                const base::Value& results,
                                                                const base::Value& names);
  std::optional<std::string> eventName() const;
  bool isReachable() const;

  const std::shared_ptr<KVTResultsLoader>& resultsLoader() const { return resultsLoader_; }

  void successfullyLoadedResults(const base::Data& data) override;
  void noReloadOfResultsNecessary() override;
  void failedLoadingResults(const base::Error& error) override;

 private:
  KVTLiveShowResultService() = default;
  std::optional<KVTResults> rowsOf(const base::Value& reply) const;
  void fail();

  std::weak_ptr<KVTLiveShowResultServiceDelegate> delegate_;
  std::shared_ptr<KVTResultsLoader> resultsLoader_;
  std::shared_ptr<KVTResultModelParser> resultParser_;
};
