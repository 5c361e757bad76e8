#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/value.h"

class ANAModel;

// Reads a model value on the model's behalf (no row of the hit table has one).
class ANAGetter {
 public:
  virtual ~ANAGetter() = default;
  virtual std::optional<std::string> getForKey(const std::string& key, const ANAModel& model,
                                               const std::optional<std::string>& value) = 0;
};

// Takes over writes of one model key.
class ANASetter {
 public:
  virtual ~ANASetter() = default;
  virtual bool setValue(const base::Value& value, const std::string& key, ANAModel& model,
                        bool isTemporary) = 0;
};

// Refuses every write: the key is read-only for the application.
class ANAReadOnlySetter : public ANASetter {
 public:
  bool setValue(const base::Value& value, const std::string& key, ANAModel& model,
                bool isTemporary) override;
};

// What one model key means on the wire. Immutable; any thread.
class ANAMetaInfo {
 public:
  // Null (with an error line) when the URL parameter is empty.
  static std::shared_ptr<ANAMetaInfo> initWithUrlParam(const std::string& urlParam,
                                                       bool isTemporary,
                                                       std::optional<std::string> assumedValue,
                                                       std::shared_ptr<ANAGetter> getter,
                                                       std::shared_ptr<ANASetter> setter);
  // The same with a read-only setter.
  static std::shared_ptr<ANAMetaInfo> initWithUrlParam(const std::string& urlParam,
                                                       bool isTemporary,
                                                       std::optional<std::string> assumedValue,
                                                       std::shared_ptr<ANAGetter> getter);

  const std::string& urlParameter() const { return urlParameter_; }
  bool isTemporary() const { return isTemporary_; }
  const std::optional<std::string>& assumedValue() const { return assumedValue_; }
  const std::shared_ptr<ANAGetter>& getter() const { return getter_; }
  const std::shared_ptr<ANASetter>& setter() const { return setter_; }

 private:
  ANAMetaInfo() = default;
  std::string urlParameter_;
  bool isTemporary_ = false;
  std::optional<std::string> assumedValue_;
  std::shared_ptr<ANAGetter> getter_;
  std::shared_ptr<ANASetter> setter_;
};

using ANAMetaInfoPtr = std::shared_ptr<ANAMetaInfo>;

// A set of model keys with their descriptors, in the order they were added.
class ANAMetaModel {
 public:
  ANAMetaModel() = default;
  virtual ~ANAMetaModel() = default;

  std::vector<std::string> allKeys() const { return keys_; }
  std::vector<ANAMetaInfoPtr> allMetaInfos() const;
  ANAMetaInfoPtr metaInfoForKey(const std::string& key) const;
  // The model key whose row sends this URL parameter (first in key order).
  std::optional<std::string> keyForUrlParameter(const std::string& urlParameter) const;
  // Stores the descriptor under a new key; false (keeping the old one) otherwise.
  bool addField(ANAMetaInfoPtr info, const std::string& key);

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, ANAMetaInfoPtr> infos_;
  std::unordered_map<std::string, std::string> byParameter_;
};

// The parameter table of a hit: model key -> descriptor. Built once; any thread.
class ANAHitFormat {
 public:
  static const std::vector<std::pair<std::string, ANAMetaInfoPtr>>& hitMetaInfos();
  static std::vector<std::string> allKeys();
  static ANAMetaInfoPtr metaInfoForKey(const std::string& key);
};

// The one meta model over the hit table, never released. Any thread.
class ANAHitMetaModel : public ANAMetaModel {
 public:
  static std::shared_ptr<ANAHitMetaModel> sharedInstance();

 private:
  ANAHitMetaModel();
};

// One tracker's parameter values: permanent ones, and temporary ones for the
// next hit only. All values are text. No lock: its tracker serialises access.
class ANAModel {
 public:
  explicit ANAModel(std::shared_ptr<ANAMetaModel> metaModel);

  const std::shared_ptr<ANAMetaModel>& metaModel() const { return metaModel_; }
  const std::map<std::string, std::string>& values() const { return values_; }
  // A value of none hides the permanent value for the next hit.
  const std::map<std::string, std::optional<std::string>>& temporaryValues() const {
    return temporaryValues_;
  }

  // Values are text or numbers (kept as their text); absent removes the key.
  bool setValue(const base::Value& value, const std::string& key);
  bool setValue(const base::Value& value, const std::string& key, bool isTemporary);
  // Bypasses the row's setter (fills read-only rows); always permanent.
  bool rawSetValue(const base::Value& value, const std::string& key, bool isTemporary);
  bool internalSet(const base::Value& value, const std::string& key, bool isTemporary, bool isRaw);
  // Every entry is attempted; true only if all were accepted.
  bool setFromDictionary(const base::Dictionary& values, bool isTemporary);

  std::optional<std::string> get(const std::string& key) const;
  void clearTemporaryValues() { temporaryValues_.clear(); }
  // URL parameter -> value of the next hit.
  base::Dictionary paramsWithValues() const;

 private:
  // The model key a key addresses ("&" keys resolved) and its descriptor.
  std::pair<std::string, ANAMetaInfoPtr> resolve(const std::string& key) const;

  std::shared_ptr<ANAMetaModel> metaModel_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::optional<std::string>> temporaryValues_;
};
