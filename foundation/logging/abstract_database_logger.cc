/*
 * Batches database logging: logMessage counts each message that db_log accepts, and a save runs
 * when the count reaches saveThreshold, when the save timer fires saveInterval seconds after the
 * first unsaved message, on flush, or on removal. A separate repeating delete timer prunes entries
 * older than maxAge. Setters move their change onto the logger's queue through runOnLoggerQueue,
 * so all counters and timers are touched only there. The save timer is created suspended when the
 * logger is added, armed by the first unsaved message and suspended again by every save.
 */
#include "foundation/logging/abstract_database_logger.h"

#include <cmath>

#include "foundation/logging/log_platform.h"
#include "platform/runloop/clock.h"

namespace {

// Doubles differ unless equal; a value that is not a number never differs.
bool differ(double a, double b) { return !(a == b || std::isnan(a) || std::isnan(b)); }

}  // namespace

AbstractDatabaseLogger::AbstractDatabaseLogger() = default;

// The timers capture only a weak pointer, so a destroyed logger is never called back; destroying
// them here cancels anything still pending.
AbstractDatabaseLogger::~AbstractDatabaseLogger() {
  destroySaveTimer();
  destroyDeleteTimer();
}

// ---- Properties ----

std::uint32_t AbstractDatabaseLogger::saveThreshold() {
  // Blocks until both queues have run the read.
  return readThroughQueues([this] { return saveThreshold_; });
}

void AbstractDatabaseLogger::setSaveThreshold(std::uint32_t threshold) {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  runOnLoggerQueue([self, threshold] {
    if (self->saveThreshold_ == threshold) return;
    self->saveThreshold_ = threshold;
    // Lowering the threshold to the unsaved count or below saves at once: with 300 unsaved,
    // setting 200 saves now. A threshold of 0 turns count-triggered saves off.
    if (threshold != 0 && self->unsavedCount_ >= threshold) self->performSaveAndSuspendSaveTimer();
  });
}

double AbstractDatabaseLogger::saveInterval() {
  return readThroughQueues([this] { return saveInterval_; });
}

void AbstractDatabaseLogger::setSaveInterval(double interval) {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  runOnLoggerQueue([self, interval] {
    if (!differ(self->saveInterval_, interval)) return;
    // Stored before the timer calls, because createSuspendedSaveTimer and updateAndResumeSaveTimer
    // both return early while saveInterval_ is not positive.
    self->saveInterval_ = interval;
    if (interval > 0) {
      if (!self->saveTimer_) self->createSuspendedSaveTimer();
      // Arms the timer only when a message is already waiting (unsavedTime_ is not 0); otherwise
      // the first logged message arms it.
      self->updateAndResumeSaveTimer();
    } else {
      self->destroySaveTimer();
    }
  });
}

double AbstractDatabaseLogger::maxAge() {
  return readThroughQueues([this] { return maxAge_; });
}

void AbstractDatabaseLogger::setMaxAge(double age) {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  runOnLoggerQueue([self, age] {
    double old = self->maxAge_;
    if (!differ(old, age)) return;
    // Stored first so that performDelete and the timer calls below already use the new age.
    self->maxAge_ = age;
    // Turning the limit off stops the delete timer; shortening it or turning it on deletes at once
    // and reschedules. Going from 3600 to 7200 only stores the value, since no entry can newly be
    // too old.
    if (old > 0 && age <= 0) {
      self->destroyDeleteTimer();
    } else if ((old > 0 && age < old) || (old <= 0 && age > 0)) {
      // Sets lastDeleteTime_, so the timer's next deadline is one deleteInterval after this
      // deletion.
      self->performDelete();
      if (self->deleteTimer_) {
        self->updateDeleteTimer();
      } else {
        self->createAndStartDeleteTimer();
      }
    }
  });
}

double AbstractDatabaseLogger::deleteInterval() {
  return readThroughQueues([this] { return deleteInterval_; });
}

void AbstractDatabaseLogger::setDeleteInterval(double interval) {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  runOnLoggerQueue([self, interval] {
    if (!differ(self->deleteInterval_, interval)) return;
    self->deleteInterval_ = interval;
    if (interval > 0) {
      if (self->deleteTimer_) {
        self->updateDeleteTimer();
      } else {
        // Still does nothing while maxAge_ is not positive.
        self->createAndStartDeleteTimer();
      }
    } else {
      self->destroyDeleteTimer();
    }
  });
}

bool AbstractDatabaseLogger::deleteOnEverySave() {
  return readThroughQueues([this] { return deleteOnEverySave_; });
}

void AbstractDatabaseLogger::setDeleteOnEverySave(bool flag) {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  runOnLoggerQueue([self, flag] { self->deleteOnEverySave_ = flag; });
}

void AbstractDatabaseLogger::savePendingLogEntries() {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  // On its own queue the save runs inline. From elsewhere it is queued straight onto the logger's
  // queue, not through the logging queue, and self keeps the logger alive until it runs.
  if (isOnInternalLoggerQueue()) {
    performSaveAndSuspendSaveTimer();
  } else {
    loggerQueue()->async([self] { self->performSaveAndSuspendSaveTimer(); });
  }
}

