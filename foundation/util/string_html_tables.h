#pragma once

#include <cstddef>

// One entity of an escape table: its text ("&amp;") and its UTF-16 code unit.
struct HTMLEscapeMap {
  const char* escapeSequence;
  char16_t unit;
};

// The two constant tables, sorted by code unit; sizes are in bytes.
const HTMLEscapeMap* htmlEscapeTableFull();
std::size_t htmlEscapeTableFullSize();
const HTMLEscapeMap* htmlEscapeTableShort();
std::size_t htmlEscapeTableShortSize();
