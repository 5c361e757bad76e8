/*
 * A test tracker for the analytics SDK. AnalyticsRecorder turns screen views and events into one
 * text line each in hits, forwarding each view or event track call to its send counterpart so that
 * both record alike, and answers the other calls with fixed values. AnalyticsRecorderScope
 * installs a tracker as ANA's default on construction and clears the default on destruction. A
 * test keeps its own shared_ptr to the recorder so it can read hits afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/analytics/ana.h"

namespace liveshowtest {

// A tracker that keeps the screen views and events sent to it, in order,
// each as one line ("view live", "event buttonPress/remindToVote/SE/1");
// every other call is accepted and dropped. Installed as the default
// tracker for its lifetime.
class AnalyticsRecorder : public ANATracker {
 public:
  // Holds one line per recorded call, in call order, for a test to compare with the expected list.
  std::vector<std::string> hits;

  bool sendEventWithCategory(const OptionalText& category, const OptionalText& action,
                             const OptionalText& label, const base::Value& value) override {
    // Absent parts become empty strings and the value takes its integer form. Category
    // buttonPress, action remindToVote, label SE and value 1 give "event
    // buttonPress/remindToVote/SE/1"; with no label the line is "event
    // buttonPress/remindToVote//1".
    hits.push_back("event " + category.value_or("") + "/" + action.value_or("") + "/" +
                   label.value_or("") + "/" + std::to_string(value.integerValue()));
    return true;
  }
  bool trackEventWithCategory(const OptionalText& c, const OptionalText& a, const OptionalText& l,
                              const base::Value& v) override {
    return sendEventWithCategory(c, a, l, v);
  }
  bool sendView(const OptionalText& screen) override {
    // An absent screen name still records a line: "view " with nothing after it.
    hits.push_back("view " + screen.value_or(""));
    return true;
  }
  bool trackView(const OptionalText& screen) override { return sendView(screen); }
  // The no-argument view calls carry no screen name and record nothing.
  bool sendView() override { return true; }
  bool trackView() override { return true; }
  // From here on every call is accepted without effect: senders return true, getters return
  // nullopt or fixed values, and setters are ignored.
  bool sendTransaction(const std::shared_ptr<ANATransaction>&) override { return true; }
  bool trackTransaction(const std::shared_ptr<ANATransaction>&) override { return true; }
  bool sendException(bool, const std::string&) override { return true; }
  bool trackException(bool, const std::string&) override { return true; }
  bool sendException(bool, const base::Exception&) override { return true; }
  bool trackException(bool, const base::Exception&) override { return true; }
  bool sendException(bool, const base::Error&) override { return true; }
  bool trackException(bool, const base::Error&) override { return true; }
  bool sendTimingWithCategory(const OptionalText&, double, const OptionalText&,
                              const OptionalText&) override {
    return true;
  }
  bool trackTimingWithCategory(const OptionalText&, double, const OptionalText&,
                               const OptionalText&) override {
    return true;
  }
  bool sendSocial(const OptionalText&, const OptionalText&, const OptionalText&) override {
    return true;
  }
  bool trackSocial(const OptionalText&, const OptionalText&, const OptionalText&) override {
    return true;
  }
  bool set(const std::string&, const base::Value&) override { return true; }
  OptionalText get(const std::string&) override { return std::nullopt; }
  bool send(const OptionalText&, const base::Dictionary&) override { return true; }
  bool setCustomDimension(int, const base::Value&) override { return true; }
  bool setCustomMetric(int, const base::Value&) override { return true; }
  void close() override {}
  // This is the only text getter here that returns a value; it always gives the same fixed id.
  OptionalText trackingId() override { return std::string("UA-1-1"); }
  OptionalText appName() override { return std::nullopt; }
  void setAppName(const OptionalText&) override {}
  OptionalText appId() override { return std::nullopt; }
  void setAppId(const OptionalText&) override {}
  OptionalText appVersion() override { return std::nullopt; }
  void setAppVersion(const OptionalText&) override {}
  bool anonymize() override { return false; }
  void setAnonymize(bool) override {}
  bool useHttps() override { return true; }
  void setUseHttps(bool) override {}
  double sampleRate() override { return 100; }
  void setSampleRate(double) override {}
  OptionalText clientId() override { return std::nullopt; }
  OptionalText appScreen() override { return std::nullopt; }
  void setAppScreen(const OptionalText&) override {}
  OptionalText referrerUrl() override { return std::nullopt; }
  void setReferrerUrl(const OptionalText&) override {}
  OptionalText campaignUrl() override { return std::nullopt; }
  void setCampaignUrl(const OptionalText&) override {}
  bool sessionStart() override { return false; }
  void setSessionStart(bool) override {}
  double sessionTimeout() override { return 1800; }
  void setSessionTimeout(double) override {}
};

// Makes `recorder` the default tracker while it lives.
class AnalyticsRecorderScope {
 public:
  explicit AnalyticsRecorderScope(std::shared_ptr<ANATracker> recorder) {
    // The caller can keep its own shared_ptr to the recorder to read hits.
    ANA::sharedInstance()->setDefaultTracker(std::move(recorder));
  }
  // Sets the default to nullptr, whatever tracker was installed before the scope.
  ~AnalyticsRecorderScope() { ANA::sharedInstance()->setDefaultTracker(nullptr); }
  AnalyticsRecorderScope(const AnalyticsRecorderScope&) = delete;
  AnalyticsRecorderScope& operator=(const AnalyticsRecorderScope&) = delete;
};

}  // namespace liveshowtest
