/*
 * Keeps log files in a directory and rolls them. LogFileInfo caches a file's name, attributes,
 * dates and size until reset, keeps the archived mark as an extended attribute on disk, and falls
 * back to a stored attribute for the creation date where the file system has no birth time.
 * LogFileManagerDefault lists "log-" files, sorts them newest first by creation date, creates them
 * with exclusive open, and prunes archived ones beyond a count. FileLogger, on its logger queue,
 * buffers sanitized lines for the newest unarchived file and archives it once it passes the size
 * or age limit, telling the manager.
 */
#include "foundation/logging/file_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "foundation/logging/log.h"
#include "foundation/logging/log_platform.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/log_text.h"
#include "platform/runloop/clock.h"

namespace fs = std::filesystem;

namespace {

// Set for tests, it makes birthTime always fail so the stored creation attribute is used.
std::atomic<bool> gForceSideFiles{false};

// Where the file system records no birth time, the creation date is kept as
// an extended attribute (itself in a side file where attributes are missing).
constexpr const char* kCreatedAttribute = "logging.log.created";
constexpr const char* kArchivedAttribute = "logging.log.archived";

std::string errorText(const base::Error& error) {
  const base::Error* underlying = error.underlyingError();
  // Reports the underlying error's code when there is one.
  return std::to_string(underlying ? underlying->code() : error.code());
}

bool birthTime(const std::string& path, double* seconds1970) {
  if (gForceSideFiles) return false;
  struct statx stx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0) return false;
  // statx can succeed without a birth time; the mask shows whether one was filled in.
  if (!(stx.stx_mask & STATX_BTIME)) return false;
  *seconds1970 = double(stx.stx_btime.tv_sec) + double(stx.stx_btime.tv_nsec) / 1e9;
  return true;
}

int compareDates(std::optional<base::Date> a, std::optional<base::Date> b) {
  base::Date x = a.value_or(base::Date::distantPast());
  // An unknown date counts as the distant past, so such files sort after every dated file.
  base::Date y = b.value_or(base::Date::distantPast());
  // Reversed: the newer file orders first.
  if (x > y) return -1;
  if (x < y) return 1;
  return 0;
}

}  // namespace

// ---- LogFileInfo ----

std::shared_ptr<LogFileInfo> LogFileInfo::logFileWithPath(const std::string& filePath) {
  return std::make_shared<LogFileInfo>(filePath);
}

LogFileInfo::LogFileInfo(std::string filePath) : filePath_(std::move(filePath)) {}

void LogFileInfo::setForceSideFilesForTesting(bool force) {
  gForceSideFiles = force;
  base::FileManager::setSideFileExtendedAttributesForTesting(force);
}

const std::string& LogFileInfo::fileName() {
  if (!fileName_) fileName_ = fs::path(filePath_).filename().string();
  return *fileName_;
}

const base::Dictionary& LogFileInfo::fileAttributes() {
  if (!fileAttributes_) {
    auto attributes = base::FileManager::attributesOfItemAtPath(filePath_);
    // A failed lookup caches an empty dictionary, so later lookups find nothing until reset.
    fileAttributes_ = attributes ? attributes->dictionary() : base::Dictionary();
  }
  return *fileAttributes_;
}

std::optional<base::Date> LogFileInfo::creationDate() {
  // Tries the birth time, then the stored attribute, else unknown. Even an unknown result is
  // cached, so the file is not queried again until reset.
  if (!creationDate_) {
    double seconds = 0;
    if (birthTime(filePath_, &seconds)) {
      creationDate_ = base::Date::fromTimeIntervalSince1970(seconds);
    } else if (auto stored = base::FileManager::extendedAttribute(filePath_, kCreatedAttribute)) {
      std::string text(stored->begin(), stored->end());
      char* end = nullptr;
      double created = std::strtod(text.c_str(), &end);
      // strtod leaves end at the start when no number could be read, which gives an unknown date;
      // stored text "12.5" gives 12.5 seconds after 1970.
      creationDate_ =
          end && end != text.c_str()
              ? std::optional<base::Date>(base::Date::fromTimeIntervalSince1970(created))
              : std::nullopt;
    } else {
      std::fprintf(stderr, "LogFileInfo: creationDate(%s): getattrlist result = %i\n",
                   fileName().c_str(), -1);
      creationDate_ = std::optional<base::Date>();
    }
  }
  return *creationDate_;
}

