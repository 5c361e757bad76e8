#pragma once

#include <optional>
#include <string>

// What the show's services share. Main thread.

// The show phase of the stored configuration ("pre-event", "sf1", "sf2",
// "fin"), or nothing.
std::optional<std::string> KVTCurrentEventName();
// Whether the internet is reachable now.
bool KVTInternetReachable();
// The text of a key in the chosen language (the key itself when missing).
std::string KVTLocalizedText(const std::string& key);
// The locale identifier the per-locale texts are chosen by ("de_DE").
std::string KVTCurrentLocaleIdentifier();
