#pragma once

#include <functional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/date_formatter.h"

// How far a date lies from now, as a phrase of the "RelativeTime" string
// table ("Just now", "5 minutes ago", "Yesterday"). A future date is phrased
// like a past one. "Now" is the run loop's clock. Any thread.

std::string timeAgo(base::Date date);
// timeAgo() within `limit` seconds, else the full date and time text.
std::string timeAgoWithLimit(base::Date date, double limit);
std::string timeAgoWithLimit(base::Date date, double limit, base::DateFormatter::Style dateStyle,
                             base::DateFormatter::Style timeStyle);

// The plural mark put into counted keys: "", "_" or "__". Only a device whose
// first preferred language is Russian gets a mark other than "".
std::string getLocaleFormatUnderscoresWithValue(double count);

// Looks up a key in a string table in the application's chosen language; a
// missing key gives the key itself.
using LocalizedTextLookup =
    std::function<std::string(const std::string& key, const std::string& table)>;
// The application installs its own lookup; without one, the device's
// language folder of the main bundle is used ("en" when it has none, or when
// the user chose English with "languageSettingSelection").
void setRelativeTimeTextLookup(LocalizedTextLookup lookup);
