/*
 * Tests the OAuth 1.0 HMAC-SHA1 signing helpers against fixed worked examples and against each
 * other. The base string joins the upper-cased method, the normalized base URI and the sorted,
 * percent-encoded parameters; hmacSHA1Signature signs it with the consumer and token secrets.
 * authorizationHeader does both steps, taking query parameters from the URL and form parameters
 * from its own argument. The RequestSigner test checks that a signer built once gives the same
 * header as the one-off function for each nonce, and the last two tests pin URI normalization and
 * the encoding rules on their own.
 */
#include "platform/services/oauth.h"

#include <gtest/gtest.h>

namespace {

using services::oauth::Credentials;

// The worked example of OAuth Core 1.0, appendix A.5.
TEST(OAuthTest, SignsThePublishedPhotosExample) {
  // The parameters are given out of order; the expected base string lists them sorted by name,
  // each pair joined by '=' and the pairs by '&', with that whole list encoded once more.
  services::oauth::Parameters params = {{"oauth_consumer_key", "dpx95u4j0o4d8s18"},
                                        {"oauth_token", "nnpp935s01sl7vtp"},
                                        {"oauth_signature_method", "HMAC-SHA1"},
                                        {"oauth_timestamp", "1191242096"},
                                        {"oauth_nonce", "kllo9940pd9333jh"},
                                        {"oauth_version", "1.0"},
                                        {"file", "vacation.jpg"},
                                        {"size", "original"}};
  // This URL carries no query, so every parameter comes from params.
  std::string base =
      services::oauth::signatureBaseString("GET", "http://photos.example.net/photos", params);
  EXPECT_EQ(base,
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%"
            "3Ddpx95u4j0o4d8s18%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-"
            "SHA1%26oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%"
            "3D1.0%26size%3Doriginal");
  // The signature comes back as plain Base64; in the header below the same value appears
  // percent-encoded, with '+' as %2B, '/' as %2F and '=' as %3D.
  EXPECT_EQ(services::oauth::hmacSHA1Signature(base, "kd24iq12o263ja94", "pfsferu6ol9j7j98"),
            "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");

  // The same through the header builder, with the parameters in the query.
  std::string header = services::oauth::authorizationHeader(
      "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", {},
      Credentials{"dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp", "pfsferu6ol9j7j98"},
      "kllo9940pd9333jh", "1191242096");
  EXPECT_NE(header.find("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""),
            std::string::npos)
      << header;
}

// A signer made once gives each request the header made from scratch.
TEST(OAuthTest, ReusedSignerMatchesOneOffHeaders) {
  const Credentials credentials{"ck", "cs", "tk", "ts"};
  // The URL has a port and a query with a percent-encoded space, so both the base URI and the
  // query decoding pass through the signer and the one-off path.
  const std::string url = "http://127.0.0.1:8080/1.1/users/show.json?screen_name=a%20b&z=1";
  // The form values hold a space, an ampersand and a tilde, which are encoded differently in the
  // signature.
  const services::oauth::Parameters form = {{"status", "x & y"}, {"a", "~"}};
  const services::oauth::RequestSigner signer("POST", url, form, credentials);
  // The second nonce holds '+' and '/', and each nonce changes the signature, so a signer that
  // reused its first header would fail the second pass.
  for (const char* nonce : {"n1", "n2+/"}) {
    SCOPED_TRACE(nonce);
    EXPECT_EQ(signer.authorizationHeader(nonce, "1700000000"),
              services::oauth::authorizationHeader("POST", url, form, credentials, nonce,
                                                   "1700000000"));
  }
}

// The status-update example of the Twitter API documentation: a form body
// with reserved characters, query parameters and a port-less https URL.
TEST(OAuthTest, SignsThePublishedStatusUpdateExample) {
  std::string header = services::oauth::authorizationHeader(
      "POST", "https://api.twitter.com/1.1/statuses/update.json?include_entities=true",
      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
      Credentials{"xvz1evFS4wEEPTGEFPHBog", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc",
                  "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd",
                  "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"},
      "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", "1318622958");
  // rfind from 0 is a prefix test: the header must begin with the scheme word and the consumer key
  // as its first quoted parameter.
  EXPECT_EQ(header.rfind("OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", ", 0), 0u) << header;
  EXPECT_NE(header.find("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""), std::string::npos)
      << header;

  // The full parameter list is rebuilt by hand: include_entities from the query, the form field
  // and the oauth_ fields, so that the base string is checked alone.
  services::oauth::Parameters params = services::oauth::queryParameters(
      "https://api.twitter.com/1.1/statuses/update.json?include_entities=true");
  params.insert(params.end(),
                {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
                 {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
                 {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
                 {"oauth_signature_method", "HMAC-SHA1"},
                 {"oauth_timestamp", "1318622958"},
                 {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
                 {"oauth_version", "1.0"}});
  // The lower-case method comes out upper-cased. The status value is encoded twice, once as a
  // parameter and once inside the list, so a space becomes %2520 and '+' becomes %252B.
  EXPECT_EQ(services::oauth::signatureBaseString(
                "post", "https://api.twitter.com/1.1/statuses/update.json", params),
            "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%"
            "3Dtrue%26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%"
            "3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%"
            "26oauth_timestamp%3D1318622958%26oauth_token%3D370773112-"
            "GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26oauth_version%3D1.0%26status%3DHello%"
            "2520Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520request%2521");
}

TEST(OAuthTest, NormalizesTheBaseURI) {
  // An empty expected string means the URL yields no base URI, as for the ftp scheme and a string
  // without a scheme here.
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"HTTP://Example.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
      {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
      {"https://example.com:443", "https://example.com/"},
      {"ftp://example.com/file", ""},
      {"not a url", ""},
  };
  // The cases show scheme and host lower-cased, ports 80 and 443 dropped for their schemes and
  // 8080 kept, and the query cut. The path keeps its case and escapes, and an empty path becomes
  // '/'.
  for (const auto& c : cases) EXPECT_EQ(services::oauth::baseStringURI(c.url), c.expected) << c.url;
}

TEST(OAuthTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  // Only letters, digits, '-', '.', '_' and '~' stay as they are; space, '+' and '*' become
  // upper-case hex escapes, and a multi-byte character is encoded byte by byte.
  EXPECT_EQ(services::oauth::percentEncode("Ladies + Gentlemen"), "Ladies%20%2B%20Gentlemen");
  EXPECT_EQ(services::oauth::percentEncode("a-b.c_d~e*"), "a-b.c_d~e%2A");
  EXPECT_EQ(services::oauth::percentEncode("\xC3\xA9"), "%C3%A9");
  // formDecode turns '+' into a space and decodes valid escapes, but leaves the malformed '%zz'
  // and the truncated '%4' as literal text.
  EXPECT_EQ(services::oauth::formDecode("a+b%2Bc%zz%4"), "a b+c%zz%4");
}

}  // namespace
