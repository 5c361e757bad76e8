#pragma once

// Finds links and phone numbers in text, with UTF-16 ranges. A detector is
// immutable and may be used from any thread at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"

namespace base {

// Checking types, with the platform's values.
enum TextCheckingType : std::uint64_t {
  kTextCheckingDate = 8,
  kTextCheckingAddress = 16,
  kTextCheckingLink = 32,
  kTextCheckingPhoneNumber = 2048,
};
inline constexpr std::uint64_t kTextCheckingAllTypes = ~std::uint64_t{0};

struct TextCheckingResult {
  TextCheckingType resultType = kTextCheckingLink;
  Range range;
  // Links: the absolute URL ("http://" added to a bare host, "mailto:" to an
  // e-mail address). Phone numbers: the number as written.
  std::string url;
  std::string phoneNumber;
};

class DataDetector {
 public:
  // Detects links and phone numbers among the given types; the other kinds
  // (addresses, dates) are accepted and find nothing.
  static std::shared_ptr<const DataDetector> create(std::uint64_t types);

  std::uint64_t checkingTypes() const { return types_; }

  // Non-overlapping results in text order within the range (whole text when
  // omitted). A link wins over a phone number inside it.
  std::vector<TextCheckingResult> matches(std::string_view text,
                                          std::optional<Range> range = std::nullopt) const;

 private:
  explicit DataDetector(std::uint64_t types) : types_(types) {}
  std::uint64_t types_;
};

}  // namespace base
