/*
 * Reads hand-written device scripts and turns them into actions. readScriptFile fetches the text
 * within a real-time bound, polling a non-blocking descriptor so that a pipe cannot stall it.
 * parseScript then reads that text line by line into ScriptAction values, or into "<line>:
 * <message>" faults, and any fault discards every action. excerpt quotes outside text safely
 * inside those messages. describe writes one action back as a script line, re-escaping quoted text
 * and printing numbers through num.
 */
#include "app/device/script.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "app/device/device_turn.h"
#include "platform/base/json.h"

namespace app {
namespace {

using Kind = ScriptAction::Kind;

// A script is typed by hand: a wait of a day or a drag of a minute is a
// typing error, not a plan.
constexpr double kLongestWait = 24 * 3600.0;
constexpr double kLongestDrag = 60.0;
// number() takes no sign, so every coordinate lies between 0 and this bound.
constexpr double kLargestCoordinate = 10000.0;
// Longer lines are no hand-typed action (a push payload fits easily).
constexpr std::size_t kLongestLine = 16384;
// An inclusive bound on a push payload's aps.badge, checked in parseScript.
constexpr std::int64_t kLargestBadge = 99999;
// The faults a script's message lists at most.
constexpr std::size_t kMostFaults = 20;

// Strips spaces, tabs and CRs from both ends, so a CRLF file reads like an LF one; an all-blank
// text gives an empty string.
std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A double-quoted text with \" and \\ escapes that makes up all of `rest`.
base::Expected<std::string> readQuoted(const std::string& rest) {
  // Two bytes at least: the opening quote and one more, so the loop can start past the quote.
  if (rest.size() < 2 || rest.front() != '"')
    return base::Unexpected("expects a text in double quotes");
  std::string out;
  for (size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\') {
      if (i + 1 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\'))
        return base::Unexpected("has an escape other than \\\" or \\\\");
      // Keeps the escaped character and skips the backslash: the text "a\"b" yields a"b.
      out += rest[++i];
    } else if (c == '"') {
      // The closing quote must be the last byte of rest, so "x" y is refused rather than cut to x.
      if (i + 1 != rest.size()) return base::Unexpected("has something after the closing quote");
      return out;
    } else {
      out += c;
    }
  }
  // Reached when the text ends inside the quotes, as in "ab or "ab\".
  return base::Unexpected("misses the closing quote");
}

// Digits with at most one point, as a person types a number; anything
// longer than this is no number a script needs, and no bound is needed
// below it for the conversion to stay in range.
constexpr std::size_t kLongestNumber = 24;

// Accepts unsigned decimals only, such as 5, 0.3 or .5. It takes no sign and no exponent. "3." has
// no digit after its point and "." has no digit at all, so both are refused.
std::optional<double> number(const std::string& text) {
  if (text.empty() || text.size() > kLongestNumber) return std::nullopt;
  std::size_t digits = 0, points = 0, afterPoint = 0;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      // Counts the digits after the point: points is 0 before it and 1 after.
      afterPoint += points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1 || (points == 1 && afterPoint == 0)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // The whole text must be consumed and the value finite; otherwise the text is no number.
  double value = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Reads X,Y with optional blanks around each part, as in "10, 20". Only the first comma splits, so
// "1,2,3" fails because "2,3" is no number.
std::optional<ui::Point> point(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto x = number(trim(text.substr(0, comma)));
  auto y = number(trim(text.substr(comma + 1)));
  if (!x || !y || *x > kLargestCoordinate || *y > kLargestCoordinate) return std::nullopt;
  return ui::Point{*x, *y};
}

// Splits at any run of whitespace; no word is empty.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Default stream format with six significant digits: 0.3 prints as 0.3.
std::string num(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

base::Expected<std::string> readScriptFile(const std::string& path, double seconds) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole read, the open included. Each poll below waits at most a second,
  // so the loop checks the deadline again and again.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  // Not blocking, so that the time bound holds for a pipe too, from the
  // open on: a named pipe without a writer would hold a plain open for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return base::Unexpected("cannot read the script " + path + ": " + std::strerror(errno));
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  // A folder opens read-only without error, so it is named here instead of failing at read.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    return base::Unexpected("the script " + path + " is a folder, not a file");
  std::string text;
  char buffer[64 * 1024];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Checked before each poll, so a writer that trickles bytes forever still stops at the
    // deadline.
    if (left.count() <= 0) {
      std::ostringstream limit;
      limit << seconds;
      return base::Unexpected("the script " + path + " did not end within " + limit.str() +
                              " seconds");
    }
    // A pipe no writer has opened yet is not ready: it is waited for, not
    // taken for an empty script.
    pollfd p{fd, POLLIN, 0};
    // Waits for whichever is shorter: the time left or 1000 ms.
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR)
      return base::Unexpected("cannot read the script " + path + ": " + std::strerror(errno));
    // A timeout, or a poll interrupted by EINTR, goes back to the deadline check.
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // End of file; for a pipe, this means its writer has closed it.
    if (n == 0) return text;
    if (n < 0) {
      // Nothing could be taken after all: poll again.
      if (errno == EAGAIN || errno == EINTR) continue;
      return base::Unexpected("cannot read the script " + path + ": " + std::strerror(errno));
    }
    // Checked before appending, so text never grows past kLongestScript bytes.
    if (text.size() + static_cast<std::size_t>(n) > kLongestScript)
      return base::Unexpected("the script " + path + " is longer than " +
                              std::to_string(kLongestScript) + " bytes");
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

base::Expected<std::vector<ScriptAction>, ScriptFaults> parseScript(const std::string& text) {
  std::vector<ScriptAction> actions;
  ScriptFaults faults;
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  // The line of quit, or 0 while there is none.
  int quitLine = 0;
  // A text that is no script at all would have a fault on every line: the
  // first few say enough, and the rest is not read.
  auto fault = [&](const std::string& message) {
    faults.push_back(
        std::to_string(lineNumber) + ": " +
        (faults.size() < kMostFaults
             ? message
             : "more faults; reading stopped after the first " + std::to_string(kMostFaults)));
  };
  // With 20 faults the loop runs once more. The next fault pushes the "reading stopped" note as
  // entry 21, and the condition then ends the loop.
  while (faults.size() <= kMostFaults && std::getline(in, raw)) {
    ++lineNumber;
    // A byte-order mark some editors write is no part of the first action.
    if (lineNumber == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    // Measured before trimming, so blanks count too; the loop then goes on to the next line.
    if (raw.size() > kLongestLine) {
      fault("the line is longer than " + std::to_string(kLongestLine) + " characters: \"" +
            excerpt(raw) + "\"");
      continue;
    }
    std::string line = trim(raw);
    // Blank lines, and lines whose first non-blank is #, are comments.
    if (line.empty() || line.front() == '#') continue;
    // Once quit is read, every later action line is a fault, though blank and # lines still pass.
    if (quitLine) {
      fault("nothing may follow quit (line " + std::to_string(quitLine) + ")");
      continue;
    }
    // For "wait   2", verb is wait and rest is "2".
    auto space = line.find_first_of(" \t");
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
    ScriptAction a;
    a.line = lineNumber;

    if (verb == "tap") {
      static const std::string kIfShown = " if shown";
      static const std::string kKey = "key:", kLink = "link:";
      // The "if shown" suffix is stripped only after a quoted label, key: or link:. So "tap 10,20
      // if shown" reaches point() whole and is refused.
      const bool named = !rest.empty() && (rest.front() == '"' || rest.rfind(kKey, 0) == 0 ||
                                           rest.rfind(kLink, 0) == 0);
      // Requiring more than the suffix leaves something before it: tap "OK" if shown gives rest
      // "OK" and ifShown.
      if (named && rest.size() > kIfShown.size() &&
          rest.compare(rest.size() - kIfShown.size(), kIfShown.size(), kIfShown) == 0) {
        rest = trim(rest.substr(0, rest.size() - kIfShown.size()));
        a.ifShown = true;
      }
      if (rest.rfind(kKey, 0) == 0 || rest.rfind(kLink, 0) == 0) {
        // A key of the string tables or a link's address: one word, the
        // same in every language.
        const bool key = rest.rfind(kKey, 0) == 0;
        std::string name = rest.substr(key ? kKey.size() : kLink.size());
        // The name must be 1 to 256 bytes with no blank, control byte, DEL or quote; bytes past
        // ASCII are allowed.
        bool plain = !name.empty() && name.size() <= 256;
        for (unsigned char c : name) plain = plain && c > 0x20 && c != 0x7f && c != '"';
        if (!plain) {
          fault(std::string("tap ") + (key ? "key:" : "link:") +
                " takes one word without quotes or spaces, not \"" + excerpt(rest) + "\"");
          continue;
        }
        a.kind = key ? Kind::TapKey : Kind::TapLink;
        a.text = name;
      } else if (!rest.empty() && rest.front() == '"') {
        auto label = readQuoted(rest);
        if (!label) {
          fault("tap " + label.error());
          continue;
        }
        if (label->empty()) {
          fault("tap needs a label that is not empty");
          continue;
        }
        a.kind = Kind::TapLabel;
        a.text = *label;
      } else if (auto p = point(rest)) {
        a.kind = Kind::TapPoint;
        a.from = *p;
      } else {
        fault("tap takes a \"label\", key:KEY, link:ADDRESS or a point X,Y, not \"" +
              excerpt(rest) + "\"");
        continue;
      }
    } else if (verb == "drag") {
      auto parts = words(rest);
      std::optional<ui::Point> from, to;
      // Used when only two words are given; a third word replaces it.
      std::optional<double> seconds = 0.3;
      if (parts.size() == 2 || parts.size() == 3) {
        from = point(parts[0]);
        to = point(parts[1]);
        // A third word that is no number leaves seconds empty, which the check below reports.
        if (parts.size() == 3) seconds = number(parts[2]);
      }
      // Zero seconds is accepted; a negative value cannot parse at all.
      if (!from || !to || !seconds || *seconds > kLongestDrag) {
        fault("drag takes X1,Y1 X2,Y2 and optional seconds (at most 60), not \"" + excerpt(rest) +
              "\"");
        continue;
      }
      a.kind = Kind::Drag;
      a.from = *from;
      a.to = *to;
      a.seconds = *seconds;
    } else if (verb == "type" || verb == "answer") {
      auto value = readQuoted(rest);
      if (!value) {
        fault(verb + " " + value.error());
        continue;
      }
      if (verb == "answer" && value->empty()) {
        fault("answer needs a button title that is not empty");
        continue;
      }
      a.kind = verb == "type" ? Kind::Type : Kind::Answer;
      a.text = *value;
    } else if (verb == "wait") {
      auto seconds = number(rest);
      // number() allows no sign, so the range is 0 to kLongestWait.
      if (!seconds || *seconds > kLongestWait) {
        fault("wait takes seconds from 0 to 86400, not \"" + excerpt(rest) + "\"");
        continue;
      }
      a.kind = Kind::Wait;
      a.seconds = *seconds;
    } else if (verb == "push") {
      base::Error error;
      // All of rest, spaces included, is the JSON text; only an object passes the check below.
      base::Value payload = base::JSONSerialization::JSONObjectWithData(rest, 0, &error);
      if (!payload.isDictionary()) {
        fault("push takes a JSON object such as {\"aps\": {\"alert\": \"Hello\"}}" +
              (rest.empty() ? std::string() : ": " + error.localizedDescription()));
        continue;
      }
      // The device shows a badge as a whole number; a fraction, a text or a
      // count out of range is no badge it could show.
      const base::Value& badge = payload.dictionary()["aps"]["badge"];
      // A badge that is present must be an integer from 0 to kLargestBadge: -1 or 100000 is
      // refused.
      if (!badge.isAbsent() && !(badge.isInteger() && badge.integerValue() >= 0 &&
                                 badge.integerValue() <= kLargestBadge)) {
        fault("push takes a badge that is a whole number from 0 to " +
              std::to_string(kLargestBadge));
        continue;
      }
      a.kind = Kind::Push;
      a.payload = payload.dictionary();
      // The raw JSON text is kept so that describe can write the line again.
      a.text = rest;
    } else if (verb == "background" || verb == "foreground" || verb == "quit") {
      if (!rest.empty()) {
        fault(verb + " takes nothing after it");
        continue;
      }
      a.kind = verb == "background"   ? Kind::Background
               : verb == "foreground" ? Kind::Foreground
                                      : Kind::Quit;
      if (a.kind == Kind::Quit) quitLine = lineNumber;
    } else if (verb == "screenshot") {
      // The name becomes a file name: nothing that could leave the folder.
      bool plain = !rest.empty() && rest.size() <= 64 &&
                   rest.find_first_not_of(
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                       "0123456789_-") == std::string::npos;
      if (!plain) {
        fault("screenshot takes a name of letters, digits, - and _ (up to 64), not \"" +
              excerpt(rest) + "\"");
        continue;
      }
      a.kind = Kind::Screenshot;
      a.text = rest;
    } else if (verb == "rotate") {
      if (!orientationNamed(rest)) {
        fault("rotate takes portrait, upside-down, landscape-left or landscape-right, not \"" +
              excerpt(rest) + "\"");
        continue;
      }
      a.kind = Kind::Rotate;
      a.text = rest;
    } else if (verb == "show") {
      // Starts with a letter, then letters, digits and _, up to 128 characters.
      const bool className =
          !rest.empty() && rest.size() <= 128 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
          rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789_") == std::string::npos;
      if (!className) {
        fault("show takes a screen class name, not \"" + excerpt(rest) + "\"");
        continue;
      }
      a.kind = Kind::Show;
      a.text = rest;
    } else {
      fault("unknown action \"" + excerpt(verb) + "\"");
      continue;
    }
    actions.push_back(std::move(a));
  }
  // Any fault discards all actions, even those read without fault.
  if (!faults.empty()) return base::Unexpected(std::move(faults));
  return actions;
}

// Counts characters, not bytes: a UTF-8 lead byte starts one, and its continuation bytes are added
// with it. With limit 3, "héllo" gives "hél...".
std::string excerpt(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bounds the output even for a run of continuation bytes, which adds no character: for limit
    // 80 it stops past 328 bytes.
    if (out.size() > 4 * limit + 8) return out + "...";
    auto c = static_cast<unsigned char>(text[i]);
    // Continuation bytes belong to the character before: never cut one off.
    if ((c & 0xC0) == 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (shown == limit) return out + "...";
    if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      // A tab becomes \t and any other control byte becomes \x with two hex digits; each counts as
      // one character.
      out += c == '\t' ? std::string("\\t") : std::string("\\x") + hex[c >> 4] + hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    ++shown;
  }
  return out;
}

// Writes an action in the same form parseScript reads: labels and typed text are quoted again, and
// points are written as X,Y.
std::string describe(const ScriptAction& a) {
  auto pt = [](ui::Point p) { return num(p.x) + "," + num(p.y); };
  switch (a.kind) {
    case Kind::TapLabel:
      return "tap " + quote(a.text) + (a.ifShown ? " if shown" : "");
    case Kind::TapKey:
      return "tap key:" + a.text + (a.ifShown ? " if shown" : "");
    case Kind::TapLink:
      return "tap link:" + a.text + (a.ifShown ? " if shown" : "");
    case Kind::TapPoint:
      return "tap " + pt(a.from);
    case Kind::Drag:
      return "drag " + pt(a.from) + " " + pt(a.to) + " " + num(a.seconds);
    case Kind::Type:
      return "type " + quote(a.text);
    case Kind::Wait:
      return "wait " + num(a.seconds);
    case Kind::Answer:
      return "answer " + quote(a.text);
    case Kind::Push:
      return "push " + a.text;
    case Kind::Background:
      return "background";
    case Kind::Foreground:
      return "foreground";
    case Kind::Screenshot:
      return "screenshot " + a.text;
    case Kind::Show:
      return "show " + a.text;
    case Kind::Rotate:
      return "rotate " + a.text;
    case Kind::Quit:
      return "quit";
  }
  // Reached only by a kind value outside the enumeration.
  return {};
}

}  // namespace app
