#pragma once

// A printf-style formatter whose arguments are Values, so a format string from
// outside (back end, string tables) can never read the wrong type or run past
// the arguments. Pure; safe from any thread.
//
// Conversions: %@ (any value's text), %d %i %u %x %X %o %c %C (integers;
// length modifiers hh h l ll q z t j), %f %F %e %E %g %G %a %A (reals), %s %S
// (strings), %p, %%, with flags "-+ #0'", width and precision (numbers or '*')
// and positional arguments ("%2$@", "%1$*2$d").
//
// Arguments convert where the meaning is plain: integers and booleans for
// real conversions, integral reals for integer ones (others are truncated
// toward zero), any value for %@. Otherwise the conversion is replaced by a
// marker and formatting goes on:
//   "%!d(string)"  the argument has the wrong type (here a string for %d)
//   "%!d(missing)" there is no argument for the conversion
//   "%!n(unsupported)" %n, which would write through a pointer
// An unknown conversion character is copied as it stands and takes no
// argument; surplus arguments are ignored. Width and precision are capped at
// 1024 so that a hostile format cannot allocate without bound.

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"

namespace base {

std::string formatArgs(std::string_view format, std::span<const Value> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const Value values[] = {Value(), Value(args)...};
  return formatArgs(fmt, std::span<const Value>(values + 1, sizeof...(Args)));
}

// Plain printf formatting into a string, for formats written in the code
// (outside formats go through format above).
std::string printfString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printfStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The text %@ gives for a value: strings as they are, numbers as stringValue
// (booleans 1 and 0), "(null)" for absent, "<null>" for null, otherwise the
// value's description.
std::string objectDescription(const Value& value);

}  // namespace base
