#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// OAuth 1.0a request signing with HMAC-SHA1. Pure functions; any thread.
namespace services::oauth {

using Parameters = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
  std::string consumerKey;
  std::string consumerSecret;
  std::string token;
  std::string tokenSecret;
};

// Percent-encodes every byte but the unreserved characters (A-Z a-z 0-9
// "-._~"), with upper-case hexadecimal.
std::string percentEncode(std::string_view text);
// Decodes "%XX" escapes and, as form encoding does, "+" to a blank.
std::string formDecode(std::string_view text);
// The pairs of a query or form body ("a=1&b=2"), decoded.
Parameters parseForm(std::string_view text);

// The URL without query and fragment, scheme and host in lower case and a
// default port dropped; empty for text that is no absolute http(s) URL.
std::string baseStringURI(std::string_view url);
// The pairs of the URL's query, decoded.
Parameters queryParameters(std::string_view url);

// METHOD&encoded-URI&encoded-normalized-parameters.
std::string signatureBaseString(std::string_view method, std::string_view url,
                                const Parameters& parameters);
// Base64 of HMAC-SHA1 over the base string, keyed with the encoded
// consumer secret and token secret joined by "&".
std::string hmacSHA1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);

// Signs requests to one method and URL with one form body and one set of
// credentials: what those give the signature is worked out once, and
// each request then adds only its nonce and timestamp.
class RequestSigner {
 public:
  RequestSigner(std::string_view method, std::string_view url, const Parameters& bodyParameters,
                Credentials credentials);
  // The "OAuth ..." value of the Authorization header.
  std::string authorizationHeader(std::string_view nonce, std::string_view timestamp) const;

 private:
  Credentials credentials_;
  std::string basePrefix_;  // METHOD&encoded-URI&
  Parameters encoded_;      // the query's and body's pairs, encoded and sorted
};

// The "OAuth ..." value of the Authorization header for a request to `url`
// (its query is signed) with the form `bodyParameters` (empty for a
// multipart or other body).
std::string authorizationHeader(std::string_view method, std::string_view url,
                                const Parameters& bodyParameters, const Credentials& credentials,
                                std::string_view nonce, std::string_view timestamp);

// A fresh random nonce (32 alphanumeric characters).
std::string makeNonce();

}  // namespace services::oauth
