/*
 * Supplies the platform services the logging core uses: the clock's date, an interned label for
 * the calling queue, date formatting and calendar splitting that follow the device's time zone,
 * and a one-shot or repeating timer on a serial queue. The timer's state lives in a shared,
 * mutex-guarded block that queued firings reach only through a weak pointer. A generation counter
 * is bumped on every setTimer, suspend, resume and cancel, so any firing scheduled before the bump
 * returns without acting.
 */
#include "foundation/logging/log_platform.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "foundation/logging/log_message.h"
#include "platform/base/date_formatter.h"
#include "platform/base/device_settings.h"
#include "platform/base/time_zone.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"

namespace logging_internal {

base::Date now() { return rl::now(); }

const char* currentQueueLabel() {
  // Queues are few and their labels fixed: keep one copy of each for the
  // process, so a message points at it instead of copying it.
  static std::mutex mutex;
  // Entries are never erased, so each returned pointer stays valid for the rest of the process.
  static std::unordered_map<std::string, std::unique_ptr<char[]>> interned;
  // Per-thread cache of the last queue and its interned label, so repeated calls on one queue skip
  // the mutex and the map.
  thread_local const rl::DispatchQueue* lastQueue = nullptr;
  thread_local const char* lastLabel = nullptr;
  rl::QueuePtr queue = rl::currentQueue();
  if (!queue) return nullptr;
  const std::string& label = queue->label();
  // A new queue may reuse a freed one's address: the label decides.
  if (queue.get() == lastQueue && label == lastLabel) return lastLabel;
  std::lock_guard lock(mutex);
  auto& slot = interned[label];
  if (!slot) {
    slot = std::make_unique<char[]>(label.size() + 1);
    std::memcpy(slot.get(), label.c_str(), label.size() + 1);
  }
  lastQueue = queue.get();
  lastLabel = slot.get();
  return lastLabel;
}

namespace {
icu::Locale deviceLocale() { return icu::Locale(base::device()->localeIdentifier().c_str()); }
UDate toUDate(base::Date date) { return date.timeIntervalSince1970() * 1000.0; }
}  // namespace

struct DateText::Impl {
  std::string pattern;
  std::string zoneName;
  std::optional<base::DateFormatter> formatter;
  std::optional<double> lastMillis;
  std::string lastText;
};

DateText::DateText(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
  impl_->pattern = pattern;
}

DateText::~DateText() = default;

std::string DateText::format(base::Date date) {
  // Follows the device's time zone as it changes; the setting is compared
  // as text, so the zone itself is only looked up when it changed.
  const auto settings = base::device();
  const std::string& setting = settings->timeZone;
  if (!impl_->formatter || impl_->zoneName != setting) {
    impl_->formatter.emplace(impl_->pattern);
    impl_->formatter->setTimeZone(base::TimeZone::defaultTimeZone());
    impl_->zoneName = setting;
    // The cached text was made in the old zone, so a new formatter discards it.
    impl_->lastMillis.reset();
  }
  // Busy loggers stamp many lines within one millisecond: format it once.
  double millis = std::floor(date.timeIntervalSince1970() * 1000.0);
  if (impl_->lastMillis != millis) {
    impl_->lastText = impl_->formatter->stringFromDate(date);
    impl_->lastMillis = millis;
  }
  return impl_->lastText;
}

struct CalendarSplit::Impl {
  std::string zoneName;
  std::unique_ptr<icu::Calendar> calendar;
};

CalendarSplit::CalendarSplit() : impl_(std::make_unique<Impl>()) {}
CalendarSplit::~CalendarSplit() = default;

void CalendarSplit::split(base::Date date, long fields[6]) {
  base::TimeZone zone = base::TimeZone::defaultTimeZone();
  // The calendar is rebuilt only when the default zone's name changed. If building fails, all six
  // fields are zero, the older calendar and name stay, and the next call tries again.
  if (!impl_->calendar || impl_->zoneName != zone.name()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(zone.icu().clone(), deviceLocale(), status));
    if (U_FAILURE(status) || !calendar) {
      for (int i = 0; i < 6; ++i) fields[i] = 0;
      return;
    }
    impl_->calendar = std::move(calendar);
    impl_->zoneName = zone.name();
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& cal = *impl_->calendar;
  cal.setTime(toUDate(date), status);
  const UCalendarDateFields units[6] = {UCAL_YEAR,        UCAL_MONTH,  UCAL_DATE,
                                        UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
  for (int i = 0; i < 6; ++i) fields[i] = cal.get(units[i], status);
  fields[1] += 1;  // months count from 0 in the calendar
  // A failure from setTime or from any get leaves status failed and zeroes every field, overriding
  // the month adjustment above.
  if (U_FAILURE(status))
    for (int i = 0; i < 6; ++i) fields[i] = 0;
}

struct QueueTimerSource::Shared {
  std::mutex mutex;
  std::uint64_t generation = 0;
  bool cancelled = false;
  bool suspended = false;
  double start = -1;
  double interval = 0;
  rl::QueuePtr queue;
  std::function<void()> handler;
};

QueueTimerSource::QueueTimerSource(rl::QueuePtr queue, std::function<void()> handler)
    : shared_(std::make_shared<Shared>()) {
  shared_->queue = std::move(queue);
  shared_->handler = std::move(handler);
}

QueueTimerSource::~QueueTimerSource() { cancel(); }

void QueueTimerSource::setTimer(double startMonotonic, double interval) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->start = startMonotonic;
    shared_->interval = interval;
  }
  arm(shared_);
}

