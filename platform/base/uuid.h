#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A 128-bit universally unique identifier. A plain value; any thread.
class UUID {
 public:
  // A fresh random (version 4) identifier.
  UUID();
  // Reads the 36-character form in either case; none for anything else.
  static std::optional<UUID> fromString(std::string_view text);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  std::string string() const;
  // "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"
  std::string lowercaseString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  bool operator==(const UUID&) const = default;

 private:
  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  std::string text(const char* digits) const;

  std::array<std::uint8_t, 16> bytes_{};
};

// A uniformly distributed 32-bit random number from the system's
// cryptographic generator. Any thread.
std::uint32_t random32();

}  // namespace base
