#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/date.h"
#include "platform/runloop/dispatch_queue.h"

// Small platform services of the logging framework; internal to it.
namespace logging_internal {

// The run loop clock's current date.
base::Date now();
// The calling queue's label, kept for the process, or null on a plain thread.
const char* currentQueueLabel();

// Formats dates with a fixed pattern in the device's locale and time zone.
// One thread at a time.
class DateText {
 public:
  explicit DateText(const std::string& pattern);
  ~DateText();
  DateText(const DateText&) = delete;
  DateText& operator=(const DateText&) = delete;
  std::string format(base::Date date);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Splits dates into year, month, day, hour, minute and second with the
// device's calendar and time zone (followed as they change). One thread at
// a time.
class CalendarSplit {
 public:
  CalendarSplit();
  ~CalendarSplit();
  CalendarSplit(const CalendarSplit&) = delete;
  CalendarSplit& operator=(const CalendarSplit&) = delete;
  void split(base::Date date, long fields[6]);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A timer on a serial queue in the manner of a timer source: it fires at a
// start time (monotonic clock seconds) and then every interval (0: once),
// can be suspended and resumed, and is cancelled for good. Set it from its
// queue; the handler runs there.
class QueueTimerSource {
 public:
  QueueTimerSource(rl::QueuePtr queue, std::function<void()> handler);
  ~QueueTimerSource();  // cancels
  QueueTimerSource(const QueueTimerSource&) = delete;
  QueueTimerSource& operator=(const QueueTimerSource&) = delete;

  void setTimer(double startMonotonic, double interval);
  void suspend();
  void resume();
  // Safe from any thread; a firing already running finishes.
  void cancel();
  bool isSuspended() const;

 private:
  struct Shared;
  static void arm(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace logging_internal
