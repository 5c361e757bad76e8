/*
 * Verifies OAuth 1.0a HMAC-SHA1 signed requests and refuses replays. checkOAuthSignature parses
 * the Authorization header into its oauth_ fields, looks up the consumer and token secrets,
 * rebuilds the signature base string from the method, the URL as addressed, the query pairs and
 * any form body, and compares signatures in constant time. Only after the signature matches does
 * it check the timestamp and record the nonce in OAuthNonces. OAuthNonces keeps a set of keys and
 * a map from timestamp to keys, both changed together under one mutex.
 */
#include "backend/server/oauth_check.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/services/oauth.h"

namespace backend {

namespace oauth = services::oauth;

// Pruning comes before the lookup: with now1970 at 1000 and a 300-second window, every key stamped
// before 700 leaves both seen_ and byTime_ first. Keys are filed under the request's own
// timestamp, not its arrival time.
bool OAuthNonces::firstUse(const std::string& key, long long timestamp, double now1970) {
  std::lock_guard lock(mutex_);
  // A timestamp this old is refused anyway: its nonce need not be kept.
  while (!byTime_.empty() &&
         static_cast<double>(byTime_.begin()->first) < now1970 - kOAuthWindowSeconds) {
    for (const auto& old : byTime_.begin()->second) seen_.erase(old);
    byTime_.erase(byTime_.begin());
  }
  // insert reports false when the key was already present, which is a replay.
  if (!seen_.insert(key).second) return false;
  byTime_[timestamp].push_back(key);
  return true;
}

base::Expected<void> checkOAuthSignature(const httplib::Request& req, const std::string& body,
                                         const OAuthSecrets& secrets, double now1970,
                                         OAuthNonces& nonces) {
  // `OAuth a="1", b="2"`, the values percent-encoded (a "+" there is the
  // signature's own, not a blank).
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("OAuth ", 0) != 0) return base::Unexpected("no OAuth Authorization header");
  std::map<std::string, std::string> fields;
  oauth::Parameters signedPairs;
  // Starts past the six characters of "OAuth "; each pass skips blanks and commas, then reads one
  // key="value" pair.
  for (std::size_t at = 6; at < header.size();) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
    if (at >= header.size()) break;
    const auto eq = header.find('=', at);
    // Every value must be quoted; an unquoted value or a missing closing quote fails the whole
    // header.
    if (eq == std::string::npos || eq + 1 >= header.size() || header[eq + 1] != '"')
      return base::Unexpected("the OAuth header is malformed");
    const auto close = header.find('"', eq + 2);
    if (close == std::string::npos) return base::Unexpected("the OAuth header is malformed");
    const std::string key = httplib::detail::decode_url(header.substr(at, eq - at), false);
    const std::string value =
        httplib::detail::decode_url(header.substr(eq + 2, close - eq - 2), false);
    at = close + 1;
    if (key.rfind("oauth_", 0) != 0) continue;  // realm and the like are not signed
    // A repeated oauth_ key is refused rather than letting one of its values win.
    if (!fields.emplace(key, value).second) return base::Unexpected("the header repeats " + key);
    // The signature is kept out of the signed pairs, since it is computed over all the rest.
    if (key != "oauth_signature") signedPairs.emplace_back(key, value);
  }
  // fields[needed] inserts an empty value for an absent key, so absent and empty fields both fail
  // here.
  for (const char* needed : {"oauth_consumer_key", "oauth_token", "oauth_signature",
                             "oauth_signature_method", "oauth_nonce", "oauth_timestamp"}) {
    if (fields[needed].empty()) return base::Unexpected(std::string("the header has no ") + needed);
  }
  if (fields["oauth_signature_method"] != "HMAC-SHA1")
    return base::Unexpected("the signature method is not HMAC-SHA1");
  auto consumer = secrets.consumers.find(fields["oauth_consumer_key"]);
  if (consumer == secrets.consumers.end()) return base::Unexpected("unknown consumer key");
  auto token = secrets.tokens.find(fields["oauth_token"]);
  if (token == secrets.tokens.end()) return base::Unexpected("unknown access token");

  // The URL as the client addressed it, with the query and a form body.
  std::string host = req.get_header_value("Host");
  // The host is lowercased before it enters the URL; the scheme is always http.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // req.target keeps the raw query as sent; only its part from '?' on is appended to the path.
  const auto query = req.target.find('?');
  const std::string url =
      "http://" + host + req.path + (query == std::string::npos ? "" : req.target.substr(query));
  for (auto& pair : oauth::queryParameters(url)) signedPairs.push_back(std::move(pair));
  // Form pairs join the signed set only for a form content type, matched by prefix so a charset
  // parameter may follow.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    for (auto& pair : oauth::parseForm(body)) signedPairs.push_back(std::move(pair));
  const std::string expected = oauth::hmacSHA1Signature(
      oauth::signatureBaseString(req.method, url, signedPairs), consumer->second, token->second);
  const std::string& given = fields["oauth_signature"];
  // Sizes first, then CRYPTO_memcmp, whose running time does not depend on where the bytes differ.
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
    return base::Unexpected("the signature does not match");

  // A signed request is good once, and only near the time it was signed.
  const std::string& stamp = fields["oauth_timestamp"];
  // At most 12 digits and nothing else, so stoll cannot overflow and no sign or blank passes; an
  // empty stamp was refused above.
  if (stamp.size() > 12 || stamp.find_first_not_of("0123456789") != std::string::npos)
    return base::Unexpected("the timestamp is no number of seconds");
  const long long timestamp = std::stoll(stamp);
  // Either direction counts: a stamp 301 seconds ahead of now1970 fails just as one 301 seconds
  // behind does.
  if (std::abs(static_cast<double>(timestamp) - now1970) > kOAuthWindowSeconds)
    return base::Unexpected("the timestamp is more than five minutes from the server's time");
  // The nonce is scoped to its consumer and token: the same nonce under another token is a
  // different key.
  const std::string key = fields["oauth_consumer_key"] + "&" + fields["oauth_token"] + "&" +
                          fields["oauth_nonce"];
  // Last step, so a request with a bad signature or a stale stamp never uses up its nonce.
  if (!nonces.firstUse(key, timestamp, now1970))
    return base::Unexpected("the nonce was used before");
  return {};
}

}  // namespace backend
