#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "foundation/logging/logger.h"

// A set of context numbers; every operation is atomic. Any thread.
class LoggingContextSet {
 public:
  void addToSet(int loggingContext);
  void removeFromSet(int loggingContext);
  // The members, in no particular order.
  std::vector<int> currentSet() const;
  bool isInSet(int loggingContext) const;

 private:
  mutable std::mutex lock_;
  std::set<int> set_;
};

// Lets through only messages whose context is on the list (the message's own
// text, unchanged); an empty list drops everything. Any thread.
class ContextWhitelistFilterLogFormatter : public LogFormatter {
 public:
  void addToWhitelist(int loggingContext) { contextSet_.addToSet(loggingContext); }
  void removeFromWhitelist(int loggingContext) { contextSet_.removeFromSet(loggingContext); }
  std::vector<int> whitelist() const { return contextSet_.currentSet(); }
  bool isOnWhitelist(int loggingContext) const { return contextSet_.isInSet(loggingContext); }

  LogText formatLogMessage(const LogMessage& logMessage) override;

 private:
  LoggingContextSet contextSet_;
};

// Drops messages whose context is on the list and passes the rest
// unchanged. Any thread.
class ContextBlacklistFilterLogFormatter : public LogFormatter {
 public:
  void addToBlacklist(int loggingContext) { contextSet_.addToSet(loggingContext); }
  void removeFromBlacklist(int loggingContext) { contextSet_.removeFromSet(loggingContext); }
  std::vector<int> blacklist() const { return contextSet_.currentSet(); }
  bool isOnBlacklist(int loggingContext) const { return contextSet_.isInSet(loggingContext); }

  LogText formatLogMessage(const LogMessage& logMessage) override;

 private:
  LoggingContextSet contextSet_;
};