void QueueTimerSource::suspend() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->suspended) return;
    shared_->suspended = true;
  }
  arm(shared_);
}

void QueueTimerSource::resume() {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->suspended) return;
    shared_->suspended = false;
  }
  arm(shared_);
}

bool QueueTimerSource::isSuspended() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->suspended;
}

void QueueTimerSource::cancel() {
  std::function<void()> handler;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    ++shared_->generation;
    handler = std::move(shared_->handler);
    shared_->handler = nullptr;
  }
  // Released outside the lock: what the handler holds may take locks too.
}

// Invalidates any pending firing and, while running, schedules the next one.
void QueueTimerSource::arm(const std::shared_ptr<Shared>& shared) {
  std::uint64_t generation;
  double delay;
  rl::QueuePtr queue;
  {
    std::lock_guard lock(shared->mutex);
    generation = ++shared->generation;
    // The generation is bumped before this check, so even a suspend, or a timer with no start,
    // still voids the firing already queued.
    if (shared->cancelled || shared->suspended || shared->start < 0) return;
    // A start already in the past gives a zero delay, so the timer fires as soon as the queue runs
    // the block.
    delay = std::max(0.0, shared->start - rl::monotonicNow());
    queue = shared->queue;
  }
  // The queued block holds only a weak pointer, so the pending firing of a destroyed timer finds
  // nothing and returns.
  std::weak_ptr<Shared> weak = shared;
  queue->after(delay, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> handler;
    bool again = false;
    {
      std::lock_guard lock(self->mutex);
      if (self->cancelled || self->generation != generation) return;
      handler = self->handler;
      if (self->interval > 0) {
        // Keep the cadence; firings missed while late are not made up.
        double now = rl::monotonicNow();
        self->start += self->interval;
        // Example: start 10, interval 2, now 15.5: start becomes 12, then 12 + ceil(3.5 / 2) * 2 =
        // 16. With now 16 it reaches 16, and the next line moves it on to 18.
        if (self->start <= now)
          self->start += std::ceil((now - self->start) / self->interval) * self->interval;
        if (self->start <= now) self->start += self->interval;
        again = true;
      } else {
        // A one-shot timer returns to the unset state, so later arms schedule nothing until
        // setTimer is called again.
        self->start = -1;
      }
    }
    // The next firing is scheduled before the handler runs, and the handler runs outside the lock.
    // It may therefore call suspend, resume or cancel, which bump the generation and void that
    // scheduled firing.
    if (again) arm(self);
    if (handler) handler();
  });
}

}  // namespace logging_internal
