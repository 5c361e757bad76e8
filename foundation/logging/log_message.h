#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/value.h"

// A message's text as shared, immutable bytes. Formatters return the message's
// own text object to mean "unchanged", so identity is significant; null means
// "nothing to write".
using LogText = std::shared_ptr<const std::string>;

inline LogText MakeLogText(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// A newly allocated (malloc) copy of s including its terminating zero; null
// for null. Release with free().
char* CopyCString(const char* s);

// The part of path after its last "/" and before the last "." that follows it;
// nullopt for a null path. The view refers to path's own bytes.
std::optional<std::string_view> FileNameFromPath(const char* path);

// Selects the owning form of FileNameFromPath.
struct CopyFileName {};
inline constexpr CopyFileName kCopyFileName{};
// As above, with the result holding its own bytes.
std::optional<std::string> FileNameFromPath(const char* path, CopyFileName);

// One log message as it travels from the caller to every logger. Built on the
// caller's thread, then only read (from several logger queues at once).
class LogMessage {
 public:
  // Option bits: keep an own copy of file / function.
  static constexpr int kCopyFile = 1 << 0;
  static constexpr int kCopyFunction = 1 << 1;

  // Fills the record; timestamp, thread number, queue label and thread name
  // are taken from the calling thread and the run loop's clock.
  LogMessage(LogText logMsg, int level, int flag, int context, const char* file,
             const char* function, int line, base::Value tag, int options);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  // machThreadID in lower-case hexadecimal.
  std::string threadID() const;
  // File name of `file` without directory and extension; refers to the
  // message's bytes, so it must not outlive the message.
  std::optional<std::string_view> fileName() const;
  // `function` as a string, nullopt when null.
  std::optional<std::string> methodName() const;

  std::int32_t logLevel = 0;
  std::int32_t logFlag = 0;
  std::int32_t logContext = 0;
  LogText logMsg;
  base::Date timestamp;
  const char* file = nullptr;
  const char* function = nullptr;
  std::int32_t lineNumber = 0;
  std::uint32_t machThreadID = 0;
  const char* queueLabel = nullptr;  // kept for the process; null when no queue
  std::string threadName;
  base::Value tag;  // absent or null: no tag
  std::int32_t options = 0;
};
