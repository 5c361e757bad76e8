#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/value.h"

// One session's app events: those waiting to be sent, the batch being sent
// (or left over from a failed send, or read back from the events file), and
// the counts of events lost. Every operation holds the state's lock, except
// those named "Locked", which expect the caller to hold it. Any thread.
class FNSessionInsightsState {
 public:
  static constexpr std::size_t kMaxEvents = 1000;

  // Adds {"event": event, "isImplicit": flag} while fewer than 1000 records
  // are held; otherwise counts the event as skipped.
  void addEvent(const base::Dictionary& event, bool isImplicit);
  std::size_t getAccumulatedEventCount() const;
  // Counts every held record as abandoned and drops it.
  void abandonEvents();
  void clearInFlightAndStats();

  std::recursive_mutex& lock() const { return mutex_; }
  // The "event" dictionaries of the in-flight records as a JSON array,
  // implicit ones only when asked; nullopt when none remain.
  std::optional<std::string> jsonEncodeInFlightEventsLocked(bool includeImplicitEvents) const;
  // Moves every accumulated record to the end of the in-flight ones.
  void moveAccumulatedToInFlightLocked();
  void clearInFlightAndStatsLocked();

  base::Array& accumulatedEventsLocked() { return accumulatedEvents_; }
  base::Array& inFlightEventsLocked() { return inFlightEvents_; }
  base::Array accumulatedEvents() const;
  base::Array inFlightEvents() const;
  std::int32_t numSkippedEventsDueToFullBuffer() const;
  void setNumSkippedEventsDueToFullBuffer(std::int32_t n);
  std::int32_t numAbandonedDueToSessionChange() const;
  void setNumAbandonedDueToSessionChange(std::int32_t n);
  bool requestInFlight() const;
  void setRequestInFlight(bool b);

 private:
  mutable std::recursive_mutex mutex_;
  base::Array accumulatedEvents_;
  base::Array inFlightEvents_;
  std::int32_t numSkippedEventsDueToFullBuffer_ = 0;
  std::int32_t numAbandonedDueToSessionChange_ = 0;
  bool requestInFlight_ = false;
};
