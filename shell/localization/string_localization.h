#pragma once

#include <optional>
#include <string>
#include <string_view>

// Looks up a user-visible text in the language the user chose: with
// "languageSettingSelection" 0 the device's language folder of the main
// bundle when it has one holding the table, else (and for any other
// setting) the English folder. `table` names the string table; empty is the
// default table.
// A key missing from the chosen table gives the English text, and a key
// missing from the English table too the key itself; nothing when the
// bundle has no English folder and no folder of the device's language.
// Reads the setting on every call; the answer for a given bundle, setting,
// device language, table and key is kept (the tables do not change while the
// application runs). Any thread.
std::optional<std::string> languageSelectedStringForKey(std::string_view key,
                                                        std::string_view table = {});

// User default holding the language choice: 0 device language, else English.
inline constexpr const char* kLanguageSettingSelectionKey = "languageSettingSelection";
