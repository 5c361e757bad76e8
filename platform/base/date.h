#pragma once

#include <compare>

namespace base {

// Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC).
inline constexpr double kTimeIntervalSince1970OfReferenceDate = 978307200.0;

// A point in time: seconds since the reference date 2001-01-01 00:00:00 UTC.
// A plain value; wall-clock "now" comes from the run loop's clock.
class Date {
 public:
  constexpr Date() = default;
  static constexpr Date fromTimeIntervalSinceReferenceDate(double s) { return Date(s); }
  static constexpr Date fromTimeIntervalSince1970(double s) {
    return Date(s - kTimeIntervalSince1970OfReferenceDate);
  }
  static constexpr Date distantPast() { return Date(-63114076800.0); }
  static constexpr Date distantFuture() { return Date(63113904000.0); }

  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const {
    return seconds_ + kTimeIntervalSince1970OfReferenceDate;
  }
  constexpr double timeIntervalSinceDate(Date other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double s) const { return Date(seconds_ + s); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(double s) : seconds_(s) {}
  double seconds_ = 0;
};

}  // namespace base