std::optional<base::Date> LogFileInfo::modificationDate() {
  if (!modificationDate_) {
    const base::Value* date = fileAttributes().find(base::kFileModificationDate);
    modificationDate_ = date ? std::optional<base::Date>(date->date()) : std::nullopt;
  }
  return *modificationDate_;
}

std::uint64_t LogFileInfo::fileSize() {
  // A size of 0 counts as not yet loaded, so an empty file is looked up again on each call.
  if (fileSize_ == 0) {
    const base::Value* size = fileAttributes().find(base::kFileSize);
    if (size) fileSize_ = static_cast<std::uint64_t>(size->integerValue());
  }
  return fileSize_;
}

double LogFileInfo::age() {
  auto created = creationDate();
  // An unknown creation date gives age 0, so such a file is never old enough to roll by age.
  return created ? rl::now().timeIntervalSinceDate(*created) : 0.0;
}

// Not cached: every call asks the file.
bool LogFileInfo::isArchived() { return hasExtendedAttributeWithName(kArchivedAttribute); }

void LogFileInfo::setIsArchived(bool archived) {
  if (archived) {
    // Stored with an empty value; only the attribute's presence counts.
    addExtendedAttributeWithName(kArchivedAttribute);
  } else {
    removeExtendedAttributeWithName(kArchivedAttribute);
  }
}

void LogFileInfo::reset() {
  fileName_.reset();
  fileAttributes_.reset();
  creationDate_.reset();
  modificationDate_.reset();
}

void LogFileInfo::renameFile(const std::string& newFileName) {
  // Renaming to the current name does nothing.
  if (newFileName == fileName()) return;
  std::string newPath = (fs::path(filePath_).parent_path() / newFileName).string();
  base::Error error;
  if (!base::FileManager::moveItemAtPath(filePath_, newPath, &error))
    std::fprintf(stderr, "LogFileInfo: Error renaming file (%s): %s\n", fileName().c_str(),
                 error.localizedDescription().c_str());
  filePath_ = newPath;
  // Drops the cached values so they are reloaded from the new path.
  reset();
}

bool LogFileInfo::hasExtendedAttributeWithName(const std::string& attrName) {
  return base::FileManager::hasExtendedAttribute(filePath_, attrName);
}

void LogFileInfo::addExtendedAttributeWithName(const std::string& attrName) {
  base::Error error;
  if (!base::FileManager::setExtendedAttribute(filePath_, attrName, base::Data(), &error))
    std::fprintf(stderr, "LogFileInfo: setxattr(%s, %s): error = %s\n", attrName.c_str(),
                 fileName().c_str(), errorText(error).c_str());
}

void LogFileInfo::removeExtendedAttributeWithName(const std::string& attrName) {
  base::Error error;
  if (base::FileManager::removeExtendedAttribute(filePath_, attrName, &error)) return;
  // Absent: nothing to remove. The store reports it plainly or as the cause.
  const base::Error* underlying = error.underlyingError();
  const base::Error& cause = underlying ? *underlying : error;
  if (cause.domain() == base::kPOSIXErrorDomain && cause.code() == ENODATA) return;
  std::fprintf(stderr, "LogFileInfo: removexattr(%s, %s): error = %s\n", attrName.c_str(),
               fileName().c_str(), errorText(error).c_str());
}

int LogFileInfo::reverseCompareByCreationDate(LogFileInfo& other) {
  // Negative when this file is newer than other, which sorts it first.
  return compareDates(creationDate(), other.creationDate());
}

int LogFileInfo::reverseCompareByModificationDate(LogFileInfo& other) {
  return compareDates(modificationDate(), other.modificationDate());
}

