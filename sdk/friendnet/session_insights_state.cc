/*
 * Keeps one session's event records in two arrays that share a single cap. addEvent wraps each
 * event with its implicit flag and appends it to the accumulated array.
 * moveAccumulatedToInFlightLocked shifts those records into the in-flight array, and
 * jsonEncodeInFlightEventsLocked turns that batch into a JSON string. Clearing the in-flight array
 * also resets the skipped and abandoned counters, so those counts only cover records since the
 * last clear.
 */
#include "sdk/friendnet/session_insights_state.h"

#include "sdk/friendnet/utility.h"

void FNSessionInsightsState::addEvent(const base::Dictionary& event, bool isImplicit) {
  std::lock_guard lock(mutex_);
  // The cap counts both arrays together: with 600 accumulated and 400 in flight, the next event is
  // refused and only the skipped counter grows.
  if (accumulatedEvents_.size() + inFlightEvents_.size() < kMaxEvents) {
    accumulatedEvents_.emplace_back(
        base::Dictionary{{"event", base::Value(event)}, {"isImplicit", isImplicit}});
  } else {
    ++numSkippedEventsDueToFullBuffer_;
  }
}

std::size_t FNSessionInsightsState::getAccumulatedEventCount() const {
  std::lock_guard lock(mutex_);
  return accumulatedEvents_.size();
}

void FNSessionInsightsState::abandonEvents() {
  std::lock_guard lock(mutex_);
  // Records in both arrays count as abandoned, including a batch that was already moved to in
  // flight.
  numAbandonedDueToSessionChange_ +=
      static_cast<std::int32_t>(accumulatedEvents_.size() + inFlightEvents_.size());
  accumulatedEvents_.clear();
  inFlightEvents_.clear();
}

void FNSessionInsightsState::clearInFlightAndStats() {
  std::lock_guard lock(mutex_);
  clearInFlightAndStatsLocked();
}

void FNSessionInsightsState::clearInFlightAndStatsLocked() {
  inFlightEvents_.clear();
  numSkippedEventsDueToFullBuffer_ = 0;
  numAbandonedDueToSessionChange_ = 0;
}

void FNSessionInsightsState::moveAccumulatedToInFlightLocked() {
  // Moved records go after any left from an earlier batch, so older leftovers come first in the
  // encoded array.
  for (auto& record : accumulatedEvents_) inFlightEvents_.push_back(std::move(record));
  accumulatedEvents_.clear();
}

std::optional<std::string> FNSessionInsightsState::jsonEncodeInFlightEventsLocked(
    bool includeImplicitEvents) const {
  base::Array events;
  for (const auto& record : inFlightEvents_) {
    // Implicit records are dropped unless asked for, and a record whose "event" is not a
    // dictionary is dropped silently.
    if (!includeImplicitEvents && record["isImplicit"].boolValue()) continue;
    const base::Value& event = record["event"];
    if (event.isDictionary()) events.push_back(event);
  }
  // Returns nullopt rather than an empty array when filtering leaves nothing.
  if (events.empty()) return std::nullopt;
  return FNUtility::simpleJSONEncode(base::Value(events));
}

base::Array FNSessionInsightsState::accumulatedEvents() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so later changes do not reach the caller.
  return accumulatedEvents_;
}

base::Array FNSessionInsightsState::inFlightEvents() const {
  std::lock_guard lock(mutex_);
  return inFlightEvents_;
}

std::int32_t FNSessionInsightsState::numSkippedEventsDueToFullBuffer() const {
  std::lock_guard lock(mutex_);
  return numSkippedEventsDueToFullBuffer_;
}

void FNSessionInsightsState::setNumSkippedEventsDueToFullBuffer(std::int32_t n) {
  std::lock_guard lock(mutex_);
  numSkippedEventsDueToFullBuffer_ = n;
}

std::int32_t FNSessionInsightsState::numAbandonedDueToSessionChange() const {
  std::lock_guard lock(mutex_);
  return numAbandonedDueToSessionChange_;
}

void FNSessionInsightsState::setNumAbandonedDueToSessionChange(std::int32_t n) {
  std::lock_guard lock(mutex_);
  numAbandonedDueToSessionChange_ = n;
}

bool FNSessionInsightsState::requestInFlight() const {
  std::lock_guard lock(mutex_);
  return requestInFlight_;
}

void FNSessionInsightsState::setRequestInFlight(bool b) {
  std::lock_guard lock(mutex_);
  requestInFlight_ = b;
}
