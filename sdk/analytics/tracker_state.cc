/*
 * Holds one tracker's hit parameters in an ANAModel and derives the values sent with hits from
 * what the caller sets. The factory checks the identity strings. The constructor writes them into
 * the model, then applies app version, anonymization and sample rate. Values that last go in
 * through set, and values for the next hit only go through setTemporary. The default dispatch
 * addresses are shared by the whole process and guarded by a mutex, while everything else relies
 * on the owning tracker to serialise calls.
 */
#include "sdk/analytics/tracker_state.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/hit_util.h"

namespace {

// Unit name given to every error line logged from this file.
constexpr const char* kTrackerStateUnit = "ANATrackerState";

// Guards both default addresses, because one thread may build a state while another replaces the
// defaults.
std::mutex gDefaultsMutex;
std::string gHttpDefault = "http://collect.analytics.kvt.example/collect";
std::string gHttpsDefault = "https://ssl.collect.analytics.kvt.example/collect";

// An absent string is passed on as a default-constructed base::Value rather than skipped, so the
// model receives a value for the key either way.
base::Value textValue(const std::optional<std::string>& v) {
  return v ? base::Value(*v) : base::Value();
}

// A reference without a scheme still parses: it is then simply not HTTP.
bool hasScheme(const std::string& url, const char* wanted, bool* parsed) {
  // Reports through parsed whether the text is a URL at all, so callers can tell a malformed
  // address from one with the wrong scheme. A parsed URL without a scheme returns false with
  // parsed true. The scheme is lowercased first, so "HTTPS" matches "https".
  auto u = base::URL::fromString(url);
  *parsed = u.has_value();
  if (!*parsed || !u->scheme()) return false;
  return base::asciiLowercase(*u->scheme()) == wanted;
}

}  // namespace

// Checks run in the order tracking id, app name, client id, and only the first failure is logged.
// Only emptiness is tested, so a whitespace-only id passes.
std::shared_ptr<ANATrackerState> ANATrackerState::trackerStateWithTrackingId(
    const std::string& trackingId, const std::string& clientId, const std::string& appName,
    const std::optional<std::string>& appVersion) {
  if (trackingId.empty()) {
    ANA_ERROR(kTrackerStateUnit, "Tracking ID must not be nil or empty.");
    return nullptr;
  }
  if (appName.empty()) {
    ANA_ERROR(kTrackerStateUnit, "Application name must not be nil or empty.");
    return nullptr;
  }
  if (clientId.empty()) {
    ANA_ERROR(kTrackerStateUnit, "Client ID must not be nil or empty.");
    return nullptr;
  }
  return std::make_shared<ANATrackerState>(trackingId, clientId, appName, appVersion);
}

// The dispatch addresses are copied from the defaults here, so a later setDefaultDispatchUrls
// affects only states built after it.
ANATrackerState::ANATrackerState(const std::string& trackingId, const std::string& clientId,
                                 const std::string& appName,
                                 const std::optional<std::string>& appVersion)
    : httpDispatchUrl_(defaultHttpDispatchUrl()), httpsDispatchUrl_(defaultHttpsDispatchUrl()) {
  model_ = std::make_shared<ANAModel>(ANAHitMetaModel::sharedInstance());
  model_->rawSetValue(base::Value(trackingId), "trackingId", false);
  model_->rawSetValue(base::Value(clientId), "clientId", false);
  model_->rawSetValue(base::Value(appName), "appName", false);
  model_->rawSetValue(base::Value("1"), "apiVersion", false);
  model_->rawSetValue(base::Value("mi1b4"), "clientVersion", false);
  model_->rawSetValue(base::Value(ANAHitUtil::systemScreenColorDepth()), "screenColors", false);
  // setSampleRate must follow the clientId write above, because it hashes the client id. Called
  // earlier, it would hash "" and give every client the same sampling decision.
  setAppVersion(appVersion);
  setAnonymize(false);
  setSampleRate(100.0);
}

