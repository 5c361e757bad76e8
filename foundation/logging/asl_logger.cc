/*
 * Sends each message, after the formatter if one is set, to syslog under the user facility at a
 * level chosen from its flag; a null text from the formatter drops the message.
 */
#include "foundation/logging/asl_logger.h"

#include <syslog.h>

ASLLogger::ASLLogger() {
  // No identity of its own (the process name) and no options.
  openlog(nullptr, 0, LOG_USER);
}

std::shared_ptr<ASLLogger> ASLLogger::sharedInstance() {
  // Never deleted, so the instance outlives static destruction.
  static std::shared_ptr<ASLLogger>* instance = new std::shared_ptr<ASLLogger>(new ASLLogger());
  return *instance;
}

int ASLLogger::levelForFlag(int flag) {
  switch (flag) {
    case 1:
      return LOG_CRIT;
    case 2:
      return LOG_ERR;
    case 4:
      return LOG_WARNING;
    default:
      return LOG_NOTICE;
  }
}

void ASLLogger::logMessage(const LogMessage& message) {
  LogText text = message.logMsg;
  if (formatter_) text = formatter_->formatLogMessage(message);
  if (!text) return;
  // The text is passed as an argument to "%s", so percent signs in it are printed as is.
  syslog(levelForFlag(message.logFlag), "%s", text->c_str());
}
