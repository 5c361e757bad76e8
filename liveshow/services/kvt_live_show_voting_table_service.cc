/*
 * Loads the current event's voting configuration and then its voting table, imports each into the
 * store, and reports the table, each entry joined to its stored artist, together with the stored
 * configuration and the event name. Either step falls back to the stored copy when offline, on a
 * failed load or on a malformed reply. A configuration carrying a "status" key instead ends the
 * chain with notAllowedToVote. report records in servedStoredTable_ whether the table came from
 * the store.
 */
#include "liveshow/services/kvt_live_show_voting_table_service.h"

#include <algorithm>

#include "content/loaders/kvt_stored_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "liveshow/services/kvt_live_show_service.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// An empty array passes.
bool isEntryList(const base::Value& value) {
  if (!value.isArray()) return false;
  return std::all_of(value.array().begin(), value.array().end(),
                     [](const base::Value& v) { return v.isDictionary(); });
}

// The first stored artist with this country code; null when there is none or the object is not a
// KVTArtist.
std::shared_ptr<KVTArtist> storedArtistOf(const std::string& countryCode) {
  return std::dynamic_pointer_cast<KVTArtist>(
      ST_findFirstByAttribute(KVTArtist::kEntityName, "countryCode", base::Value(countryCode)));
}

std::shared_ptr<KVTVotingConfiguration> storedConfiguration() {
  return std::dynamic_pointer_cast<KVTVotingConfiguration>(
      ST_findFirst(KVTVotingConfiguration::kEntityName));
}

}  // namespace

// Both loaders start idle and hold the service only through weak pointers.
std::shared_ptr<KVTLiveShowVotingTableService> KVTLiveShowVotingTableService::init() {
  std::shared_ptr<KVTLiveShowVotingTableService> service(new KVTLiveShowVotingTableService());
  service->countryTableLoader_ = std::make_shared<KVTVotingConfigurationLoader>();
  service->countryTableLoader_->setLoading(false);
  service->countryTableLoader_->setDelegate(
      std::weak_ptr<KVTVotingConfigurationLoaderDelegate>(service));
  service->votingConfigParser_ = std::make_shared<KVTVotingConfigurationModelParser>();
  service->votingTableLoader_ = std::make_shared<KVTVotingTableLoader>();
  service->votingTableLoader_->setLoading(false);
  service->votingTableLoader_->setDelegate(std::weak_ptr<KVTVotingTableLoaderDelegate>(service));
  service->votingTableParser_ = std::make_shared<KVTVotingTableModelParser>();
  return service;
}

std::optional<std::string> KVTLiveShowVotingTableService::eventName() const {
  return KVTCurrentEventName();
}
bool KVTLiveShowVotingTableService::isReachable() const { return screen_kit::internetReachable(); }

void KVTLiveShowVotingTableService::fail() {
  if (auto d = delegate_.lock())
    d->failedLoadingVotingTable(screen_kit::localizedText(kVotingTableLoadingErrorTextKey),
                                eventName());
}

// Only the voting-table loader's flag is checked. A missing or empty event fails with no event,
// "pre-event" gets failedLoadingNoLiveMode, and offline goes to the stored configuration.
void KVTLiveShowVotingTableService::loadVotingTable() {
  if (votingTableLoader_->loading()) return;
  auto event = eventName();
  if (!event || event->empty()) {
    if (auto d = delegate_.lock())
      d->failedLoadingVotingTable(screen_kit::localizedText(kVotingTableLoadingErrorTextKey),
                                  std::nullopt);
    return;
  }
  if (*event == "pre-event") {
    if (auto d = delegate_.lock()) d->failedLoadingNoLiveMode();
    return;
  }
  if (!isReachable()) {
    checkIfCountryExistsOrFails();
    return;
  }
  countryTableLoader_->loadVotingConfigurationByEvent(*event);
}

void KVTLiveShowVotingTableService::successfullyLoadedVotingConfiguration(const base::Data& data) {
  // Keeps the service alive until this handler returns, even if a delegate message drops the
  // screen's reference.
  auto self = shared_from_this();
  base::Value config = votingConfigParser_->createModelFromJSON(data);
  // Only an object can be a configuration (or the refusal).
  if (!config.isDictionary()) {
    checkIfCountryExistsOrFails();
    return;
  }
  // A "status" key marks the refusal: its text key is the prefix plus the event name, and nothing
  // is stored.
  if (config.dictionary().contains("status")) {
    if (auto d = delegate_.lock())
      d->notAllowedToVote(screen_kit::localizedText(std::string(kVotingTableNotAllowedTextPrefix) +
                                                    eventName().value_or("")));
    return;
  }
  // The single configuration is wrapped in an array so it replaces the stored ones; unlike the
  // other imports it keeps no ETag.
  auto imported = KVTReplaceStoredObjects(KVTVotingConfiguration::kEntityName, base::Array{config},
                                          kVotingConfigImportWorkingName);
  if (!imported) {
    checkIfCountryExistsOrFails();
    return;
  }
  doLoadVotingTable();
}