void ANATrackerState::setDefaultDispatchUrls(const std::string& httpUrl,
                                             const std::string& httpsUrl) {
  std::lock_guard lock(gDefaultsMutex);
  gHttpDefault = httpUrl;
  gHttpsDefault = httpsUrl;
}

std::string ANATrackerState::defaultHttpDispatchUrl() {
  std::lock_guard lock(gDefaultsMutex);
  return gHttpDefault;
}

std::string ANATrackerState::defaultHttpsDispatchUrl() {
  std::lock_guard lock(gDefaultsMutex);
  return gHttpsDefault;
}

void ANATrackerState::set(const char* key, const std::optional<std::string>& v) {
  model_->setValue(textValue(v), key);
}

void ANATrackerState::setTemporary(const char* key, const std::optional<std::string>& v) {
  model_->setValue(textValue(v), key, true);
}

// Bytes are read as unsigned char, so non-ASCII text hashes the same whatever the signedness of
// char. The uint32 multiply wraps modulo 2^32. An empty string returns the starting value
// 2166136261.
std::uint32_t ANATrackerState::stringHash(const std::string& text) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

void ANATrackerState::setSampleRate(double rate) {
  // Out-of-range rates are clamped and logged: 150 becomes 100 and -3 becomes 0.
  if (rate < 0 || rate > 100) {
    double clamped = rate < 0 ? 0.0 : 100.0;
    ANA_ERROR(kTrackerStateUnit, base::printfString("Invalid sample rate %.2f supplied - truncated to %.2f.",
                                        rate, clamped));
    rate = clamped;
  }
  sampleRate_ = rate;
  // The model gets the rate as text with two decimals, while sampleRate_ keeps the double.
  model_->setValue(base::Value(ANAStringUtil::decimalString(rate, 2)), "sampleRate");
  if (rate < 100) {
    // The hash modulo 1000003 is compared with rate * 10000. A rate of 25 gives a threshold of
    // 250000, so about a quarter of client ids are sampled, and a given id always lands on the
    // same side. A missing client id hashes "".
    std::uint32_t h = stringHash(clientId().value_or(""));
    auto threshold = static_cast<std::uint32_t>(rate * 10000);
    sampled_ = (h % 1000003u) < threshold;
  } else {
    // At 100 every client is sampled and no hash is taken.
    sampled_ = true;
  }
}

void ANATrackerState::setReferrerUrl(const std::optional<std::string>& url) {
  // Kept both as a field for the getter and as a model value that applies to the next hit only.
  referrerUrl_ = url;
  setTemporary("referrer", url);
}

void ANATrackerState::setCampaignUrl(const std::optional<std::string>& url) {
  campaignUrl_ = url;
  // Without a URL the query stays empty, so every campaign key below is set to an absent value.
  std::optional<base::Dictionary> query;
  if (url) query = ANAStringUtil::decodeParametersFromUrl(*url);
  auto from = [&](const char* name) -> std::optional<std::string> {
    if (!query) return std::nullopt;
    const base::Value& v = (*query)[name];
    // A parameter that is missing or not a string counts as absent.
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
  };
  setTemporary("gclid", from("gclid"));
  setTemporary("dclid", from("dclid"));
  setTemporary("gmob_t", from("gmob_t"));
  // The utm_* query names map onto the model's campaign names.
  setTemporary("campaignSource", from("utm_source"));
  setTemporary("campaignMedium", from("utm_medium"));
  setTemporary("campaignName", from("utm_campaign"));
  setTemporary("campaignKeyword", from("utm_term"));
  setTemporary("campaignContent", from("utm_content"));
}

void ANATrackerState::setHttpDispatchUrl(const std::optional<std::string>& url) {
  bool parsed = false;
  bool ok = url && hasScheme(*url, "http", &parsed);
  if (!url || !parsed) {
    ANA_ERROR(kTrackerStateUnit, "Malformed HTTP URL " + url.value_or("(null)") + " rejected.");
    return;
  }
  if (!ok) {
    ANA_ERROR(kTrackerStateUnit, "Non-HTTP URL " + *url + " rejected.");
    return;
  }
  httpDispatchUrl_ = *url;
}

