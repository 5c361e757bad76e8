#pragma once

#include <functional>
#include <string>
#include <string_view>

// The SDK's product name and version, as its log lines and user agent carry them.
inline constexpr const char* kANAProductName = "Analytics";
inline constexpr const char* kANAVersion = "2.0b4";
// The SDK's own error domain.
inline constexpr const char* kANAErrorDomain = "org.kvt.analytics.ErrorDomain";

// The process-wide debug flag: DEBUG lines are written only while it is on.
// Read and written without a lock, any thread.
bool anaDebugEnabled();
void anaSetDebugEnabled(bool on);

// Writes one console line: "<product> <version> <function> (<unit>:<line>) "
// followed by the text. Any thread.
void anaLogLine(const char* function, const char* unit, int line, std::string_view text);
// Writes "<product> <version> <function> (<unit>:<line>)" followed by the text
// with no space between (the crash handler's lines).
void anaLogRaw(const char* function, const char* unit, int line, std::string_view text);

// Where lines go; stderr unless a test installs a sink (null restores it).
void anaSetLogSinkForTesting(std::function<void(const std::string&)> sink);

#define ANA_ERROR(unit, text) \
  anaLogLine(__PRETTY_FUNCTION__, unit, __LINE__, std::string("ERROR: ") + (text))
#define ANA_DEBUG(unit, text)                                                           \
  do {                                                                                  \
    if (anaDebugEnabled())                                                              \
      anaLogLine(__PRETTY_FUNCTION__, unit, __LINE__, std::string("DEBUG: ") + (text)); \
  } while (0)
