/*
 * Declares MD5, SHA-1, SHA-256 and HMAC-SHA1 over raw bytes, each giving the raw digest bytes as
 * Data. The string_view overloads pass each view's data and size straight through.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace base {

// Message digests and keyed hashes. Any thread.
Data md5(const void* bytes, std::size_t length);
Data sha1(const void* bytes, std::size_t length);
Data sha256(const void* bytes, std::size_t length);
Data hmacSHA1(const void* key, std::size_t keyLength, const void* bytes, std::size_t length);

inline Data md5(std::string_view s) { return md5(s.data(), s.size()); }
inline Data sha1(std::string_view s) { return sha1(s.data(), s.size()); }
inline Data sha256(std::string_view s) { return sha256(s.data(), s.size()); }
// The key comes first and the signed text second; swapped arguments give a different digest with
// no error.
inline Data hmacSHA1(std::string_view key, std::string_view s) {
  return hmacSHA1(key.data(), key.size(), s.data(), s.size());
}

}  // namespace base
