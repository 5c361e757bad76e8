#pragma once

#include <functional>
#include <string>
#include <string_view>

// The push library's console lines. Lines of the manager begin
// "[PushHubManager] "; each is written only while the manager's debug level
// exceeds the line's threshold (above 0 errors, above 1 progress, above 2
// detail, above 3 wire detail), or always. Any thread.

// The level every line is measured against (the manager's `debugLevel`).
int phDebugLevel();
void phSetDebugLevel(int level);

// "[PushHubManager] " + text, when the level exceeds `threshold`.
void phLog(int threshold, std::string_view text);
// "[PushHubManager] " + text, whatever the level.
void phLogAlways(std::string_view text);
// The text as it stands (pasteboard lines), when the level exceeds `threshold`.
void phLogPlain(int threshold, std::string_view text);
void phLogPlainAlways(std::string_view text);

// Where lines go: stderr unless a test installs a sink (null restores it).
void phSetLogSinkForTesting(std::function<void(const std::string&)> sink);
