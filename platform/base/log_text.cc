/*
 * Masks the values of secret parameters in URLs found in free text, then escapes control and
 * line-separator characters so a message stays on one log line. maskURLSecrets finds each colon,
 * walks back over a scheme and forward to the URL's end, and hands URLs with a '?' or '#' to
 * maskURL. maskURL splits the query from the fragment and passes each to maskParameters, which
 * asks isSecretName about every parameter name. sanitizedLogText masks first and escapes the
 * masked result.
 */
#include "platform/base/log_text.h"

#include <algorithm>
#include <cstdio>

namespace base {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  // Only `s` is lowered, so `prefix` must already be lower case; every caller passes a lower-case
  // literal.
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The same rule holds: `b` must be lower case.
  return a.size() == b.size() && startsWithNoCase(a, b);
}

// A parameter name as written, with percent escapes of letters, digits and
// '_' undone, so "access%5Ftoken" is recognised too.
std::string decodedName(std::string_view name) {
  auto hex = [](char c) {
    c = lower(c);
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A '%' without two hex digits after it is copied as is. For "access%5Ftoken", 5 * 16 + 15 =
    // 95, which is '_'.
    if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
      out += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

bool isSecretName(std::string_view raw) {
  // The whole decoded name is compared, ignoring case, so "Token" matches but "mytoken" does not;
  // "OAuth_nonce" matches through the prefix.
  std::string name = decodedName(raw);
  for (std::string_view secret : {"access_token", "code", "token", "password", "secret"})
    if (equalsNoCase(name, secret)) return true;
  return startsWithNoCase(name, "oauth_");
}

// Where a URL written in free text ends.
bool endsURL(char c) {
  auto u = static_cast<unsigned char>(c);
  // Bytes up to 0x20 cover space and the C0 controls. Quotes and angle brackets end the URL, so a
  // quoted URL stops before its closing quote.
  return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// Masks the values of one query or fragment ("a=1&b=2").
void maskParameters(std::string_view params, std::string& out) {
  std::size_t start = 0;
  // `<=` lets an empty input or a trailing separator yield one empty pair. For "a=1&token=xyz" the
  // output is "a=1&token=***". "token=" stays as it is, a pair without '=' is copied unchanged,
  // and each '&' or ';' is kept as written.
  while (start <= params.size()) {
    std::size_t end = params.find_first_of("&;", start);
    if (end == std::string_view::npos) end = params.size();
    std::string_view pair = params.substr(start, end - start);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && isSecretName(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      if (eq + 1 < pair.size()) out += "***";
    } else {
      out.append(pair);
    }
    if (end == params.size()) break;
    out += params[end];
    start = end + 1;
  }
}

void maskURL(std::string_view url, std::string& out) {
  std::size_t query = url.find('?');
  std::size_t fragment = url.find('#');
  if (query != std::string_view::npos && fragment != std::string_view::npos && query > fragment)
    query = std::string_view::npos;  // a '?' inside the fragment belongs to it
  // The earlier of the two separators, npos when neither is present.
  std::size_t first = std::min(query, fragment);
  if (first == std::string_view::npos) {
    out.append(url);
    return;
  }
  // Copies everything up to and including the first '?' or '#'.
  out.append(url.substr(0, first + 1));
  if (query != std::string_view::npos) {
    // The query runs up to the '#', or to the end when there is no fragment.
    std::size_t stop = fragment == std::string_view::npos ? url.size() : fragment;
    maskParameters(url.substr(query + 1, stop - query - 1), out);
    if (fragment == std::string_view::npos) return;
    out += '#';
  }
  // This is reached with a fragment present, either alone or after a query.
  maskParameters(url.substr(fragment + 1), out);
}

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

void appendHex(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string maskURLSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    // Skips colons inside an already copied URL, and a colon at the very start, which has no
    // scheme before it.
    if (colon < done || colon == 0) continue;
    // The scheme runs back from the colon over scheme characters.
    std::size_t begin = colon;
    while (begin > done && isSchemeChar(text[begin - 1])) --begin;
    // A scheme must start with a letter, so leading digits, '+', '-' and '.' are dropped: in
    // "1http:" the URL starts at 'h'. If no letter is found, this is no URL.
    while (begin < colon && !((text[begin] >= 'a' && text[begin] <= 'z') ||
                              (text[begin] >= 'A' && text[begin] <= 'Z')))
      ++begin;
    if (begin == colon) continue;
    std::size_t end = colon + 1;
    while (end < text.size() && !endsURL(text[end])) ++end;
    std::string_view url = text.substr(begin, end - begin);
    // A URL without a query or fragment has nothing to mask and is copied later with the
    // surrounding text.
    if (url.find_first_of("?#") == std::string_view::npos) continue;
    // Copies the text between the previous URL and this one.
    out.append(text.substr(done, begin - done));
    maskURL(url, out);
    done = end;
    // The loop's `colon + 1` then resumes the search at `end`, past the masked URL.
    colon = end == 0 ? 0 : end - 1;
  }
  out.append(text.substr(done));
  return out;
}

std::string escapeLogLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      // Other C0 controls and DEL become, for example, "\x1b".
      appendHex(out, "\\x%02x", c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // C1 controls, NEL among them, in UTF-8.
      appendHex(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else if (c == 0xe2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      // 0xe2 0x80 0xa8 and 0xe2 0x80 0xa9 are the UTF-8 forms of U+2028 and U+2029.
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      // All other bytes pass through, including other UTF-8 sequences and bytes that are not valid
      // UTF-8.
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string sanitizedLogText(std::string_view text) { return escapeLogLine(maskURLSecrets(text)); }

}  // namespace base
