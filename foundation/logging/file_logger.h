#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logging/abstract_logger.h"
#include "platform/base/value.h"

namespace logging_internal {
class DateText;
class QueueTimerSource;
}  // namespace logging_internal

// One log file: its path and, read once and cached, its name, attributes,
// dates and size; its archived mark lives in an extended attribute (or a
// side file where the file system keeps none). Not thread-safe: used on the
// file logger's queue.
class LogFileInfo {
 public:
  static std::shared_ptr<LogFileInfo> logFileWithPath(const std::string& filePath);
  explicit LogFileInfo(std::string filePath);

  const std::string& filePath() const { return filePath_; }
  const std::string& fileName();
  // The file system's attributes (base::kFileSize, ...); empty when the file
  // cannot be read.
  const base::Dictionary& fileAttributes();
  std::optional<base::Date> creationDate();
  std::optional<base::Date> modificationDate();
  std::uint64_t fileSize();
  // Seconds from creationDate to now on the run loop's clock; 0 without a date.
  double age();

  bool isArchived();
  void setIsArchived(bool archived);

  // Forgets the cached values, except the size.
  void reset();
  // Moves the file to a new name in the same directory.
  void renameFile(const std::string& newFileName);

  bool hasExtendedAttributeWithName(const std::string& attrName);
  void addExtendedAttributeWithName(const std::string& attrName);
  void removeExtendedAttributeWithName(const std::string& attrName);

  bool isEqual(const LogFileInfo& other) const { return filePath_ == other.filePath_; }
  // Negative when this file is newer (sorts newest first), 0 when equal.
  int reverseCompareByCreationDate(LogFileInfo& other);
  int reverseCompareByModificationDate(LogFileInfo& other);
  std::string description();

  // Records the creation date where the file system keeps none; called when
  // a log file is made.
  static void recordCreationDateIfNeeded(const std::string& filePath);
  // Uses side files even where the file system has extended attributes and
  // creation dates. Tests only.
  static void setForceSideFilesForTesting(bool force);

 private:
  std::string filePath_;
  std::optional<std::string> fileName_;
  std::optional<base::Dictionary> fileAttributes_;
  std::optional<std::optional<base::Date>> creationDate_;
  std::optional<std::optional<base::Date>> modificationDate_;
  std::uint64_t fileSize_ = 0;
};

using LogFileInfoPtr = std::shared_ptr<LogFileInfo>;

// Where log files live and how they are named, listed and pruned.
class LogFileManager {
 public:
  virtual ~LogFileManager() = default;
  virtual std::string logsDirectory() = 0;
  virtual std::vector<std::string> unsortedLogFilePaths() = 0;
  virtual std::vector<std::string> unsortedLogFileNames() = 0;
  virtual std::vector<LogFileInfoPtr> unsortedLogFileInfos() = 0;
  virtual std::vector<std::string> sortedLogFilePaths() = 0;
  virtual std::vector<std::string> sortedLogFileNames() = 0;
  virtual std::vector<LogFileInfoPtr> sortedLogFileInfos() = 0;
  // The path of a new empty log file, or nullopt when none can be made.
  virtual std::optional<std::string> createNewLogFile() = 0;
  virtual std::uint32_t maximumNumberOfLogFiles() const = 0;
  virtual void setMaximumNumberOfLogFiles(std::uint32_t count) = 0;

  // Optional notices from the file logger (on its queue).
  virtual bool implementsDidArchiveLogFile() const { return false; }
  virtual void didArchiveLogFile(const std::string& logFilePath) { (void)logFilePath; }
  virtual bool implementsDidRollAndArchiveLogFile() const { return false; }
  virtual void didRollAndArchiveLogFile(const std::string& logFilePath) { (void)logFilePath; }
};

