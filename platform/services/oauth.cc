/*
 * Builds OAuth 1.0a HMAC-SHA1 signatures. Strings are percent-encoded byte by byte, query and form
 * pairs are decoded, then re-encoded and sorted into the normalized parameter string, which is
 * appended to the upper-cased method and normalized URI to form the signature base string.
 * RequestSigner works out the URL and body part once in its constructor and merges in the oauth_*
 * pairs on each call. The free authorizationHeader builds a throwaway signer for one request. Only
 * the nonce draws on randomness; every other function gives the same output for the same input.
 */
#include "platform/services/oauth.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/base/digest.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/security/crypto.h"

namespace services::oauth {

namespace {

// The value of one hex digit in either case, and -1 for anything else, so callers can reject
// malformed escapes.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Cast to unsigned first, so bytes above 127 give a shift result of 0 to 15; a blank (0x20)
    // becomes "%20" and a byte 0xC3 becomes "%C3".
    auto c = static_cast<unsigned char>(ch);
    // ASCII only, whatever the locale says is a letter.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble then low nibble, both upper-case; byte 0x2F ('/') gives '2' and 'F'.
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A '%' not followed by two hex digits is copied as it stands, as is a trailing '%'; '+' always
  // becomes a blank, so a literal plus must arrive as %2B.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Parameters parseForm(std::string_view text) {
  Parameters out;
  size_t start = 0;
  // The <= lets the loop visit the segment after the last '&'. Empty input and empty segments
  // (from "&&" or a trailing '&') yield no pair, a name with no '=' gets an empty value, and
  // duplicates are all kept in order.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(formDecode(pair), "");
      else
        out.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

std::string baseStringURI(std::string_view url) {
  auto parts = base::URLComponents::fromString(url);
  // A URL lacking a scheme or host, or with a scheme other than http or https, yields an empty
  // string, which the base string then carries as an empty middle part.
  if (!parts || !parts->scheme() || !parts->percentEncodedHost()) return {};
  std::string scheme = lower(*parts->scheme());
  if (scheme != "http" && scheme != "https") return {};
  std::string out = scheme + "://" + lower(*parts->percentEncodedHost());
  if (auto port = parts->port()) {
    // Only the scheme's own default port is dropped; https on port 80 keeps ":80".
    bool standard = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
    if (!standard) out += ":" + std::to_string(*port);
  }
  // The path stays as encoded and keeps its case; an empty path becomes "/".
  std::string path = parts->percentEncodedPath();
  out += path.empty() ? "/" : path;
  return out;
}

Parameters queryParameters(std::string_view url) {
  auto parts = base::URLComponents::fromString(url);
  if (!parts || !parts->percentEncodedQuery()) return {};
  return parseForm(*parts->percentEncodedQuery());
}

namespace {

// Sorting follows encoding: pairs compare by encoded name, then encoded value, in byte order, so
// pairs that share a name are ordered by value.
Parameters encodedSorted(const Parameters& parameters) {
  Parameters encoded;
  encoded.reserve(parameters.size());
  for (const auto& [name, value] : parameters)
    encoded.emplace_back(percentEncode(name), percentEncode(value));
  std::sort(encoded.begin(), encoded.end());
  return encoded;
}

std::string basePrefix(std::string_view method, std::string_view url) {
  std::string upper(method);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The URI is encoded again here, so its '/' and ':' appear as %2F and %3A in the base string.
  return upper + "&" + percentEncode(baseStringURI(url)) + "&";
}

std::string normalized(const Parameters& encoded) {
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

}  // namespace

std::string signatureBaseString(std::string_view method, std::string_view url,
                                const Parameters& parameters) {
  // The normalized string is encoded once more as a whole, which turns its '&' and '=' into %26
  // and %3D.
  return basePrefix(method, url) + percentEncode(normalized(encodedSorted(parameters)));
}

std::string hmacSHA1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  // Both secrets are encoded before joining; with no token secret the key ends in a bare '&'.
  std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
  return base::base64Encode(base::hmacSHA1(key, baseString));
}

RequestSigner::RequestSigner(std::string_view method, std::string_view url,
                             const Parameters& bodyParameters, Credentials credentials)
    : credentials_(std::move(credentials)), basePrefix_(basePrefix(method, url)) {
  // Query pairs come first and body pairs after, but encodedSorted sorts them together, so the
  // order of the two groups does not matter.
  Parameters fixed = queryParameters(url);
  fixed.insert(fixed.end(), bodyParameters.begin(), bodyParameters.end());
  encoded_ = encodedSorted(fixed);
}

std::string RequestSigner::authorizationHeader(std::string_view nonce,
                                               std::string_view timestamp) const {
  Parameters oauthParams = {{"oauth_consumer_key", credentials_.consumerKey},
                            {"oauth_nonce", std::string(nonce)},
                            {"oauth_signature_method", "HMAC-SHA1"},
                            {"oauth_timestamp", std::string(timestamp)}};
  // With no token the pair is left out entirely rather than sent empty.
  if (!credentials_.token.empty()) oauthParams.emplace_back("oauth_token", credentials_.token);
  oauthParams.emplace_back("oauth_version", "1.0");

  // The request's own pairs merged into those worked out before.
  const Parameters own = encodedSorted(oauthParams);
  Parameters all;
  all.reserve(encoded_.size() + own.size());
  // Both ranges are sorted by the same pair ordering, so merging them gives the same result as
  // sorting the union, without sorting the precomputed pairs again.
  std::merge(encoded_.begin(), encoded_.end(), own.begin(), own.end(), std::back_inserter(all));
  std::string signature = hmacSHA1Signature(basePrefix_ + percentEncode(normalized(all)),
                                            credentials_.consumerSecret, credentials_.tokenSecret);
  // The signature joins the list only after signing, as it is never part of its own base string;
  // sorting again keeps the header's pairs in sorted order.
  oauthParams.emplace_back("oauth_signature", signature);
  std::sort(oauthParams.begin(), oauthParams.end());

  std::string header = "OAuth ";
  for (size_t i = 0; i < oauthParams.size(); ++i) {
    if (i) header += ", ";
    // Names and values are encoded again, so a base64 signature's '+', '/' and '=' appear escaped
    // inside the quotes.
    header +=
        percentEncode(oauthParams[i].first) + "=\"" + percentEncode(oauthParams[i].second) + "\"";
  }
  return header;
}

std::string authorizationHeader(std::string_view method, std::string_view url,
                                const Parameters& bodyParameters, const Credentials& credentials,
                                std::string_view nonce, std::string_view timestamp) {
  return RequestSigner(method, url, bodyParameters, credentials)
      .authorizationHeader(nonce, timestamp);
}

std::string makeNonce() {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  base::Data bytes = sec::randomBytes(32);
  std::string out;
  // Each of the 32 random bytes picks one of the 62 alphabet characters by remainder, so the nonce
  // is always 32 characters long.
  for (auto b : bytes) out.push_back(alphabet[b % 62]);
  return out;
}

}  // namespace services::oauth
