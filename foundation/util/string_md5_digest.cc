/*
 * Hashes the text with MD5 and hex-encodes the digest; strlen cuts the hashed bytes at the first
 * embedded NUL.
 */
#include "foundation/util/string_md5_digest.h"

#include <cstring>

#include "platform/base/digest.h"
#include "platform/base/text.h"

std::optional<std::string> stringFromMD5(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::size_t length = std::strlen(text->c_str());
  return base::hexEncode(base::md5(text->data(), length));
}
