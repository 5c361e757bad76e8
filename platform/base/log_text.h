#pragma once

#include <string>
#include <string_view>

namespace base {

// Text bound for a log, made safe to keep and to read back line by line.
// Stateless; any thread.

// The text with the values of secret parameters (access_token, code, token,
// password, secret, oauth_*) in the query or fragment of every URL in it
// replaced by "***".
std::string maskURLSecrets(std::string_view text);

// The text on one line: C0 and C1 control characters, DEL and the Unicode
// line and paragraph separators escaped (\n, \r, \t, \xHH, \uHHHH), so that
// no message can start a line of its own.
std::string escapeLogLine(std::string_view text);

// Both of the above: what a log should write for one message.
std::string sanitizedLogText(std::string_view text);

}  // namespace base
