/*
 * Shows base::Expected holding either a value or an error message made by base::Unexpected, with a
 * small port parser as the producer. The checks cover truth testing, error(), valueOr, string and
 * move-only values, and the void form.
 */
#include "platform/base/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Expected<int> parsePort(const std::string& text) {
  // The length and digit checks run before stoi, so stoi never sees an empty, signed or overlong
  // string; five digits at most means 99999, which fits in an int.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return base::Unexpected("not a port: \"" + text + "\"");
  int port = std::stoi(text);
  // "70000" passes the digit checks but ends here, and so does "0".
  if (port == 0 || port > 65535) return base::Unexpected("port out of range: " + text);
  return port;
}

TEST(ExpectedTest, CarriesAValueOrTheReasonThereIsNone) {
  struct Case {
    const char* text;
    bool ok;
    const char* want;  // the value's text, or the error
  } cases[] = {
      {"8080", true, "8080"},
      {"", false, "not a port: \"\""},
      {"80a", false, "not a port: \"80a\""},
      {"70000", false, "port out of range: 70000"},
  };
  for (const Case& c : cases) {
    base::Expected<int> port = parsePort(c.text);
    ASSERT_EQ(static_cast<bool>(port), c.ok) << c.text;
    EXPECT_EQ(c.ok ? std::to_string(*port) : port.error(), c.want);
    EXPECT_EQ(port.valueOr(-1), c.ok ? *port : -1);
  }
}

TEST(ExpectedTest, StringValuesAndMoveOnlyValuesStayApartFromErrors) {
  // One type on both sides: only Unexpected makes a failure.
  base::Expected<std::string> text = std::string("body");
  base::Expected<std::string> failed = base::Unexpected("gone");
  EXPECT_TRUE(text);
  EXPECT_EQ(*text, "body");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "gone");

  base::Expected<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  // value() on the moved-from Expected hands over the unique_ptr itself.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 7);

  // A default-constructed Expected<void> counts as success.
  base::Expected<void> done;
  base::Expected<void> refused = base::Unexpected("refused");
  EXPECT_TRUE(done);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
}

}  // namespace
