/*
 * Builds the LogMessage record on the caller's thread and answers its derived fields. The
 * constructor stamps the time, thread number, queue label and thread name. It takes its own malloc
 * copies of file and function only when the matching option bits are set, so the destructor frees
 * exactly those copies. The file-name helpers cut a path down without allocating unless the owning
 * form is chosen.
 */
#include "foundation/logging/log_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/logging/log_platform.h"
#include "platform/base/thread.h"

char* CopyCString(const char* s) {
  if (!s) return nullptr;
  std::size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

std::optional<std::string_view> FileNameFromPath(const char* path) {
  if (!path) return std::nullopt;
  std::string_view p(path);
  std::size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The dot is searched for only in the last path component, so "dir.d/file" gives "file",
  // "a/foo.tar.gz" gives "foo.tar" and ".profile" gives an empty name.
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? last : last.substr(0, dot);
}

std::optional<std::string> FileNameFromPath(const char* path, CopyFileName) {
  auto view = FileNameFromPath(path);
  if (!view) return std::nullopt;
  return std::string(*view);
}

LogMessage::LogMessage(LogText text, int level, int flag, int context, const char* filePath,
                       const char* functionName, int line, base::Value messageTag,
                       int messageOptions)
    : logLevel(level),
      logFlag(flag),
      logContext(context),
      logMsg(std::move(text)),
      lineNumber(line),
      tag(std::move(messageTag)),
      options(messageOptions) {
  // A failed copy leaves the field null, which the destructor's free accepts.
  file = (options & kCopyFile) ? CopyCString(filePath) : filePath;
  function = (options & kCopyFunction) ? CopyCString(functionName) : functionName;
  timestamp = logging_internal::now();
  machThreadID = static_cast<std::uint32_t>(base::currentThreadID());
  queueLabel = logging_internal::currentQueueLabel();
  threadName = base::currentThreadName();
}

LogMessage::~LogMessage() {
  if (options & kCopyFile) std::free(const_cast<char*>(file));
  if (options & kCopyFunction) std::free(const_cast<char*>(function));
}

std::string LogMessage::threadID() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", machThreadID);
  return buf;
}

std::optional<std::string_view> LogMessage::fileName() const { return FileNameFromPath(file); }

std::optional<std::string> LogMessage::methodName() const {
  if (!function) return std::nullopt;
  return std::string(function);
}
