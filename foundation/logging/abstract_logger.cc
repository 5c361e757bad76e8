/*
 * Gives every logger its own serial queue, created on first use and tagged with the logger's own
 * address as queue-specific key and value, which is how isOnInternalLoggerQueue recognises it.
 * Changes travel asynchronously through the global logging queue and then the logger's queue;
 * reads in readThroughQueues travel the same path synchronously. The formatter setter tells the
 * old formatter it is removed before telling the new one it is added.
 */
#include "foundation/logging/abstract_logger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "foundation/logging/log.h"

namespace logging_internal {
const void* loggingQueueKey();
}  // namespace logging_internal

AbstractLogger::AbstractLogger() = default;
AbstractLogger::~AbstractLogger() = default;

rl::QueuePtr AbstractLogger::loggerQueue() {
  // Made lazily: the label is the subclass's name, unknown while constructing.
  std::call_once(queueOnce_, [this] {
    auto name = loggerName();
    queue_ = rl::DispatchQueue::serial(name ? *name : std::string());
    // isOnInternalLoggerQueue compares this value against the logger's address.
    queue_->setSpecific(this, this);
  });
  return queue_;
}

std::optional<std::string> AbstractLogger::loggerName() {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails; freeing a null result is allowed.
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

bool AbstractLogger::isOnGlobalLoggingQueue() const {
  return rl::getSpecific(logging_internal::loggingQueueKey()) ==
         logging_internal::loggingQueueKey();
}

bool AbstractLogger::isOnInternalLoggerQueue() const { return rl::getSpecific(this) == this; }

void AbstractLogger::syncOnLoggingQueue(const std::function<void()>& block) {
  Log::loggingQueue()->sync(block);
}

void AbstractLogger::runOnLoggerQueue(std::function<void()> change) {
  if (isOnInternalLoggerQueue()) {
    change();
    return;
  }
  // Keeps the logger alive until the queued change has run.
  auto self = shared_from_this();
  Log::performOnLoggingQueue([self, change = std::move(change)]() mutable {
    self->loggerQueue()->async([change = std::move(change)] { change(); });
  });
}

std::shared_ptr<LogFormatter> AbstractLogger::logFormatter() {
  return readThroughQueues([this] { return formatter_; });
}

void AbstractLogger::setLogFormatter(std::shared_ptr<LogFormatter> formatter) {
  auto self = shared_from_this();
  Log::performOnLoggingQueue([self, formatter = std::move(formatter)] {
    self->loggerQueue()->async([self, formatter] {
      if (formatter == self->formatter_) return;
      // Removal is reported before addition, so a formatter that counts its loggers stays
      // balanced.
      if (self->formatter_) self->formatter_->willRemoveFromLogger(*self);
      self->formatter_ = formatter;
      if (formatter) formatter->didAddToLogger(*self);
    });
  });
}