std::string LogFileInfo::description() {
  auto dateValue = [](std::optional<base::Date> d) {
    // A missing date is shown as "(unknown)".
    return d ? base::Value(*d) : base::Value("(unknown)");
  };
  base::Dictionary d;
  d.set("filePath", filePath_);
  d.set("fileName", fileName());
  d.set("fileAttributes", fileAttributes());
  d.set("creationDate", dateValue(creationDate()));
  d.set("modificationDate", dateValue(modificationDate()));
  d.set("fileSize", static_cast<std::int64_t>(fileSize()));
  d.set("age", age());
  d.set("isArchived", isArchived());
  return base::Value(std::move(d)).description();
}

void LogFileInfo::recordCreationDateIfNeeded(const std::string& filePath) {
  double seconds = 0;
  // Only files without a birth time get the attribute; creationDate reads it back.
  if (birthTime(filePath, &seconds)) return;
  char text[64];
  // Six decimals of seconds since 1970: 12.5 is stored as "12.500000". A negative length from
  // snprintf stores an empty value.
  int length = std::snprintf(text, sizeof text, "%.6f", rl::now().timeIntervalSince1970());
  base::FileManager::setExtendedAttribute(filePath, kCreatedAttribute,
                                          base::Data(text, text + std::max(length, 0)));
}

// ---- LogFileManagerDefault ----

LogFileManagerDefault::LogFileManagerDefault() : LogFileManagerDefault(std::nullopt) {}

LogFileManagerDefault::LogFileManagerDefault(std::optional<std::string> logsDirectory)
    : logsDirectory_(logsDirectory ? *logsDirectory : defaultLogsDirectory()) {}

std::string LogFileManagerDefault::defaultLogsDirectory() const {
  return (fs::path(base::Sandbox::cachesDirectory()) / "Logs").string();
}

std::string LogFileManagerDefault::logsDirectory() {
  // Checked on every call; a failed creation is only printed, and the path is returned anyway.
  if (!base::FileManager::fileExistsAtPath(logsDirectory_)) {
    base::Error error;
    if (!base::FileManager::createDirectoryAtPath(logsDirectory_, true, &error))
      std::fprintf(stderr, "FileLogManagerDefault: Error creating logsDirectory: %s\n",
                   error.localizedDescription().c_str());
  }
  return logsDirectory_;
}

bool LogFileManagerDefault::isLogFile(const std::string& fileName) const {
  // Needs "log-" and six uppercase hexadecimal digits; whatever follows is not checked, so
  // "log-0A1B2C.txt" passes and "log-0a1b2c.txt" does not.
  if (fileName.size() < 10 || fileName.compare(0, 4, "log-") != 0) return false;
  // strchr also finds the string's terminating null, hence the c != 0 test.
  return std::all_of(fileName.begin() + 4, fileName.begin() + 10,
                     [](char c) { return std::strchr("0123456789ABCDEF", c) && c != 0; });
}

std::vector<std::string> LogFileManagerDefault::unsortedLogFilePaths() {
  std::vector<std::string> paths;
  std::string directory = logsDirectory();
  std::error_code error;
  // Any error ends the listing, so an unreadable directory yields no paths.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // A link or anything else planted under a log file's name is no log file.
    std::error_code statusError;
    if (isLogFile(name) && fs::is_regular_file(it->symlink_status(statusError)))
      paths.push_back((fs::path(directory) / name).string());
  }
  return paths;
}

std::vector<std::string> LogFileManagerDefault::unsortedLogFileNames() {
  std::vector<std::string> names;
  for (const auto& path : unsortedLogFilePaths()) names.push_back(fs::path(path).filename());
  return names;
}

std::vector<LogFileInfoPtr> LogFileManagerDefault::unsortedLogFileInfos() {
  std::vector<LogFileInfoPtr> infos;
  for (const auto& path : unsortedLogFilePaths())
    infos.push_back(LogFileInfo::logFileWithPath(path));
  return infos;
}

std::vector<LogFileInfoPtr> LogFileManagerDefault::sortedLogFileInfos() {
  auto infos = unsortedLogFileInfos();
  std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
    // Newest first; files with equal or unknown dates keep their listing order.
    return a->reverseCompareByCreationDate(*b) < 0;
  });
  return infos;
}

