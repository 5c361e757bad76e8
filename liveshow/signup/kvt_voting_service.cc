/*
 * Submits a vote for a voting code through the poster and turns the poster's reply into one
 * delegate message. Before posting, it drops the tap while a post is in flight and refuses an
 * empty code or a set stop flag for the current show. It then builds a client credential from the
 * keychain identity and two certificate files. The reply's ending picks the message and decides
 * whether the show's stop flag is set, so that later submissions fail before reaching the network.
 * Create the service with init so the poster reports back to it.
 */
#include "liveshow/signup/kvt_voting_service.h"

#include <ctime>

#include "liveshow/signup/kvt_signup_service.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/base/file_manager.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

constexpr const char* kGeneralError = "voting_general_error_text";
constexpr const char* kExceededError = "voting_exceeded_error_text";
constexpr const char* kPrePostError = "voting_pre_post_invalid_error_text";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Only "sf1", "sf2" and "fin" have a show date; any other event name gives none, and the flag name
// then carries no day.
std::optional<base::Date> showDate(const KVTConfig& config, const std::string& event) {
  if (event == "sf1") return config.semiFinal1();
  if (event == "sf2") return config.semiFinal2();
  if (event == "fin") return config.final();
  return std::nullopt;
}

// Formats the date's calendar day in UTC as year-month-day, so the flag name does not depend on
// the device's time zone.
std::string dayOf(const base::Date& date) {
  auto t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

std::shared_ptr<KVTVotingService> KVTVotingService::init() {
  auto self = std::make_shared<KVTVotingService>();
  self->keyChainHelper_ = std::make_shared<KVTKeychainHelper>();
  self->votingPoster_ = std::make_shared<KVTVotingPoster>();
  self->votingPoster_->setLoading(false);
  // The service must already be held by a shared pointer here, which is why construction goes
  // through init.
  self->votingPoster_->setDelegate(self);
  return self;
}

std::string KVTVotingService::preventPostingFlagName() {
  auto config = screen_kit::storedConfig();
  // Without a stored configuration the event is empty and the name is just "noMoreVoting-".
  std::string event = config ? config->eventName().value_or("") : "";
  std::string name = "noMoreVoting-" + event;
  if (config) {
    if (auto date = showDate(*config, event)) name += "-" + dayOf(*date);
  }
  return name;
}

void KVTVotingService::submitVoteForDDI(const std::string& ddi) {
  // While a post is in flight the tap is dropped without any delegate message.
  if (votingPoster_->loading()) return;
  auto d = delegate();
  // An empty code, or a stop already recorded for this show, fails with the general text and
  // nothing is posted.
  if (ddi.empty() || base::UserDefaults::standardUserDefaults()->boolForKey(
                         preventPostingFlagName())) {
    if (d) d->failedToSubmitVote(screen_kit::localizedText(kGeneralError));
    return;
  }
  auto credential = createCredentials();
  // Any missing identity or certificate is reported as missing authentication rather than as an
  // error text.
  if (!credential) {
    if (d) d->failedNoAuthentication();
    return;
  }
  votingPoster_->submitVoteForDDI(ddi, credential);
}

std::shared_ptr<const sec::Certificate> KVTVotingService::loadCertificate(const char* fileName) {
  auto path = KVTSignupService::supportFile(fileName);
  if (!path) return nullptr;
  auto bytes = base::FileManager::contentsAtPath(*path);
  if (!bytes) return nullptr;
  return sec::Certificate::fromDER(*bytes);
}

std::shared_ptr<const KVTURLCredential> KVTVotingService::createCredentials() const {
  auto identity = keyChainHelper_->identityFromKeychain(kKVTPrivateKeyTag);
  auto client = loadCertificate(KVTSignupService::kClientCertFile);
  auto root = loadCertificate(KVTSignupService::kRootCertFile);
  // All three parts are required; a single missing one yields no credential.
  if (!identity || !client || !root) return nullptr;
  auto credential = std::make_shared<KVTURLCredential>();
  credential->identity = identity;
  credential->certificates = {root, client};
  return credential;
}

void KVTVotingService::successfullyPostedVote(const base::Data& reply) {
  auto d = delegate();
  // Reply bytes that are not valid UTF-8 become empty text, which matches no ending and falls to
  // the general error.
  std::string text(reply.begin(), reply.end());
  if (!base::isValidUTF8(text)) text.clear();
  // Records the stop under the current show's flag name, so every later submitVoteForDDI fails
  // before posting.
  auto stop = [] {
    base::UserDefaults::standardUserDefaults()->setBool(preventPostingFlagName(), true);
  };
  // Endings are tested in order. "- limit exceed" and "- postvoting" both stop voting; "- invalid
  // vote" and "- prevoting" show the pre/post text but leave voting open.
  if (!text.empty() && endsWith(text, "- valid vote")) {
    if (d) d->successfullySubmittedVote();
  } else if (endsWith(text, "- limit exceed")) {
    stop();
    if (d) d->failedToSubmitVote(screen_kit::localizedText(kExceededError));
  } else if (endsWith(text, "- invalid vote") || endsWith(text, "- prevoting")) {
    if (d) d->failedToSubmitVote(screen_kit::localizedText(kPrePostError));
  } else if (endsWith(text, "- postvoting")) {
    stop();
    if (d) d->failedToSubmitVote(screen_kit::localizedText(kPrePostError));
  } else {
    if (d) d->failedToSubmitVote(screen_kit::localizedText(kGeneralError));
  }
}

void KVTVotingService::failedPostingVote(const base::Error&) {
  // The error's details are not used; every transport failure shows the general text.
  if (auto d = delegate()) d->failedToSubmitVote(screen_kit::localizedText(kGeneralError));
}
