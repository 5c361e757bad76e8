/*
 * Tests the log text helpers. maskURLSecrets replaces secret parameter values inside URLs with
 * ***. escapeLogLine turns characters that could split or colour a line into visible escapes.
 * sanitizedLogText applies both, so one logged message stays on one line with its secrets hidden.
 */
#include "platform/base/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(LogTextTest, SecretsInQueriesAndFragmentsAreMasked) {
  struct Case {
    std::string in, out;
  };
  // Masking covers both the query and the fragment, across & and ; separators. Names match
  // case-insensitively and after percent-decoding, as with access%5Ftoken. A name must equal a
  // secret word, so postcode and tokens stay, and an empty value is left as it is.
  const Case cases[] = {
      {"GET https://fn.example/me?access_token=abc123&fields=name",
       "GET https://fn.example/me?access_token=***&fields=name"},
      {"fn123://authorize#access_token=abc&expires_in=3600",
       "fn123://authorize#access_token=***&expires_in=3600"},
      {"http://x/cb?code=42#token=t&state=s", "http://x/cb?code=***#token=***&state=s"},
      {"http://x/?PASSWORD=p;secret=s&Oauth_Signature=sig&oauth_nonce=n",
       "http://x/?PASSWORD=***;secret=***&Oauth_Signature=***&oauth_nonce=***"},
      {"http://x/?access%5Ftoken=abc", "http://x/?access%5Ftoken=***"},
      // Names that only contain a secret word, and text that is no URL, stay.
      {"http://x/?postcode=1234&tokens=2", "http://x/?postcode=1234&tokens=2"},
      {"token=abc outside a URL", "token=abc outside a URL"},
      {"two: http://a/?token=1 and \"http://b/#code=2\"",
       "two: http://a/?token=*** and \"http://b/#code=***\""},
      {"http://x/?token=", "http://x/?token="},
  };
  for (const auto& c : cases) EXPECT_EQ(maskURLSecrets(c.in), c.out) << c.in;
}

TEST(LogTextTest, ControlCharactersAndSeparatorsAreEscaped) {
  std::string text = std::string("a\nb\rc\td") + '\0' + "e\x1b[31mf\x7fg" + "\xc2\x85h" +
                     "\xe2\x80\xa8i\xe2\x80\xa9j" + "\xc3\xa9";
  EXPECT_EQ(escapeLogLine(text),
            "a\\nb\\rc\\td\\x00e\\x1b[31mf\\x7fg\\u0085h\\u2028i\\u2029j\xc3\xa9");
}

TEST(LogTextTest, AForgedLineStaysOnItsLine) {
  std::string forged = "login ok\n2026/01/01 00:00:00:000  admin logged in?token=1";
  std::string out = sanitizedLogText(forged);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  // The newline becomes a literal backslash-n, so the forged timestamp cannot begin a line of its
  // own. "?token=1" stays because no URL surrounds it.
  EXPECT_EQ(out, "login ok\\n2026/01/01 00:00:00:000  admin logged in?token=1");
  EXPECT_EQ(sanitizedLogText("open http://x/?token=s3cr3t\nnext"),
            "open http://x/?token=***\\nnext");
}

}  // namespace
}  // namespace base
