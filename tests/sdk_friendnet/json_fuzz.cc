// libFuzzer target for the Friendnet JSON reader: any bytes must give a
// value or an error trace, never both, and whatever is read must write back
// and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/friendnet/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  FNJsonParser parser;
  auto value = parser.fragmentWithString(text);
  if (value.has_value() == !parser.errorTrace().empty()) std::abort();
  if (!value) return 0;
  FNJsonWriter writer;
  auto written = writer.stringWithFragment(*value);
  if (!written) std::abort();
  auto again = parser.fragmentWithString(*written);
  if (!again) std::abort();
  return 0;
}
