/*
 * Declares the abstract tracker the application talks to: hit sends that each report acceptance,
 * direct access to the hit model by key, closing, and tracker properties as getter and setter
 * pairs. Text arguments are optional so a missing value reaches the implementation, which decides
 * whether to refuse it. ANATrackerImpl is the implementation shown here.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "sdk/analytics/transaction.h"

using OptionalText = std::optional<std::string>;

// What the application sees of a tracker. Every send says whether the hit
// was accepted; sends may come from any thread.
class ANATracker {
 public:
  virtual ~ANATracker() = default;

  // Uses the screen already set on the tracker; the overload below takes the screen as an argument
  // instead.
  virtual bool sendView() = 0;
  // In ANATrackerImpl every track method simply forwards to its send counterpart.
  virtual bool trackView() = 0;
  virtual bool sendView(const OptionalText& screen) = 0;
  virtual bool trackView(const OptionalText& screen) = 0;
  // The value is a number, or absent for none.
  virtual bool sendEventWithCategory(const OptionalText& category, const OptionalText& action,
                                     const OptionalText& label, const base::Value& value) = 0;
  virtual bool trackEventWithCategory(const OptionalText& category, const OptionalText& action,
                                      const OptionalText& label, const base::Value& value) = 0;
  // In ANATrackerImpl this queues one hit per item and then one transaction hit.
  virtual bool sendTransaction(const std::shared_ptr<ANATransaction>& transaction) = 0;
  virtual bool trackTransaction(const std::shared_ptr<ANATransaction>& transaction) = 0;
  // The description is sent as it stands (never read as a format).
  virtual bool sendException(bool isFatal, const std::string& description) = 0;
  virtual bool trackException(bool isFatal, const std::string& description) = 0;
  // In ANATrackerImpl the exception and error overloads turn their argument into a description
  // text and send that through the text overload.
  virtual bool sendException(bool isFatal, const base::Exception& exception) = 0;
  virtual bool trackException(bool isFatal, const base::Exception& exception) = 0;
  virtual bool sendException(bool isFatal, const base::Error& error) = 0;
  virtual bool trackException(bool isFatal, const base::Error& error) = 0;
  virtual bool sendTimingWithCategory(const OptionalText& category, double seconds,
                                      const OptionalText& name, const OptionalText& label) = 0;
  virtual bool trackTimingWithCategory(const OptionalText& category, double seconds,
                                       const OptionalText& name, const OptionalText& label) = 0;
  virtual bool sendSocial(const OptionalText& network, const OptionalText& action,
                          const OptionalText& target) = 0;
  virtual bool trackSocial(const OptionalText& network, const OptionalText& action,
                           const OptionalText& target) = 0;

  // In ANATrackerImpl, set and get write and read the tracker state's hit model by key, and send
  // writes a whole dictionary into that model before building a hit of the given type.
  virtual bool set(const std::string& key, const base::Value& value) = 0;
  virtual OptionalText get(const std::string& key) = 0;
  virtual bool send(const OptionalText& hitType, const base::Dictionary& params) = 0;
  // A text or none.
  virtual bool setCustomDimension(int index, const base::Value& value) = 0;
  // A number or none.
  virtual bool setCustomMetric(int index, const base::Value& value) = 0;
  // After close, ANATrackerImpl refuses every send, set and get with a logged error.
  virtual void close() = 0;

  virtual OptionalText trackingId() = 0;
  virtual OptionalText appName() = 0;
  virtual void setAppName(const OptionalText& name) = 0;
  virtual OptionalText appId() = 0;
  virtual void setAppId(const OptionalText& id) = 0;
  virtual OptionalText appVersion() = 0;
  virtual void setAppVersion(const OptionalText& version) = 0;
  virtual bool anonymize() = 0;
  virtual void setAnonymize(bool on) = 0;
  virtual bool useHttps() = 0;
  virtual void setUseHttps(bool on) = 0;
  // In ANATrackerImpl these properties are forwarded to the tracker state under the lock, except
  // the session timeout, which the tracker keeps itself.
  virtual double sampleRate() = 0;
  virtual void setSampleRate(double rate) = 0;
  virtual OptionalText clientId() = 0;
  virtual OptionalText appScreen() = 0;
  virtual void setAppScreen(const OptionalText& screen) = 0;
  virtual OptionalText referrerUrl() = 0;
  virtual void setReferrerUrl(const OptionalText& url) = 0;
  virtual OptionalText campaignUrl() = 0;
  virtual void setCampaignUrl(const OptionalText& url) = 0;
  virtual bool sessionStart() = 0;
  virtual void setSessionStart(bool on) = 0;
  // Seconds; in ANATrackerImpl zero starts a session on every activation and a negative value
  // never does.
  virtual double sessionTimeout() = 0;
  virtual void setSessionTimeout(double seconds) = 0;
};

using ANATrackerPtr = std::shared_ptr<ANATracker>;
