/*
 * Rounds and formats the timeline's reload dates, stores the date for the next top refresh in user
 * defaults, and chooses the date a page back starts from. Every rounding goes through roundDown,
 * which cuts a date's whole seconds down to a multiple of a step. The string helpers round to ten
 * minutes before formatting with one shared "yyyy-MM-dd HH:mm:ss" formatter. lastReloadDate seeds
 * the stored value on first use, and isLastReloadDateValid checks the stored value against the
 * clock.
 */
#include "content/timeline/kvt_timeline_helper.h"

#include <cstdint>

#include "content/model/kvt_timeline_entities.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"

namespace {

base::Date roundDown(base::Date date, std::int32_t step) {
  // Whole seconds since the reference date, the fraction dropped. A 64-bit
  // count gives the 32-bit result wherever that one is defined (until 2069)
  // and stays sound past it.
  const double interval = date.timeIntervalSinceReferenceDate();
  constexpr double kLimit = 9.0e15;  // well inside int64, exact in a double
  // The negated test also sends NaN back unchanged, since every comparison with NaN is false.
  if (!(interval > -kLimit && interval < kLimit)) return date;
  const auto seconds = static_cast<std::int64_t>(interval);
  // Integer division drops the remainder: with a ten-minute step, 1234 seconds becomes 1234 / 600
  // * 600 = 1200. The day step counts from the reference date, so days break at UTC midnight.
  return base::Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(seconds / step * step));
}

std::optional<base::Date> comparisonDate(const store::ManagedObjectPtr& item) {
  auto* sorter = KVTAsDateSorter(item);
  return sorter ? sorter->dateForComparison() : std::nullopt;
}

}  // namespace

KVTTimelineHelper::KVTTimelineHelper() : dateFormatter_("yyyy-MM-dd HH:mm:ss") {}

// Now is rounded down to ten minutes: 12:07:45 gives 12:00:00.
base::Date KVTTimelineHelper::nowDate() const { return roundToTenMinutes(rl::now()); }

base::Date KVTTimelineHelper::roundToTenMinutes(base::Date date) {
  return roundDown(date, static_cast<std::int32_t>(kTenMinutes));
}

base::Date KVTTimelineHelper::roundToDay(base::Date date) {
  return roundDown(date, static_cast<std::int32_t>(kDay));
}

std::optional<std::string> KVTTimelineHelper::createKVTDate(std::optional<base::Date> date) const {
  if (!date) return std::nullopt;
  // The date is rounded before formatting, so the text always ends in a whole ten minutes with
  // ":00" seconds.
  return dateFormatter_.stringFromDate(roundToTenMinutes(*date));
}

// The dereference holds because createKVTDate returns text for any date it is given.
std::string KVTTimelineHelper::createKVTDateforNow() const { return *createKVTDate(nowDate()); }

std::optional<std::string> KVTTimelineHelper::createKVTSinceDate(
    std::optional<base::Date> date) const {
  if (!date) return std::nullopt;
  // The since date is ten days before the rounded date: 12:07 gives 12:00 ten days earlier.
  return dateFormatter_.stringFromDate(tenDaysAgoDate(roundToTenMinutes(*date)));
}

std::optional<base::Date> KVTTimelineHelper::createDateFromKVTDate(
    const std::optional<std::string>& text) const {
  if (!text || text->empty()) return std::nullopt;
  // An empty text gives none without reaching the formatter; text the formatter cannot read gives
  // whatever dateFromString returns for it.
  return dateFormatter_.dateFromString(*text);
}

std::string KVTTimelineHelper::lastReloadDate() const {
  auto defaults = base::UserDefaults::standardUserDefaults();
  const base::Value stored = defaults->objectForKey(kLastTimelineReloadKey);
  // A stored value that is not a string counts as absent and is overwritten with the seed.
  if (stored.isString()) return stored.string();
  const std::string seeded = *createKVTDate(tenDaysAgoDate(nowDate()));
  defaults->setObject(kLastTimelineReloadKey, base::Value(seeded));
  // The seed is written at once, so every later call returns the same date.
  defaults->synchronize();
  return seeded;
}

void KVTTimelineHelper::setLastReloadDate(const std::string& date) const {
  if (date.empty()) return;
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->setObject(kLastTimelineReloadKey, base::Value(date));
  defaults->synchronize();
}

void KVTTimelineHelper::setLastReloadDateToNow() const { setLastReloadDate(createKVTDateforNow()); }

void KVTTimelineHelper::setLastReloadDateToTenDaysAgo() const {
  setLastReloadDate(*createKVTDate(tenDaysAgoDate(nowDate())));
}

bool KVTTimelineHelper::isLastReloadDateValid() const {
  auto last = createDateFromKVTDate(lastReloadDate());
  if (!last) return false;
  // A date ahead of the clock (a clock set back) would ask the feed only for
  // items still to come: stale, as an old one is.
  return *last >= fiveDaysAgoDate(nowDate()) && *last <= rl::now();
}

// Example, with dates in days and items newest first: 20, 15, 5. Item 20 opens its window at day
// 10, and day 5 is not after it. Item 15 opens at day 5, and day 5 is not strictly after day 5.
// Item 5 opens at day -5, and both others pass, so day 5 is returned.
std::optional<base::Date> KVTTimelineHelper::appropriateReloadDateForCachedItem(
    const std::vector<store::ManagedObjectPtr>& items) const {
  if (items.empty()) return std::nullopt;
  for (const auto& x : items) {
    auto xDate = comparisonDate(x);
    // An undated item is never chosen and never disqualifies another item.
    if (!xDate) continue;
    const base::Date windowStart = roundToDay(tenDaysAgoDate(*xDate));
    bool qualifies = true;
    for (const auto& y : items) {
      if (y == x) continue;
      auto yDate = comparisonDate(y);
      if (yDate && !(roundToDay(*yDate) > windowStart)) {
        qualifies = false;
        break;
      }
    }
    if (qualifies) return xDate;
  }
  // When no item qualifies, the last item's date is returned, which is none if that item has no
  // date.
  return comparisonDate(items.back());
}
