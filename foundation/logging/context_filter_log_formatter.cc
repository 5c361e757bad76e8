/*
 * Keeps context numbers in a mutex-guarded set, and two formatters that use one: the whitelist
 * returns a message's own text only for listed contexts, the blacklist returns null for listed
 * ones and the text otherwise.
 */
#include "foundation/logging/context_filter_log_formatter.h"

void LoggingContextSet::addToSet(int loggingContext) {
  std::lock_guard lock(lock_);
  set_.insert(loggingContext);
}

void LoggingContextSet::removeFromSet(int loggingContext) {
  std::lock_guard lock(lock_);
  set_.erase(loggingContext);
}

std::vector<int> LoggingContextSet::currentSet() const {
  std::lock_guard lock(lock_);
  // Copied under the lock, so the caller gets a snapshot that later changes do not touch.
  return {set_.begin(), set_.end()};
}

bool LoggingContextSet::isInSet(int loggingContext) const {
  std::lock_guard lock(lock_);
  return set_.count(loggingContext) > 0;
}

LogText ContextWhitelistFilterLogFormatter::formatLogMessage(const LogMessage& logMessage) {
  return isOnWhitelist(logMessage.logContext) ? logMessage.logMsg : nullptr;
}

LogText ContextBlacklistFilterLogFormatter::formatLogMessage(const LogMessage& logMessage) {
  return isOnBlacklist(logMessage.logContext) ? nullptr : logMessage.logMsg;
}
