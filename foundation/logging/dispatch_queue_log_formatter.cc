/*
 * Builds "<date> [<label>] <text>". The label is the queue label unless it is a global queue, else
 * the thread name, else the thread ID; queue labels and thread names pass through the replacement
 * map, then the label is cut or space-filled in code points. Dates come from one shared formatter
 * behind a mutex while at most one logger uses this formatter, and from per-thread formatters once
 * the count kept by didAddToLogger and willRemoveFromLogger exceeds one.
 */
#include "foundation/logging/dispatch_queue_log_formatter.h"

#include "foundation/logging/log_platform.h"

namespace {

// Counts code points, so that cutting and filling never split a character.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts just before the lead byte of the character after the first count:
    // firstCharacters("abcdé", 4) gives "abcd".
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  // Text with count or fewer characters is returned whole.
  return text;
}

}  // namespace

DispatchQueueLogFormatter::DispatchQueueLogFormatter() {
  // The main queue shows as "main" unless the entry is replaced or removed.
  replacements_[rl::kMainQueueLabel] = "main";
}

DispatchQueueLogFormatter::~DispatchQueueLogFormatter() = default;

std::optional<std::string> DispatchQueueLogFormatter::replacementStringForQueueLabel(
    const std::string& longLabel) {
  std::lock_guard lock(lock_);
  auto it = replacements_.find(longLabel);
  if (it == replacements_.end()) return std::nullopt;
  return it->second;
}

void DispatchQueueLogFormatter::setReplacementString(std::optional<std::string> shortLabel,
                                                     const std::string& longLabel) {
  std::lock_guard lock(lock_);
  if (shortLabel) {
    replacements_[longLabel] = *shortLabel;
  } else {
    replacements_.erase(longLabel);
  }
}

std::string DispatchQueueLogFormatter::stringFromDate(base::Date date) {
  if (atomicLoggerCount_.load() > 1) {
    // Several logger queues may call at once: one formatter per thread.
    thread_local std::unique_ptr<logging_internal::DateText> perThread;
    // Created on a thread's first call in this mode and reused by later calls on that thread.
    if (!perThread) perThread = std::make_unique<logging_internal::DateText>(dateFormatString_);
    return perThread->format(date);
  }
  // Held through the format call as well, not only for creating the formatter.
  std::lock_guard lock(dateLock_);
  if (!threadUnsafeDateFormatter_)
    threadUnsafeDateFormatter_ = std::make_unique<logging_internal::DateText>(dateFormatString_);
  return threadUnsafeDateFormatter_->format(date);
}

std::string DispatchQueueLogFormatter::queueThreadLabelForLogMessage(const LogMessage& message) {
  const std::uint32_t minLength = minQueueLength();
  const std::uint32_t maxLength = maxQueueLength();

  std::string fullLabel;
  bool lookUp = true;
  if (message.queueLabel && !rl::isGlobalQueueLabel(message.queueLabel)) {
    fullLabel = message.queueLabel;
  } else if (!message.threadName.empty()) {
    fullLabel = message.threadName;
  } else {
    fullLabel = message.threadID();
    // Thread IDs are never looked up in the replacement map.
    lookUp = false;
  }

  std::string label = fullLabel;
  if (lookUp) {
    if (auto replacement = replacementStringForQueueLabel(fullLabel)) label = *replacement;
  }

  const std::size_t length = characterCount(label);
  // Cutting takes precedence over filling: with minimum 5 and maximum 8, "background" becomes
  // "backgrou" and "ui" becomes "ui" followed by three spaces.
  if (maxLength > 0 && length > maxLength) return firstCharacters(label, maxLength);
  // A minimum of 0 never fills.
  if (length < minLength) label.append(minLength - length, ' ');
  return label;
}

LogText DispatchQueueLogFormatter::formatLogMessage(const LogMessage& message) {
  std::string text = stringFromDate(message.timestamp);
  text += " [";
  text += queueThreadLabelForLogMessage(message);
  text += "] ";
  if (message.logMsg) text += *message.logMsg;
  return MakeLogText(std::move(text));
}

void DispatchQueueLogFormatter::didAddToLogger(Logger&) { atomicLoggerCount_.fetch_add(1); }

void DispatchQueueLogFormatter::willRemoveFromLogger(Logger&) { atomicLoggerCount_.fetch_sub(1); }
