#pragma once

#include <optional>
#include <string>
#include <string_view>

// 32 lower-case hex digits of the MD5 digest of the text's UTF-8 bytes up to
// the first NUL; nothing for an empty or absent text. Any thread.
std::optional<std::string> stringFromMD5(const std::optional<std::string>& text);
