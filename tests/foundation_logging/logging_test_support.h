#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logging/log.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"

namespace logtest {

// Sends standard error (descriptor 2) to a file while alive.
class StderrCapture {
 public:
  StderrCapture() : path_((dir_.path() / "stderr.txt").string()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  kit::TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

// A thread-safe list of events that loggers append to.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Records "<name>:<text>" for every message, and optionally flushes.
class RecordingLogger : public Logger {
 public:
  RecordingLogger(std::string name, std::shared_ptr<Journal> journal, bool flushes = false)
      : name_(std::move(name)), journal_(std::move(journal)), flushes_(flushes) {}
  void logMessage(const LogMessage& m) override { journal_->add(name_ + ":" + *m.logMsg); }
  std::shared_ptr<LogFormatter> logFormatter() override { return nullptr; }
  void setLogFormatter(std::shared_ptr<LogFormatter>) override {}
  bool implementsFlush() const override { return flushes_; }
  void flush() override { journal_->add("flush:" + name_); }
  bool implementsWillRemoveLogger() const override { return true; }
  void willRemoveLogger() override { journal_->add("removed:" + name_); }
  std::optional<std::string> loggerName() override { return name_; }

 private:
  std::string name_;
  std::shared_ptr<Journal> journal_;  // outlives late willRemoveLogger calls
  bool flushes_;
};

// Leaves the logging core without loggers and with its real processor count.
// The test kit's sandbox, keeping the notification centre whose termination
// notice the log observes from its first use on.
class LogSandbox : public kit::Sandbox {
 public:
  LogSandbox() : kit::Sandbox(options()) {}

 private:
  static Options options() {
    Options o;
    o.freshNotificationCenter = false;
    return o;
  }
};

inline void resetLog() {
  Log::removeAllLoggers();
  Log::flushLog();
  Log::setProcessorCountForTesting(static_cast<unsigned>(sysconf(_SC_NPROCESSORS_CONF)));
}

}  // namespace logtest
