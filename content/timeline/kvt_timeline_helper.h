#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/date_formatter.h"
#include "platform/store/managed_object.h"

// User default holding the "since" date of the next top refresh.
inline constexpr const char* kLastTimelineReloadKey = "last_timeline_reload";

// The timeline's date arithmetic: ten-minute and day rounding, the reload
// date strings of the feed addresses ("yyyy-MM-dd HH:mm:ss", device-local),
// the five-day freshness rule and the date a page back starts from. "Now"
// is the run loop's clock. Main thread.
class KVTTimelineHelper {
 public:
  static constexpr double kTenMinutes = 600;
  static constexpr double kDay = 86400;
  static constexpr double kTenDays = 864000;
  static constexpr double kFiveDays = 432000;

  KVTTimelineHelper();

  base::Date nowDate() const;
  static base::Date roundToTenMinutes(base::Date date);
  static base::Date roundToDay(base::Date date);
  static base::Date tenDaysAgoDate(base::Date date) { return date.addingTimeInterval(-kTenDays); }
  static base::Date fiveDaysAgoDate(base::Date date) { return date.addingTimeInterval(-kFiveDays); }

  std::optional<std::string> createKVTDate(std::optional<base::Date> date) const;
  std::string createKVTDateforNow() const;
  std::optional<std::string> createKVTSinceDate(std::optional<base::Date> date) const;
  std::optional<base::Date> createDateFromKVTDate(const std::optional<std::string>& text) const;

  // The stored date; seeded with ten days ago (and written) when absent.
  std::string lastReloadDate() const;
  // Stores it at once; empty text is ignored.
  void setLastReloadDate(const std::string& date) const;
  void setLastReloadDateToNow() const;
  void setLastReloadDateToTenDaysAgo() const;
  // The last reload lies within five days before the rounded now, and not
  // after now.
  bool isLastReloadDateValid() const;
  // The newest of the items' dates whose ten-day window, in whole UTC
  // days, still reaches back past every other item's day. Items newest first.
  std::optional<base::Date> appropriateReloadDateForCachedItem(
      const std::vector<store::ManagedObjectPtr>& items) const;

  const base::DateFormatter& dateFormatter() const { return dateFormatter_; }

 private:
  base::DateFormatter dateFormatter_;
};