std::vector<std::string> LogFileManagerDefault::sortedLogFilePaths() {
  std::vector<std::string> paths;
  for (const auto& info : sortedLogFileInfos()) paths.push_back(info->filePath());
  return paths;
}

std::vector<std::string> LogFileManagerDefault::sortedLogFileNames() {
  std::vector<std::string> names;
  for (const auto& info : sortedLogFileInfos()) names.push_back(info->fileName());
  return names;
}

std::string LogFileManagerDefault::generateShortUUID() const {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  // Six uppercase hex digits, the form isLogFile accepts, from 16,777,216 possible names.
  for (int i = 0; i < 6; ++i) id += "0123456789ABCDEF"[digit(random)];
  return id;
}

std::optional<std::string> LogFileManagerDefault::createNewLogFile() {
  std::string directory = logsDirectory();
  // A name is retried only while it is taken; any other failure gives up
  // instead of trying forever.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = (fs::path(directory) / ("log-" + generateShortUUID() + ".txt")).string();
    // Never through a planted link; the user's alone whatever the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name moves on to another attempt.
      if (errno == EEXIST) continue;
      std::fprintf(stderr, "FileLogManagerDefault: Error creating log file (%s): %s\n",
                   path.c_str(), std::strerror(errno));
      return std::nullopt;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    // Recorded before pruning so the new file sorts newest and is counted as the current file
    // instead of last and possibly removed.
    LogFileInfo::recordCreationDateIfNeeded(path);
    deleteOldLogFiles();
    return path;
  }
  return std::nullopt;
}

void LogFileManagerDefault::deleteOldLogFiles() {
  const std::uint32_t limit = maximumNumberOfLogFiles();
  // A limit of 0 keeps every file.
  if (limit == 0) return;
  auto infos = sortedLogFileInfos();
  std::size_t first = 0;
  // The newest file is being written unless it is archived: it never counts.
  if (!infos.empty() && !infos.front()->isArchived()) first = 1;
  // With a limit of 5, eight files and an unarchived newest one, first is 1 and indexes 6 and 7
  // are removed, leaving the current file and five others.
  for (std::size_t i = first + limit; i < infos.size(); ++i) {
    // Removal errors are ignored; the next pruning tries again.
    base::FileManager::removeItemAtPath(infos[i]->filePath());
  }
}

void LogFileManagerDefault::setMaximumNumberOfLogFiles(std::uint32_t count) {
  // Pruning is queued only when the limit actually changes.
  std::uint32_t old = maximumNumberOfLogFiles_.exchange(count);
  if (old == count) return;
  auto self = weak_from_this();
  // Runs on the logging queue through a weak reference; a manager gone by then is skipped.
  Log::performOnLoggingQueue([self] {
    if (auto manager = self.lock()) manager->deleteOldLogFiles();
  });
}

// ---- LogFileFormatterDefault ----

LogFileFormatterDefault::LogFileFormatterDefault(DateFormatter dateFormatter)
    : dateFormatter_(std::move(dateFormatter)) {
  // The built-in date format is made only when no custom formatter is given.
  if (!dateFormatter_)
    defaultFormatter_ = std::make_unique<logging_internal::DateText>("yyyy/MM/dd HH:mm:ss:SSS");
}

LogFileFormatterDefault::~LogFileFormatterDefault() = default;

LogText LogFileFormatterDefault::formatLogMessage(const LogMessage& message) {
  std::string date;
  {
    // Calls to either date formatter are serialised by this mutex.
    std::lock_guard lock(mutex_);
    date = dateFormatter_ ? dateFormatter_(message.timestamp)
                          : defaultFormatter_->format(message.timestamp);
  }
  // Date and text are joined by two spaces; a null text leaves the date and the spaces alone.
  return MakeLogText(date + "  " + (message.logMsg ? *message.logMsg : std::string()));
}

// ---- FileLogger ----

FileLogger::FileLogger() : FileLogger(std::make_shared<LogFileManagerDefault>()) {}

FileLogger::FileLogger(std::shared_ptr<LogFileManager> logFileManager)
    : logFileManager_(std::move(logFileManager)) {
  // Every FileLogger starts with the file formatter, which setLogFormatter can replace.
  formatter_ = std::make_shared<LogFileFormatterDefault>();
}

