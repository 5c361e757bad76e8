#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/util/string_html_tables.h"

// HTML and URL operations on text: plain text out of the back end's HTML
// snippets, teasers cut at word boundaries and text made safe inside a
// form-encoded body. Pure functions over UTF-8; any thread. Characters are
// counted in UTF-16 units.

// Replaces each unit found in the table by its entity; with escapingUnicode,
// every other unit of 128 and above becomes "&#<decimal>;". `size` is the
// table's size in bytes.
std::string stringByEscapingHTMLUsingTable(std::string_view text, const HTMLEscapeMap* table,
                                           std::size_t size, bool escapingUnicode);
// The short table; non-ASCII characters without an entity stay as they are.
std::string stringByEscapingForHTML(std::string_view text);
// The full table; every other character from 128 up as a numeric reference.
std::string stringByEscapingForAsciiHTML(std::string_view text);

// Removes tags, then replaces named and numeric character references of 4 to
// 10 characters; anything malformed stays as it is.
std::string stringByUnescapingFromHTML(std::string_view text);

// The leading whole words (split at single spaces) that fit under `length`.
std::string stringByCuttingExceptLastWordWithLength(std::string_view text, std::size_t length);

enum class StringEncoding { UTF8 };

// URL percent escaping, then also every reserved and unsafe character
// ("$&+,/:;-=?@", blank, tab, '#', '<', '>', '"', line feed) escaped.
std::string stringByAddingSafePercentEscapesUsingEncoding(std::string_view text,
                                                          StringEncoding encoding);
