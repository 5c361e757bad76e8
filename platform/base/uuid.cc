/*
 * Makes random version-4 identifiers from the OpenSSL generator, reads and writes their
 * 36-character dashed text, and gives out 32-bit random numbers from the same source. Reading and
 * writing use the same layout: 16 bytes as 32 hex digits, grouped 8-4-4-4-12 by dashes.
 */
#include "platform/base/uuid.h"

#include <openssl/rand.h>

#include <cstdlib>

namespace base {

namespace {
void fillRandom(std::uint8_t* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
  // The generator failing is not something callers can recover from, and a
  // predictable identifier would be worse than stopping.
  std::abort();
}

int uuidHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
}  // namespace

UUID::UUID() {
  fillRandom(bytes_.data(), bytes_.size());
  // This forces the version nibble to 4 and the top two bits of byte 8 to binary 10; for example,
  // a random 0xff in byte 6 becomes 0x4f.
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0f) | 0x40);  // version 4
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t b = 0;
  // The dash positions are fixed, so the loop either skips one dash or reads two hex digits as one
  // byte; 36 characters give exactly 16 bytes, and i + 1 never passes the end.
  for (std::size_t i = 0; i < 36;) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = uuidHexDigit(text[i]);
    const int lo = uuidHexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::text(const char* digits) const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 0x0f];
  }
  return out;
}

std::string UUID::string() const { return text("0123456789ABCDEF"); }

std::string UUID::lowercaseString() const { return text("0123456789abcdef"); }

std::uint32_t random32() {
  std::uint8_t b[4];
  fillRandom(b, sizeof b);
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace base
