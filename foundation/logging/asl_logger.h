#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/logging/abstract_logger.h"

// Writes each message to the system log (syslog). One shared instance,
// called by the logging core on its own queue.
class ASLLogger : public AbstractLogger {
 public:
  static std::shared_ptr<ASLLogger> sharedInstance();

  // The system-log level of a message flag: error 1 -> 2 (critical),
  // warn 2 -> 3 (error), info 4 -> 4 (warning), anything else 5 (notice).
  static int levelForFlag(int flag);

  std::optional<std::string> loggerName() override { return "app.logging.aslLogger"; }
  void logMessage(const LogMessage& logMessage) override;

 private:
  ASLLogger();
};