void AbstractDatabaseLogger::deleteOldLogEntries() {
  auto self = std::static_pointer_cast<AbstractDatabaseLogger>(shared_from_this());
  if (isOnInternalLoggerQueue()) {
    performDelete();
  } else {
    loggerQueue()->async([self] { self->performDelete(); });
  }
}

// ---- Logger operations (logger queue) ----

void AbstractDatabaseLogger::logMessage(const LogMessage& message) {
  // A message that db_log reports as not waiting for a save changes no counter or timer.
  if (!db_log(message)) return;
  // Taken before the increment: only the message that turns the count from 0 to 1 starts the save
  // interval.
  const bool first = unsavedCount_ == 0;
  ++unsavedCount_;
  // Checked before the first-message case, so with a threshold of 1 every message saves at once
  // and the timer is never armed.
  if (saveThreshold_ != 0 && unsavedCount_ >= saveThreshold_) {
    performSaveAndSuspendSaveTimer();
  } else if (first) {
    // The interval is measured from this first message: arriving at monotonic second 100 with an
    // interval of 60, the timer is set for 160 and then every 60.
    unsavedTime_ = rl::monotonicNow();
    updateAndResumeSaveTimer();
  }
}

void AbstractDatabaseLogger::flush() { performSaveAndSuspendSaveTimer(); }

void AbstractDatabaseLogger::didAddLogger() {
  // Suspended because nothing is unsaved yet.
  createSuspendedSaveTimer();
  createAndStartDeleteTimer();
}

void AbstractDatabaseLogger::willRemoveLogger() {
  // Pending entries are saved before the timers are destroyed.
  performSaveAndSuspendSaveTimer();
  destroySaveTimer();
  destroyDeleteTimer();
}

// ---- Saving and deleting ----

void AbstractDatabaseLogger::performSaveAndSuspendSaveTimer() {
  // db_ storage is called only when messages are waiting, but the counters are reset and the timer
  // suspended in every case.
  if (unsavedCount_ > 0) {
    if (deleteOnEverySave_) {
      db_saveAndDelete();
    } else {
      db_save();
    }
  }
  unsavedCount_ = 0;
  unsavedTime_ = 0;
  if (saveTimer_ && !saveTimer_->isSuspended()) saveTimer_->suspend();
}

void AbstractDatabaseLogger::performDelete() {
  // A non-positive age means no limit: nothing is deleted and lastDeleteTime_ keeps its value.
  if (maxAge_ <= 0) return;
  db_delete();
  lastDeleteTime_ = rl::monotonicNow();
}

// The timers hold the logger weakly: a logger that goes away stops them.
void AbstractDatabaseLogger::createSuspendedSaveTimer() {
  if (saveTimer_ || saveInterval_ <= 0) return;
  std::weak_ptr<AbstractLogger> weak = weak_from_this();
  saveTimer_ = std::make_unique<logging_internal::QueueTimerSource>(loggerQueue(), [weak] {
    if (auto self = weak.lock())
      std::static_pointer_cast<AbstractDatabaseLogger>(self)->performSaveAndSuspendSaveTimer();
  });
  saveTimer_->suspend();
}

void AbstractDatabaseLogger::updateAndResumeSaveTimer() {
  if (!saveTimer_ || saveInterval_ <= 0 || unsavedTime_ <= 0) return;
  // Deadline and period are both based on the first unsaved message's time.
  saveTimer_->setTimer(unsavedTime_ + saveInterval_, saveInterval_);
  saveTimer_->resume();
}

void AbstractDatabaseLogger::destroySaveTimer() {
  if (!saveTimer_) return;
  saveTimer_->cancel();
  saveTimer_.reset();
}

void AbstractDatabaseLogger::createAndStartDeleteTimer() {
  // Needs both a positive interval and a positive age.
  if (deleteTimer_ || deleteInterval_ <= 0 || maxAge_ <= 0) return;
  std::weak_ptr<AbstractLogger> weak = weak_from_this();
  deleteTimer_ = std::make_unique<logging_internal::QueueTimerSource>(loggerQueue(), [weak] {
    if (auto self = weak.lock())
      std::static_pointer_cast<AbstractDatabaseLogger>(self)->performDelete();
  });
  updateDeleteTimer();
}

void AbstractDatabaseLogger::updateDeleteTimer() {
  if (!deleteTimer_ || deleteInterval_ <= 0 || maxAge_ <= 0) return;
  // After a deletion at monotonic second 1000 with an interval of 300, the first firing is set for
  // 1300; before any deletion it is one interval from now.
  double start = lastDeleteTime_ > 0 ? lastDeleteTime_ + deleteInterval_
                                     : rl::monotonicNow() + deleteInterval_;
  deleteTimer_->setTimer(start, deleteInterval_);
}

void AbstractDatabaseLogger::destroyDeleteTimer() {
  if (!deleteTimer_) return;
  deleteTimer_->cancel();
  deleteTimer_.reset();
}