FileLogger::~FileLogger() {
  rollingTimer_.reset();
  closeHandle();
}

void FileLogger::closeHandle() {
  if (currentLogFileHandle_ < 0) return;
  // Buffered lines are written and synced before the descriptor is closed.
  writeUnwritten();
  ::fsync(currentLogFileHandle_);
  ::close(currentLogFileHandle_);
  currentLogFileHandle_ = -1;
  // The next open recomputes the offset from the end of the file.
  handleOffset_ = 0;
}

std::uint64_t FileLogger::maximumFileSize() {
  return readThroughQueues([this] { return maximumFileSize_; });
}

void FileLogger::setMaximumFileSize(std::uint64_t bytes) {
  auto self = std::static_pointer_cast<FileLogger>(shared_from_this());
  runOnLoggerQueue([self, bytes] {
    self->maximumFileSize_ = bytes;
    // May roll at once: at offset 2 MB, setting a 1 MB limit rolls now. A limit of 0 turns size
    // rolling off.
    self->maybeRollLogFileDueToSize();
  });
}

double FileLogger::rollingFrequency() {
  return readThroughQueues([this] { return rollingFrequency_; });
}

void FileLogger::setRollingFrequency(double seconds) {
  auto self = std::static_pointer_cast<FileLogger>(shared_from_this());
  runOnLoggerQueue([self, seconds] {
    self->rollingFrequency_ = seconds;
    // Rolls at once if the current file is already old enough, otherwise reschedules the timer for
    // the new frequency.
    self->maybeRollLogFileDueToAge();
  });
}

void FileLogger::rollLogFile() {
  auto self = std::static_pointer_cast<FileLogger>(shared_from_this());
  // Does nothing when no file is open.
  runOnLoggerQueue([self] { self->rollLogFileNow(); });
}

// Writes buffered lines, archives the file and tells the manager.
void FileLogger::willRemoveLogger() { rollLogFileNow(); }

LogFileInfoPtr FileLogger::currentLogFileInfo() {
  if (currentLogFileInfo_) return currentLogFileInfo_;
  auto infos = logFileManager_->sortedLogFileInfos();
  if (!infos.empty() && !infos.front()->isArchived()) {
    LogFileInfoPtr newest = infos.front();
    // A newest unarchived file left by an earlier run is reused unless it is already too big or
    // too old: with a 1 MB limit, a 1.2 MB file is archived and a new one created instead.
    bool tooBig = maximumFileSize_ > 0 && newest->fileSize() >= maximumFileSize_;
    bool tooOld = rollingFrequency_ > 0 && newest->age() >= rollingFrequency_;
    if (tooBig || tooOld) {
      newest->setIsArchived(true);
      if (logFileManager_->implementsDidArchiveLogFile())
        logFileManager_->didArchiveLogFile(newest->filePath());
    } else {
      currentLogFileInfo_ = newest;
    }
  }
  if (!currentLogFileInfo_) {
    // When creation fails the info stays null, currentLogFileHandle returns -1 and lines are
    // dropped.
    if (auto path = logFileManager_->createNewLogFile())
      currentLogFileInfo_ = LogFileInfo::logFileWithPath(*path);
  }
  return currentLogFileInfo_;
}

