/*
 * Handles form-style encoding and turns a query string into a dictionary of arrays, decoding each
 * key and value with the same form rules.
 */
#include "foundation/util/string_xquery_components.h"

#include "foundation/util/url_query_components.h"
#include "platform/base/text.h"

std::optional<std::string> stringByDecodingURLFormat(std::string_view text) {
  // '+' is replaced before unescaping, so "%2B" still decodes to a literal '+' and not to a blank.
  return base::percentUnescaped(base::replaceAll(text, "+", " "));
}

std::string stringByEncodingURLFormat(std::string_view text) {
  return base::percentEscaped(base::replaceAll(text, " ", "+"));
}

base::Dictionary dictionaryFromQueryComponents(std::string_view query) {
  base::Dictionary out;
  for (const std::string& piece : base::split(query, "&")) {
    std::vector<std::string> parts = base::split(piece, "=");
    // A piece without '=' is skipped.
    if (parts.size() < 2) continue;
    auto key = stringByDecodingURLFormat(parts[0]);
    auto value = stringByDecodingURLFormat(parts[1]);
    // When either the key or the value fails to decode, the whole pair is dropped.
    if (!key || !value) continue;
    // A repeated key gets its values appended in query order.
    if (base::Value* values = out.find(*key)) {
      values->push_back(*value);
    } else {
      out.set(*key, base::Array{base::Value(*value)});
    }
  }
  return out;
}

std::optional<base::Dictionary> queryComponents(const base::URL& url) {
  const auto& query = url.query();
  if (!query) return std::nullopt;
  return dictionaryFromQueryComponents(*query);
}