// Log files "log-XXXXXX.txt" in one directory (by default Caches/Logs of the
// sandbox), keeping the current file plus maximumNumberOfLogFiles archived
// ones. Any thread.
class LogFileManagerDefault : public LogFileManager,
                              public std::enable_shared_from_this<LogFileManagerDefault> {
 public:
  LogFileManagerDefault();
  // nullopt: the default directory.
  explicit LogFileManagerDefault(std::optional<std::string> logsDirectory);

  std::string defaultLogsDirectory() const;
  // The directory, created when missing.
  std::string logsDirectory() override;
  // "log-" followed by six upper-case hexadecimal characters; any extension.
  bool isLogFile(const std::string& fileName) const;
  std::vector<std::string> unsortedLogFilePaths() override;
  std::vector<std::string> unsortedLogFileNames() override;
  std::vector<LogFileInfoPtr> unsortedLogFileInfos() override;
  std::vector<std::string> sortedLogFilePaths() override;
  std::vector<std::string> sortedLogFileNames() override;
  std::vector<LogFileInfoPtr> sortedLogFileInfos() override;
  std::string generateShortUUID() const;
  std::optional<std::string> createNewLogFile() override;
  // Removes archived files beyond the limit (0: no limit).
  void deleteOldLogFiles();
  std::uint32_t maximumNumberOfLogFiles() const override { return maximumNumberOfLogFiles_.load(); }
  // A different value prunes on the logging queue.
  void setMaximumNumberOfLogFiles(std::uint32_t count) override;

 private:
  std::atomic<std::uint32_t> maximumNumberOfLogFiles_{5};
  std::string logsDirectory_;
};

// The file logger's line: "<yyyy/MM/dd HH:mm:ss:SSS>  <text>".
class LogFileFormatterDefault : public LogFormatter {
 public:
  using DateFormatter = std::function<std::string(base::Date)>;
  // Without a date formatter, the default pattern in the device's time zone.
  explicit LogFileFormatterDefault(DateFormatter dateFormatter = nullptr);
  ~LogFileFormatterDefault() override;
  LogText formatLogMessage(const LogMessage& logMessage) override;

 private:
  std::mutex mutex_;
  DateFormatter dateFormatter_;
  std::unique_ptr<logging_internal::DateText> defaultFormatter_;
};

// Appends messages to log files and rolls to a new file by size and by age
// (on the run loop's clock). File work runs on the logger's queue; getters
// must not be called from the logging queue or the logger's queue.
class FileLogger : public AbstractLogger {
 public:
  FileLogger();
  explicit FileLogger(std::shared_ptr<LogFileManager> logFileManager);
  ~FileLogger() override;

  std::uint64_t maximumFileSize();
  void setMaximumFileSize(std::uint64_t bytes);
  double rollingFrequency();
  void setRollingFrequency(double seconds);
  const std::shared_ptr<LogFileManager>& logFileManager() const { return logFileManager_; }

  // Archives the current file; the next message starts a new one.
  void rollLogFile();

  void logMessage(const LogMessage& logMessage) override;
  bool implementsEndOfBatch() const override { return true; }
  void endOfBatch() override;
  bool implementsWillRemoveLogger() const override { return true; }
  void willRemoveLogger() override;
  std::optional<std::string> loggerName() override { return "app.logging.fileLogger"; }

  // The file being written (chosen or made on first use); logger queue only.
  LogFileInfoPtr currentLogFileInfo();

 private:
  int currentLogFileHandle();
  void rollLogFileNow();
  void maybeRollLogFileDueToSize();
  void maybeRollLogFileDueToAge();
  void scheduleTimerToRollLogFileDueToAge();
  void closeHandle();
  void writeUnwritten();

  static constexpr std::size_t kWriteChunk = 64 * 1024;

  std::shared_ptr<LogFileManager> logFileManager_;
  LogFileInfoPtr currentLogFileInfo_;
  int currentLogFileHandle_ = -1;
  std::uint64_t handleOffset_ = 0;  // including the unwritten lines
  std::string unwritten_;           // lines not yet written to the file
  std::unique_ptr<logging_internal::QueueTimerSource> rollingTimer_;
  std::uint64_t maximumFileSize_ = 1024 * 1024;
  double rollingFrequency_ = 60 * 60 * 24.0;
};