int FileLogger::currentLogFileHandle() {
  if (currentLogFileHandle_ >= 0) return currentLogFileHandle_;
  auto info = currentLogFileInfo();
  if (!info) return -1;
  // The newest file may be one left by an earlier run: follow no link to
  // it, and write only to a regular file of this user.
  int fd = ::open(info->filePath().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  // The descriptor is opened without append, so it is moved to the end to add after existing
  // lines; the offset also seeds the size check.
  off_t end = ::lseek(fd, 0, SEEK_END);
  currentLogFileHandle_ = fd;
  handleOffset_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  // The age timer starts once a file is open.
  scheduleTimerToRollLogFileDueToAge();
  return fd;
}

void FileLogger::logMessage(const LogMessage& message) {
  LogText text = message.logMsg;
  if (formatter_) text = formatter_->formatLogMessage(message);
  if (!text) return;
  // One message is one line: secrets in URLs masked, control characters
  // escaped, whatever the formatter left in it.
  std::string line = *text;
  // One trailing newline is removed before sanitizing and exactly one added after, so "x\n" from a
  // formatter still becomes "x\n".
  if (!line.empty() && line.back() == '\n') line.pop_back();
  line = base::sanitizedLogText(line) + '\n';
  // Opens the file lazily; when that fails the line is dropped.
  if (currentLogFileHandle() < 0) return;
  // Lines gather until the core's run of messages ends (or a lot waits), so
  // a busy log costs one write a run instead of one a line.
  unwritten_ += line;
  // Counts buffered bytes too, so the size limit applies before they reach the file.
  handleOffset_ += line.size();
  // Waiting bytes are written as soon as the buffer reaches kWriteChunk bytes, without waiting for
  // endOfBatch.
  if (unwritten_.size() >= kWriteChunk) writeUnwritten();
  maybeRollLogFileDueToSize();
}

void FileLogger::endOfBatch() { writeUnwritten(); }

void FileLogger::writeUnwritten() {
  if (unwritten_.empty() || currentLogFileHandle_ < 0) {
    // Without an open file the buffer is discarded.
    unwritten_.clear();
    return;
  }
  const char* bytes = unwritten_.data();
  std::size_t left = unwritten_.size();
  // Partial writes continue from where they stopped and EINTR retries; any other error ends the
  // loop, and the buffer is cleared either way.
  while (left > 0) {
    ssize_t written = ::write(currentLogFileHandle_, bytes, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  unwritten_.clear();
}

void FileLogger::maybeRollLogFileDueToSize() {
  // Compared with the counted offset: a limit of 1,048,576 is passed at 1,048,600 and the file
  // rolls.
  if (maximumFileSize_ > 0 && currentLogFileHandle_ >= 0 && handleOffset_ >= maximumFileSize_)
    rollLogFileNow();
}

void FileLogger::maybeRollLogFileDueToAge() {
  if (rollingFrequency_ > 0 && currentLogFileInfo_ &&
      currentLogFileInfo_->age() >= rollingFrequency_) {
    rollLogFileNow();
  } else {
    // Not due yet: the timer is set for the remaining time.
    scheduleTimerToRollLogFileDueToAge();
  }
}

void FileLogger::scheduleTimerToRollLogFileDueToAge() {
  // The old timer is dropped first, so at most one is pending.
  rollingTimer_.reset();
  if (!currentLogFileInfo_ || rollingFrequency_ <= 0) return;
  // An unknown creation date counts as now, so the roll comes one full frequency later; with 86400
  // seconds and a file 3600 seconds old, the delay is 82800.
  base::Date created = currentLogFileInfo_->creationDate().value_or(rl::now());
  base::Date rollDate = created.addingTimeInterval(rollingFrequency_);
  double delay = rollDate.timeIntervalSinceDate(rl::now());
  std::weak_ptr<AbstractLogger> weak = weak_from_this();
  rollingTimer_ = std::make_unique<logging_internal::QueueTimerSource>(loggerQueue(), [weak] {
    if (auto self = weak.lock())
      std::static_pointer_cast<FileLogger>(self)->maybeRollLogFileDueToAge();
  });
  // The wall-clock delay is added to the monotonic clock; an overdue roll gets delay 0.
  rollingTimer_->setTimer(rl::monotonicNow() + std::max(0.0, delay), 0);
}

void FileLogger::rollLogFileNow() {
  // Without an open file there is nothing to roll.
  if (currentLogFileHandle_ < 0) return;
  // Closing first writes the buffered lines before the file is marked archived.
  closeHandle();
  std::string path = currentLogFileInfo_->filePath();
  currentLogFileInfo_->setIsArchived(true);
  if (logFileManager_->implementsDidRollAndArchiveLogFile())
    logFileManager_->didRollAndArchiveLogFile(path);
  // With the info and timer cleared, the next message picks or creates a file through
  // currentLogFileInfo.
  currentLogFileInfo_.reset();
  rollingTimer_.reset();
}