void ANATrackerState::setHttpsDispatchUrl(const std::optional<std::string>& url) {
  bool parsed = false;
  bool ok = url && hasScheme(*url, "https", &parsed);
  if (!url || !parsed) {
    ANA_ERROR(kTrackerStateUnit, "Malformed HTTPS URL " + url.value_or("(null)") + " rejected.");
    return;
  }
  if (!ok) {
    ANA_ERROR(kTrackerStateUnit, "Non-HTTPS URL " + *url + " rejected.");
    return;
  }
  httpsDispatchUrl_ = *url;
}

bool ANATrackerState::anonymize() const {
  // Reads back the "1" or "0" text that setAnonymize writes. A missing entry is read as an empty
  // string.
  return base::Value(model_->get("anonymizeIp").value_or("")).boolValue();
}

void ANATrackerState::setAnonymize(bool on) {
  model_->setValue(base::Value(on ? "1" : "0"), "anonymizeIp");
}

void ANATrackerState::setEventParameters(const std::optional<std::string>& category,
                                         const std::optional<std::string>& action,
                                         const std::optional<std::string>& label,
                                         const base::Value& value) {
  setTemporary("eventCategory", category);
  setTemporary("eventAction", action);
  setTemporary("eventLabel", label);
  // A number is sent as its string form. Any other value, strings included, goes in unchanged.
  model_->setValue(value.isNumber() ? base::Value(value.stringValue()) : value, "eventValue", true);
}

void ANATrackerState::setSocialParameters(const std::optional<std::string>& network,
                                          const std::optional<std::string>& action,
                                          const std::optional<std::string>& target) {
  setTemporary("socialNetwork", network);
  setTemporary("socialAction", action);
  setTemporary("socialTarget", target);
}

void ANATrackerState::setTimingParameters(const std::optional<std::string>& name, double seconds,
                                          const std::optional<std::string>& category,
                                          const std::optional<std::string>& label) {
  // Half a millisecond rounds up; counted in whole microseconds first so that
  // binary fractions (1.2345 is stored as 1.23449999...) do not round it down.
  auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  // Adding 500 before integer division rounds half up: 0.0004 s is 400 µs and gives 0 ms, while
  // 0.0005 s is 500 µs and gives 1 ms.
  std::int64_t millis = (micros + 500) / 1000;
  setTemporary("timingVar", name);
  // PRId64 matches the std::int64_t width on every platform.
  setTemporary("timingValue", base::printfString("%" PRId64, millis));
  setTemporary("timingCategory", category);
  setTemporary("timingLabel", label);
}

void ANATrackerState::setExceptionParameters(const std::optional<std::string>& description,
                                             bool isFatal) {
  setTemporary("exDescription", description);
  // The flag is stored as "1" or "0" text, the same form anonymizeIp uses.
  setTemporary("exFatal", std::string(isFatal ? "1" : "0"));
}

void ANATrackerState::setTransactionParameters(const ANATransaction& t) {
  setTemporary("transactionId", t.transactionId());
  setTemporary("transactionAffiliation", t.affiliation());
  // Money amounts are turned from micros into text by currencyMicrosString.
  setTemporary("transactionRevenue", ANAStringUtil::currencyMicrosString(t.revenueMicros()));
  setTemporary("transactionShipping", ANAStringUtil::currencyMicrosString(t.shippingMicros()));
  setTemporary("transactionTax", ANAStringUtil::currencyMicrosString(t.taxMicros()));
}

void ANATrackerState::setItemParameters(const ANATransactionItem& item, const ANATransaction& t) {
  // The item hit carries its transaction's id so the two can be matched.
  setTemporary("transactionId", t.transactionId());
  setTemporary("itemPrice", ANAStringUtil::currencyMicrosString(item.priceMicros()));
  setTemporary("itemQuantity", ANAStringUtil::intString(item.quantity()));
  setTemporary("itemName", item.productName());
  setTemporary("itemCode", item.productCode());
  setTemporary("itemCategory", item.productCategory());
}
