#pragma once

#include <optional>
#include <string>

// What the show's services share. Main thread.

// The show phase of the stored configuration ("pre-event", "sf1", "sf2",
// "fin"), or nothing.
std::optional<std::string> KVTCurrentEventName();
// The locale identifier the per-locale texts are chosen by ("de_DE").
std::string KVTCurrentLocaleIdentifier();
