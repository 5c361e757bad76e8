#pragma once

// The application's own error domain, for failures the loaders and services
// of content and the live show make themselves.
inline constexpr const char* kKVTErrorDomain = "KVTErrorDomain";
