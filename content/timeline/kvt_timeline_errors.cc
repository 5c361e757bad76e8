#include "content/timeline/kvt_timeline_errors.h"

#include <cstdio>

// Each byte outside the kept set becomes "%" and two uppercase hex digits; a space becomes "%20"
// and "+" becomes "%2B". The reserve covers the case where every byte is kept.
std::string KVTPercentEncodeQueryValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // The four-byte buffer holds the three characters plus the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// An empty string is rejected.
bool KVTIsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
