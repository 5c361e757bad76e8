#pragma once

#include <cstdint>
#include <memory>

#include "foundation/logging/abstract_logger.h"

namespace logging_internal {
class QueueTimerSource;
}

// Base of loggers that store messages in a database in batches: saves after
// saveThreshold unsaved messages or saveInterval seconds after the first
// one, and deletes entries older than maxAge every deleteInterval seconds.
// Subclasses supply the storage (db_ operations, on the logger's queue).
// Setters may be called from any thread; getters not from the logging queue
// or the logger's queue.
class AbstractDatabaseLogger : public AbstractLogger {
 public:
  AbstractDatabaseLogger();
  ~AbstractDatabaseLogger() override;

  std::uint32_t saveThreshold();
  void setSaveThreshold(std::uint32_t threshold);
  double saveInterval();
  void setSaveInterval(double interval);
  double maxAge();
  void setMaxAge(double age);
  double deleteInterval();
  void setDeleteInterval(double interval);
  bool deleteOnEverySave();
  void setDeleteOnEverySave(bool flag);

  // A save, or a deletion, now.
  void savePendingLogEntries();
  void deleteOldLogEntries();

  void logMessage(const LogMessage& logMessage) override;
  bool implementsFlush() const override { return true; }
  void flush() override;
  bool implementsDidAddLogger() const override { return true; }
  void didAddLogger() override;
  bool implementsWillRemoveLogger() const override { return true; }
  void willRemoveLogger() override;

 protected:
  // Stores or queues the message; true when it now waits for a save.
  virtual bool db_log(const LogMessage& logMessage) {
    (void)logMessage;
    return false;
  }
  virtual void db_save() {}
  virtual void db_delete() {}
  virtual void db_saveAndDelete() {}

 private:
  void performSaveAndSuspendSaveTimer();
  void performDelete();
  void createSuspendedSaveTimer();
  void updateAndResumeSaveTimer();
  void destroySaveTimer();
  void createAndStartDeleteTimer();
  void updateDeleteTimer();
  void destroyDeleteTimer();

  std::uint32_t saveThreshold_ = 500;
  double saveInterval_ = 60;
  double maxAge_ = 60 * 60 * 24 * 7;
  double deleteInterval_ = 60 * 5;
  bool deleteOnEverySave_ = false;
  std::uint32_t unsavedCount_ = 0;
  double unsavedTime_ = 0;  // monotonic seconds; 0 when nothing is unsaved
  std::unique_ptr<logging_internal::QueueTimerSource> saveTimer_;
  double lastDeleteTime_ = 0;  // monotonic seconds; 0 before the first deletion
  std::unique_ptr<logging_internal::QueueTimerSource> deleteTimer_;
};