void KVTLiveShowVotingTableService::failedLoadingVotingConfiguration(const base::Error&) {
  checkIfCountryExistsOrFails();
}

// Without a stored configuration the chain fails even when a voting table is stored.
void KVTLiveShowVotingTableService::checkIfCountryExistsOrFails() {
  if (!storedConfiguration()) {
    fail();
    return;
  }
  doLoadVotingTable();
}

void KVTLiveShowVotingTableService::doLoadVotingTable() {
  if (!isReachable()) {
    checkIfVotingTableExistsOrNotify();
    return;
  }
  votingTableLoader_->loadVotesByEvent(eventName().value_or(""));
}

void KVTLiveShowVotingTableService::successfullyLoadedVotes(const base::Data& data) {
  auto self = shared_from_this();
  base::Value entries = votingTableParser_->createModelFromJSON(data);
  if (!isEntryList(entries)) {
    checkIfVotingTableExistsOrNotify();
    return;
  }
  const auto etag = votingTableLoader_->tmpEtag();
  std::weak_ptr<KVTVotingTableLoader> loader = votingTableLoader_;
  auto imported = KVTReplaceStoredObjects(KVTVotingTableEntry::kEntityName, entries.array(),
                                          kVotingTableImportWorkingName, [loader, etag](bool ok) {
                                            if (auto l = loader.lock(); l && ok) l->storeEtag(etag);
                                          });
  if (!imported) {
    checkIfVotingTableExistsOrNotify();
    return;
  }
  // Fresh entries are joined and reported with stored false.
  report(associateVotingTableWithArtist(KVTObjectsOf<KVTVotingTableEntry>(*imported)), false);
}

void KVTLiveShowVotingTableService::noReloadOfVotesNecessary() {
  // Nothing stored to serve: loaded again without the ETag.
  auto stored = ST_findAll(KVTVotingTableEntry::kEntityName);
  // If no reload starts, the check below finds nothing and fails.
  if ((!stored || stored->empty()) && votingTableLoader_->reloadUnconditionally()) return;
  checkIfVotingTableExistsOrNotify();
}
void KVTLiveShowVotingTableService::failedLoadingVotes(const base::Error&) {
  checkIfVotingTableExistsOrNotify();
}

void KVTLiveShowVotingTableService::checkIfVotingTableExistsOrNotify() {
  // Stored entries are served sorted by ddi; none ends with the error text.
  auto stored = ST_findAllSortedBy(KVTVotingTableEntry::kEntityName, "ddi", true);
  auto entries = stored ? KVTObjectsOf<KVTVotingTableEntry>(*stored) : KVTVotingTable();
  if (entries.empty()) {
    fail();
    return;
  }
  report(associateVotingTableWithArtist(entries), true);
}

void KVTLiveShowVotingTableService::report(const KVTVotingTable& entries, bool stored) {
  // Set before the delegate is told, so it already holds while the delegate runs.
  servedStoredTable_ = stored;
  if (auto d = delegate_.lock())
    d->successfullyLoadedVotingTable(entries, storedConfiguration(), eventName().value_or(""));
}

// Entries whose country has no stored artist are dropped and the rest keep their order: entries
// SE, XX, NO with artists SE and NO give SE, NO. The artist is written onto the entry objects
// themselves.
KVTVotingTable KVTLiveShowVotingTableService::associateVotingTableWithArtist(
    const KVTVotingTable& entries) {
  KVTVotingTable joined;
  for (const auto& entry : entries) {
    auto artist = storedArtistOf(entry->countryCode());
    if (!artist) continue;
    entry->artist = artist;
    joined.push_back(entry);
  }
  return joined;
}

// Null when no entry has this ddi or its country has no stored artist.
std::shared_ptr<KVTVotingTableEntry> KVTLiveShowVotingTableService::votingTableEntryByDDI(
    const std::string& ddi) {
  auto entry = std::dynamic_pointer_cast<KVTVotingTableEntry>(
      ST_findFirstByAttribute(KVTVotingTableEntry::kEntityName, "ddi", base::Value(ddi)));
  if (!entry) return nullptr;
  auto artist = storedArtistOf(entry->countryCode());
  if (!artist) return nullptr;
  entry->artist = artist;
  return entry;
}
