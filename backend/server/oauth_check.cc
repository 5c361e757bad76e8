#include "backend/server/oauth_check.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace backend {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string oauthEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Form pairs take "+" for a blank; the header's values are strictly
// percent-encoded, so a "+" there is the signature's own.
std::string oauthDecode(const std::string& text, bool plusIsBlank = true) {
  return httplib::detail::decode_url(text, plusIsBlank);
}

void addFormPairs(const std::string& text, Pairs& out) {
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    auto end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(at, end - at);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      out.emplace_back(oauthDecode(pair.substr(0, eq)),
                       eq == std::string::npos ? "" : oauthDecode(pair.substr(eq + 1)));
    }
    at = end + 1;
  }
}

// `OAuth a="1", b="2"`: the values are percent-encoded.
bool parseOAuthHeader(const std::string& header, Pairs& out) {
  if (header.rfind("OAuth ", 0) != 0) return false;
  std::size_t at = 6;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
    if (at >= header.size()) break;
    auto eq = header.find('=', at);
    if (eq == std::string::npos || eq + 1 >= header.size() || header[eq + 1] != '"') return false;
    auto close = header.find('"', eq + 2);
    if (close == std::string::npos) return false;
    out.emplace_back(oauthDecode(header.substr(at, eq - at), false),
                     oauthDecode(header.substr(eq + 2, close - eq - 2), false));
    at = close + 1;
  }
  return true;
}

std::string hmacSHA1Base64(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::string oauthSignatureFault(const httplib::Request& req, const std::string& body,
                                const OAuthSecrets& secrets) {
  Pairs oauth;
  if (!parseOAuthHeader(req.get_header_value("Authorization"), oauth))
    return "no OAuth Authorization header";
  std::map<std::string, std::string> fields;
  Pairs signedPairs;
  for (const auto& [key, value] : oauth) {
    if (key.rfind("oauth_", 0) != 0) continue;  // realm and the like are not signed
    if (!fields.emplace(key, value).second) return "the header repeats " + key;
    if (key != "oauth_signature") signedPairs.emplace_back(key, value);
  }
  for (const char* needed : {"oauth_consumer_key", "oauth_token", "oauth_signature",
                             "oauth_signature_method", "oauth_nonce", "oauth_timestamp"}) {
    if (fields[needed].empty()) return std::string("the header has no ") + needed;
  }
  if (fields["oauth_signature_method"] != "HMAC-SHA1") return "the signature method is not HMAC-SHA1";
  auto consumer = secrets.consumers.find(fields["oauth_consumer_key"]);
  if (consumer == secrets.consumers.end()) return "unknown consumer key";
  auto token = secrets.tokens.find(fields["oauth_token"]);
  if (token == secrets.tokens.end()) return "unknown access token";

  if (auto q = req.target.find('?'); q != std::string::npos) {
    addFormPairs(req.target.substr(q + 1, req.target.find('#', q) - q - 1), signedPairs);
  }
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    addFormPairs(body, signedPairs);
  for (auto& [key, value] : signedPairs) {
    key = oauthEncode(key);
    value = oauthEncode(value);
  }
  std::sort(signedPairs.begin(), signedPairs.end());
  std::string normalized;
  for (const auto& [key, value] : signedPairs) {
    if (!normalized.empty()) normalized += '&';
    normalized += key + "=" + value;
  }
  std::string host = req.get_header_value("Host");
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host.ends_with(":80")) host.resize(host.size() - 3);
  const std::string uri = "http://" + host + req.path;
  const std::string base = req.method + "&" + oauthEncode(uri) + "&" + oauthEncode(normalized);
  const std::string expected =
      hmacSHA1Base64(oauthEncode(consumer->second) + "&" + oauthEncode(token->second), base);
  const std::string& given = fields["oauth_signature"];
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
    return "the signature does not match";
  return {};
}

}  // namespace backend
