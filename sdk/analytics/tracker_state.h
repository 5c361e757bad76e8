#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "sdk/analytics/hit_model.h"
#include "sdk/analytics/transaction.h"

// What one tracker sends: its parameter model filled with the identity
// values, the sample rate and sampling decision, the dispatch addresses,
// the referrer and campaign. No lock: its tracker serialises every call.
class ANATrackerState {
 public:
  // Null (with an error line) when the tracking id, name or client id is empty.
  static std::shared_ptr<ANATrackerState> trackerStateWithTrackingId(
      const std::string& trackingId, const std::string& clientId, const std::string& appName,
      const std::optional<std::string>& appVersion);
  ANATrackerState(const std::string& trackingId, const std::string& clientId,
                  const std::string& appName, const std::optional<std::string>& appVersion);

  // The collection endpoint's addresses new states start with: a setting of
  // the application (and of tests), "http" and "https" with the path "/collect".
  static void setDefaultDispatchUrls(const std::string& httpUrl, const std::string& httpsUrl);
  static std::string defaultHttpDispatchUrl();
  static std::string defaultHttpsDispatchUrl();

  ANAModel& model() { return *model_; }
  const std::shared_ptr<ANAModel>& modelPtr() const { return model_; }

  double sampleRate() const { return sampleRate_; }
  void setSampleRate(double rate);
  bool sampled() const { return sampled_; }

  const std::optional<std::string>& referrerUrl() const { return referrerUrl_; }
  void setReferrerUrl(const std::optional<std::string>& url);
  const std::optional<std::string>& campaignUrl() const { return campaignUrl_; }
  void setCampaignUrl(const std::optional<std::string>& url);

  const std::string& httpDispatchUrl() const { return httpDispatchUrl_; }
  void setHttpDispatchUrl(const std::optional<std::string>& url);
  const std::string& httpsDispatchUrl() const { return httpsDispatchUrl_; }
  void setHttpsDispatchUrl(const std::optional<std::string>& url);
  bool useHttps() const { return useHttps_; }
  void setUseHttps(bool on) { useHttps_ = on; }
  const std::string& dispatchUrl() const {
    return useHttps_ ? httpsDispatchUrl_ : httpDispatchUrl_;
  }

  // Model-backed values.
  bool anonymize() const;
  void setAnonymize(bool on);
  std::optional<std::string> clientId() const { return model_->get("clientId"); }
  std::optional<std::string> trackingId() const { return model_->get("trackingId"); }
  std::optional<std::string> appName() const { return model_->get("appName"); }
  void setAppName(const std::optional<std::string>& v) { set("appName", v); }
  std::optional<std::string> appVersion() const { return model_->get("appVersion"); }
  void setAppVersion(const std::optional<std::string>& v) { set("appVersion", v); }
  std::optional<std::string> appId() const { return model_->get("appId"); }
  void setAppId(const std::optional<std::string>& v) { set("appId", v); }
  std::optional<std::string> appScreen() const { return model_->get("description"); }
  void setAppScreen(const std::optional<std::string>& v) { set("description", v); }
  std::optional<std::string> sessionControl() const { return model_->get("sessionControl"); }
  void setSessionControl(const std::optional<std::string>& v) { set("sessionControl", v); }
  std::optional<std::string> adHitId() const { return model_->get("adNetworkHitId"); }
  void setAdHitId(const std::optional<std::string>& v) { set("adNetworkHitId", v); }

  // Per-hit-type values, all temporary (for the next hit only).
  void setEventParameters(const std::optional<std::string>& category,
                          const std::optional<std::string>& action,
                          const std::optional<std::string>& label, const base::Value& value);
  void setSocialParameters(const std::optional<std::string>& network,
                           const std::optional<std::string>& action,
                           const std::optional<std::string>& target);
  void setTimingParameters(const std::optional<std::string>& name, double seconds,
                           const std::optional<std::string>& category,
                           const std::optional<std::string>& label);
  void setExceptionParameters(const std::optional<std::string>& description, bool isFatal);
  void setTransactionParameters(const ANATransaction& transaction);
  void setItemParameters(const ANATransactionItem& item, const ANATransaction& transaction);

  // The string hash sampling uses (stable across runs and builds).
  static std::uint32_t stringHash(const std::string& text);

 private:
  void set(const char* key, const std::optional<std::string>& v);
  void setTemporary(const char* key, const std::optional<std::string>& v);

  std::shared_ptr<ANAModel> model_;
  double sampleRate_ = 100.0;
  bool sampled_ = true;
  std::optional<std::string> referrerUrl_;
  std::optional<std::string> campaignUrl_;
  std::string httpDispatchUrl_;
  std::string httpsDispatchUrl_;
  bool useHttps_ = true;
};
