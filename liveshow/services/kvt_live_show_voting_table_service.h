#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveshow/loaders/kvt_live_show_loaders.h"
#include "liveshow/loaders/kvt_live_show_parsers.h"
#include "liveshow/model/kvt_live_show_entities.h"

using KVTVotingTable = std::vector<std::shared_ptr<KVTVotingTableEntry>>;

// What the voting table service tells its screen; main thread.
class KVTLiveShowVotingTableServiceDelegate {
 public:
  virtual ~KVTLiveShowVotingTableServiceDelegate() = default;
  virtual void successfullyLoadedVotingTable(const KVTVotingTable& entries,
                                             std::shared_ptr<KVTVotingConfiguration> config,
                                             const std::string& event) = 0;
  // `event` is none only when the event name itself is missing.
  virtual void failedLoadingVotingTable(const std::string& message,
                                        const std::optional<std::string>& event) = 0;
  virtual void failedLoadingNoLiveMode() = 0;
  // The back end refuses this viewer a vote.
  virtual void notAllowedToVote(const std::string& message) = 0;
};

inline constexpr const char* kVotingConfigImportWorkingName = "Voting Config BG Persist";
inline constexpr const char* kVotingTableImportWorkingName = "Voting Table BG Persist";
inline constexpr const char* kVotingTableLoadingErrorTextKey = "voting_table_loading_error_text";
inline constexpr const char* kVotingTableNotAllowedTextPrefix = "voting_table_not_allowed_text_";

// Loads the viewer's voting configuration and then the voting table of the
// current event, stores both, and joins each entry to its artist. The
// screen owns it; the delegate is held weakly. Main thread only.
class KVTLiveShowVotingTableService
    : public KVTVotingTableLoaderDelegate,
      public KVTVotingConfigurationLoaderDelegate,
      public std::enable_shared_from_this<KVTLiveShowVotingTableService> {
 public:
  static std::shared_ptr<KVTLiveShowVotingTableService> init();

  std::shared_ptr<KVTLiveShowVotingTableServiceDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KVTLiveShowVotingTableServiceDelegate> d) {
    delegate_ = std::move(d);
  }

  void loadVotingTable();
  // The first stored entry with the code, joined to its artist; none when
  // there is no such entry or artist.
  std::shared_ptr<KVTVotingTableEntry> votingTableEntryByDDI(const std::string& ddi);

  void doLoadVotingTable();
  // Whether the table last reported is the stored one (not modified, or
  // not loaded), not a reply just imported.
  bool servedStoredTable() const { return servedStoredTable_; }
  KVTVotingTable associateVotingTableWithArtist(const KVTVotingTable& entries);
  void checkIfCountryExistsOrFails();
  void checkIfVotingTableExistsOrNotify();
  std::optional<std::string> eventName() const;
  bool isReachable() const;

  const std::shared_ptr<KVTVotingTableLoader>& votingTableLoader() const {
    return votingTableLoader_;
  }
  const std::shared_ptr<KVTVotingConfigurationLoader>& countryTableLoader() const {
    return countryTableLoader_;
  }

  void successfullyLoadedVotingConfiguration(const base::Data& data) override;
  void failedLoadingVotingConfiguration(const base::Error& error) override;
  void successfullyLoadedVotes(const base::Data& data) override;
  void noReloadOfVotesNecessary() override;
  void failedLoadingVotes(const base::Error& error) override;

 private:
  KVTLiveShowVotingTableService() = default;
  void fail();
  void report(const KVTVotingTable& entries, bool stored);

  std::weak_ptr<KVTLiveShowVotingTableServiceDelegate> delegate_;
  std::shared_ptr<KVTVotingConfigurationLoader> countryTableLoader_;
  std::shared_ptr<KVTVotingConfigurationModelParser> votingConfigParser_;
  std::shared_ptr<KVTVotingTableLoader> votingTableLoader_;
  std::shared_ptr<KVTVotingTableModelParser> votingTableParser_;
  bool servedStoredTable_ = false;
};
