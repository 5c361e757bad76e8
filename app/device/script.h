#pragma once

#include <string>
#include <vector>

#include "platform/base/expected.h"
#include "platform/base/value.h"
#include "platform/ui/types.h"

namespace app {

// One user action of a script.
struct ScriptAction {
  enum class Kind {
    TapLabel,  // text
    TapKey,    // text: a key of the bundle's string tables
    TapLink,   // text: the address of a link on a shown page
    TapPoint,  // from
    Drag,      // from, to, seconds
    Type,      // text
    Wait,      // seconds
    Answer,    // text: a button title of the alert or action sheet
    Push,      // payload
    Background,
    Foreground,
    Screenshot,  // text: the file name without ".png"
    Show,        // text: a screen class shown in the centre, as a screen's button would
    Rotate,      // text: the device's new orientation ("portrait", "landscape-left", ...)
    Quit,
  };
  Kind kind = Kind::Quit;
  int line = 0;
  std::string text;
  // A tap by label, key or link that does nothing when no view shows it:
  // one script for phone and tablet, where only one idiom shows a button.
  bool ifShown = false;
  ui::Point from;
  ui::Point to;
  double seconds = 0;
  base::Dictionary payload;
};

// What is wrong with a script: "<line>: <message>", one per bad line.
using ScriptFaults = std::vector<std::string>;

// The most a script file may hold: far more than any hand-written one.
inline constexpr std::size_t kLongestScript = 1 << 20;

// The text of the script file at `path`, or why it cannot be had: a
// folder, a file that cannot be read, one longer than kLongestScript, or
// one that does not end within `seconds` of real time (a pipe whose writer
// never closes it, or that never sends anything).
base::Expected<std::string> readScriptFile(const std::string& path, double seconds);

// A script's actions, or its faults (the first few of them): a script
// with any fault has no actions.
base::Expected<std::vector<ScriptAction>, ScriptFaults> parseScript(const std::string& text);

// At most the first `limit` characters of a text from outside, control
// bytes escaped, for a message that quotes it.
std::string excerpt(const std::string& text, std::size_t limit = 80);

// One line of a script, as a person would write it again.
std::string describe(const ScriptAction& action);

}  // namespace app
