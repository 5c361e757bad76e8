/*
 * Turns a fixed table of hit fields into meta infos and provides a key-value model that stores a
 * hit's values and renders them as URL parameters. Each table row gives a model key, URL
 * parameter, temporary flag, read-only flag and assumed value. ANAMetaModel indexes the resulting
 * infos by key and by parameter. ANAModel stores permanent and temporary text values and resolves
 * "&parameter" keys through that index. A meta info's setter intercepts writes (read-only fields
 * refuse them) and its getter can rewrite reads. paramsWithValues merges both stores and leaves
 * out values equal to a field's assumed value.
 */
#include "sdk/analytics/hit_model.h"

#include <mutex>
#include <set>

#include "sdk/analytics/ana_log.h"

namespace {

constexpr const char* kMetaUnit = "ANAMetaModel";
constexpr const char* kModelUnit = "ANAModel";

// A null assumed value means the field has no default to leave out of the parameters.
struct Row {
  const char* key;
  const char* parameter;
  bool temporary;
  bool readOnly;
  const char* assumed;
};

// The wire vocabulary: model key, URL parameter, temporary, read-only, assumed value.
constexpr Row kRows[] = {
    {"apiVersion", "v", false, true, nullptr},
    {"trackingId", "tid", false, true, nullptr},
    {"clientId", "cid", false, true, nullptr},
    {"clientVersion", "_v", false, true, nullptr},
    {"reserved", "u", false, true, nullptr},
    {"x10data", "_x", true, true, nullptr},
    {"queueTime", "qt", true, true, nullptr},
    {"cacheBuster", "z", true, true, nullptr},
    {"hitTime", "ht", true, true, nullptr},
    {"anonymizeIp", "aip", false, false, "0"},
    {"sessionControl", "sc", true, false, nullptr},
    {"sampleRate", "sf", false, false, "100"},
    {"encoding", "de", false, false, nullptr},
    {"language", "ul", false, false, nullptr},
    {"screenResolution", "sr", false, false, nullptr},
    {"screenColors", "sd", false, false, nullptr},
    {"hitType", "t", true, false, nullptr},
    {"description", "cd", false, false, nullptr},
    {"referrer", "dr", true, false, nullptr},
    {"adNetworkHitId", "a", true, false, nullptr},
    {"nonInteraction", "ni", true, false, nullptr},
    {"appName", "an", false, false, nullptr},
    {"appVersion", "av", false, false, nullptr},
    {"appId", "aid", false, false, nullptr},
    {"appInstallerId", "aiid", false, false, nullptr},
    {"eventCategory", "ec", true, false, nullptr},
    {"eventAction", "ea", true, false, nullptr},
    {"eventLabel", "el", true, false, nullptr},
    {"eventValue", "ev", true, false, nullptr},
    {"socialAction", "sa", true, false, nullptr},
    {"socialNetwork", "sn", true, false, nullptr},
    {"socialTarget", "st", true, false, nullptr},
    {"campaignSource", "cs", true, false, nullptr},
    {"campaignMedium", "cm", true, false, nullptr},
    {"campaignName", "cn", true, false, nullptr},
    {"campaignKeyword", "ck", true, false, nullptr},
    {"campaignContent", "cc", true, false, nullptr},
    {"campaignId", "ci", true, false, nullptr},
    {"gclid", "gclid", true, false, nullptr},
    {"dclid", "dclid", true, false, nullptr},
    {"gmob_t", "gmob_t", true, false, nullptr},
    {"transactionId", "ti", true, false, nullptr},
    {"transactionAffiliation", "ta", true, false, nullptr},
    {"transactionRevenue", "tr", true, false, "0"},
    {"transactionShipping", "ts", true, false, "0"},
    {"transactionTax", "tt", true, false, "0"},
    {"transactionCurrencyCode", "cu", true, false, nullptr},
    {"itemName", "in", true, false, nullptr},
    {"itemCode", "ic", true, false, nullptr},
    {"itemPrice", "ip", true, false, "0"},
    {"itemQuantity", "iq", true, false, "0"},
    {"itemCategory", "iv", true, false, nullptr},
    {"exDescription", "exd", true, false, nullptr},
    {"exFatal", "exf", true, false, "1"},
    {"timingVar", "utv", true, false, nullptr},
    {"timingCategory", "utc", true, false, nullptr},
    {"timingLabel", "utl", true, false, nullptr},
    {"timingValue", "utt", true, false, nullptr},
};

// Turns a null table entry into an empty optional.
std::optional<std::string> optional(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

}  // namespace

// Refuses every write and logs the key; the four-argument initWithUrlParam installs it, which
// makes those fields read-only.
bool ANAReadOnlySetter::setValue(const base::Value&, const std::string& key, ANAModel&, bool) {
  ANA_ERROR(kMetaUnit, "Trying to set key " + key + ", but this field is read-only.");
  return false;
}

std::shared_ptr<ANAMetaInfo> ANAMetaInfo::initWithUrlParam(const std::string& urlParam,
                                                           bool isTemporary,
                                                           std::optional<std::string> assumedValue,
                                                           std::shared_ptr<ANAGetter> getter,
                                                           std::shared_ptr<ANASetter> setter) {
  // An empty parameter yields null; every row in kRows has a non-empty one.
  if (urlParam.empty()) {
    ANA_ERROR(kMetaUnit, "Missing or empty URL parameter!");
    return nullptr;
  }
  std::shared_ptr<ANAMetaInfo> info(new ANAMetaInfo());
  info->urlParameter_ = urlParam;
  info->isTemporary_ = isTemporary;
  info->assumedValue_ = std::move(assumedValue);
  info->getter_ = std::move(getter);
  info->setter_ = std::move(setter);
  return info;
}

std::shared_ptr<ANAMetaInfo> ANAMetaInfo::initWithUrlParam(const std::string& urlParam,
                                                           bool isTemporary,
                                                           std::optional<std::string> assumedValue,
                                                           std::shared_ptr<ANAGetter> getter) {
  return initWithUrlParam(urlParam, isTemporary, std::move(assumedValue), std::move(getter),
                          std::make_shared<ANAReadOnlySetter>());
}

std::vector<ANAMetaInfoPtr> ANAMetaModel::allMetaInfos() const {
  std::vector<ANAMetaInfoPtr> out;
  out.reserve(keys_.size());
  // at() finds every key because addField fills keys_ and infos_ together.
  for (const auto& k : keys_) out.push_back(infos_.at(k));
  return out;
}

ANAMetaInfoPtr ANAMetaModel::metaInfoForKey(const std::string& key) const {
  auto it = infos_.find(key);
  return it == infos_.end() ? nullptr : it->second;
}

std::optional<std::string> ANAMetaModel::keyForUrlParameter(const std::string& urlParameter) const {
  auto it = byParameter_.find(urlParameter);
  if (it == byParameter_.end()) return std::nullopt;
  return it->second;
}

bool ANAMetaModel::addField(ANAMetaInfoPtr info, const std::string& key) {
  // A null info or a key already present is refused, so the first registration of a key wins.
  if (!info || infos_.count(key)) return false;
  keys_.push_back(key);
  byParameter_.emplace(info->urlParameter(), key);  // keeps the first key of a parameter
  infos_.emplace(key, std::move(info));
  return true;
}

const std::vector<std::pair<std::string, ANAMetaInfoPtr>>& ANAHitFormat::hitMetaInfos() {
  // Built once on first use and never freed, so the returned reference stays valid through
  // shutdown. Read-only rows get ANAReadOnlySetter; the rest get no getter or setter, so their
  // writes are stored directly.
  static const auto* table = [] {
    auto* t = new std::vector<std::pair<std::string, ANAMetaInfoPtr>>();
    for (const Row& r : kRows) {
      ANAMetaInfoPtr info =
          r.readOnly ? ANAMetaInfo::initWithUrlParam(r.parameter, r.temporary, optional(r.assumed),
                                                     nullptr)
                     : ANAMetaInfo::initWithUrlParam(r.parameter, r.temporary, optional(r.assumed),
                                                     nullptr, nullptr);
      t->emplace_back(r.key, std::move(info));
    }
    return t;
  }();
  return *table;
}

std::vector<std::string> ANAHitFormat::allKeys() {
  std::vector<std::string> keys;
  for (const auto& [k, info] : hitMetaInfos()) keys.push_back(k);
  return keys;
}

ANAMetaInfoPtr ANAHitFormat::metaInfoForKey(const std::string& key) {
  // A linear search of the table; a key that is not in it gives null.
  for (const auto& [k, info] : hitMetaInfos())
    if (k == key) return info;
  return nullptr;
}

ANAHitMetaModel::ANAHitMetaModel() {
  // Fields are registered in table order, which is the order allMetaInfos returns.
  for (const auto& [k, info] : ANAHitFormat::hitMetaInfos()) addField(info, k);
}

std::shared_ptr<ANAHitMetaModel> ANAHitMetaModel::sharedInstance() {
  static std::shared_ptr<ANAHitMetaModel> instance(new ANAHitMetaModel());
  return instance;
}

ANAModel::ANAModel(std::shared_ptr<ANAMetaModel> metaModel) : metaModel_(std::move(metaModel)) {}

bool ANAModel::setValue(const base::Value& value, const std::string& key) {
  return internalSet(value, key, false, false);
}

bool ANAModel::setValue(const base::Value& value, const std::string& key, bool isTemporary) {
  return internalSet(value, key, isTemporary, false);
}

bool ANAModel::rawSetValue(const base::Value& value, const std::string& key, bool) {
  // The bool argument is ignored, and the setter is skipped, so read-only fields can be filled; a
  // field whose meta info is temporary is still stored as temporary.
  return internalSet(value, key, false, true);
}

std::pair<std::string, ANAMetaInfoPtr> ANAModel::resolve(const std::string& key) const {
  // "&tid" resolves to "trackingId" and its info. An unknown "&foo" stays "&foo" with no info. A
  // plain key is looked up as it is and may have no info.
  if (!key.empty() && key[0] == '&') {
    if (auto modelKey = metaModel_->keyForUrlParameter(key.substr(1)))
      return {*modelKey, metaModel_->metaInfoForKey(*modelKey)};
    return {key, nullptr};
  }
  return {key, metaModel_->metaInfoForKey(key)};
}

bool ANAModel::internalSet(const base::Value& value, const std::string& rawKey, bool isTemporary,
                           bool isRaw) {
  // Strings are kept and numbers are turned to text. An absent value means "remove", and any other
  // kind is refused with false.
  std::optional<std::string> text;
  if (value.isString()) {
    text = value.string();
  } else if (value.isNumber()) {
    text = value.stringValue();
  } else if (!value.isAbsent()) {
    ANA_ERROR(kModelUnit, "Cannot set non-string value " + value.description());
    return false;
  }
  auto [key, info] = resolve(rawKey);
  bool temporary = isTemporary || (info && info->isTemporary());
  // A field's setter takes over the write entirely, and its result is returned.
  if (!isRaw && info && info->setter())
    return info->setter()->setValue(value, key, *this, temporary);
  if (temporary) {
    // An absent temporary write where no permanent value exists just drops the override. If
    // values_ holds "en" for "language", the absent write stores an empty override, and get
    // returns nothing until a permanent write clears it.
    if (!text && !values_.count(key)) {
      temporaryValues_.erase(key);
    } else {
      temporaryValues_[key] = text;  // none here hides the permanent value
    }
    return true;
  }
  // A permanent write clears any temporary override, so the new value is what get returns.
  temporaryValues_.erase(key);
  if (text)
    values_[key] = *text;
  else
    values_.erase(key);
  return true;
}

bool ANAModel::setFromDictionary(const base::Dictionary& values, bool isTemporary) {
  bool all = true;
  // setValue runs before the &&, so every entry is attempted even after a failure; the result is
  // false if any entry failed.
  for (const auto& [k, v] : values) all = setValue(v, k, isTemporary) && all;
  return all;
}

std::optional<std::string> ANAModel::get(const std::string& rawKey) const {
  auto [key, info] = resolve(rawKey);
  std::optional<std::string> v;
  // A temporary entry wins over the permanent one, even when it holds no value; a field's getter
  // may then replace the result.
  auto t = temporaryValues_.find(key);
  if (t != temporaryValues_.end()) {
    v = t->second;
  } else {
    auto p = values_.find(key);
    if (p != values_.end()) v = p->second;
  }
  if (info && info->getter()) return info->getter()->getForKey(key, *this, v);
  return v;
}

base::Dictionary ANAModel::paramsWithValues() const {
  // The std::set merges both stores and orders keys by name, so each key is emitted once.
  std::set<std::string> keys;
  for (const auto& [k, v] : values_) keys.insert(k);
  for (const auto& [k, v] : temporaryValues_) keys.insert(k);
  base::Dictionary params;
  for (const auto& key : keys) {
    std::optional<std::string> v = get(key);
    if (!v) continue;
    std::string parameter;
    // "&" keys are sent under their own parameter name, while plain keys not in the meta model are
    // dropped.
    if (!key.empty() && key[0] == '&') {
      parameter = key.substr(1);
    } else {
      ANAMetaInfoPtr info = metaModel_->metaInfoForKey(key);
      if (!info) continue;
      // With the assumed value "0", anonymizeIp "0" is left out, while "1" is sent as aip=1.
      if (info->assumedValue() && *info->assumedValue() == *v) continue;
      parameter = info->urlParameter();
    }
    // A bare "&" key yields an empty parameter and is skipped.
    if (!parameter.empty()) params.set(parameter, *v);
  }
  return params;
}
