#include "app/device/script.h"

#include <cmath>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/base/json.h"

namespace app {
namespace {

using Kind = ScriptAction::Kind;

// A script is typed by hand: a wait of a day or a drag of a minute is a
// typing error, not a plan.
constexpr double kLongestWait = 24 * 3600.0;
constexpr double kLongestDrag = 60.0;
constexpr double kLargestCoordinate = 10000.0;

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A double-quoted text with \" and \\ escapes that makes up all of `rest`.
std::optional<std::string> quoted(const std::string& rest, std::string* why) {
  if (rest.size() < 2 || rest.front() != '"') {
    *why = "expects a text in double quotes";
    return std::nullopt;
  }
  std::string out;
  for (size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\') {
      if (i + 1 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\')) {
        *why = "has an escape other than \\\" or \\\\";
        return std::nullopt;
      }
      out += rest[++i];
    } else if (c == '"') {
      if (i + 1 != rest.size()) {
        *why = "has something after the closing quote";
        return std::nullopt;
      }
      return out;
    } else {
      out += c;
    }
  }
  *why = "misses the closing quote";
  return std::nullopt;
}

std::optional<double> number(const std::string& text) {
  static const std::regex pattern(R"(\d+(\.\d+)?|\.\d+)");
  if (!std::regex_match(text, pattern)) return std::nullopt;
  return std::stod(text);
}

std::optional<ui::Point> point(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto x = number(trim(text.substr(0, comma)));
  auto y = number(trim(text.substr(comma + 1)));
  if (!x || !y || *x > kLargestCoordinate || *y > kLargestCoordinate) return std::nullopt;
  return ui::Point{*x, *y};
}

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

std::string num(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

ParsedScript parseScript(const std::string& text) {
  ParsedScript out;
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  int quitLine = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto fault = [&](const std::string& message) {
      out.errors.push_back(std::to_string(lineNumber) + ": " + message);
    };
    if (quitLine) {
      fault("nothing may follow quit (line " + std::to_string(quitLine) + ")");
      continue;
    }
    auto space = line.find_first_of(" \t");
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
    ScriptAction a;
    a.line = lineNumber;
    std::string why;

    if (verb == "tap") {
      if (!rest.empty() && rest.front() == '"') {
        auto label = quoted(rest, &why);
        if (!label) {
          fault("tap " + why);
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
        fault("tap takes a \"label\" or a point X,Y, not \"" + rest + "\"");
        continue;
      }
    } else if (verb == "drag") {
      auto parts = words(rest);
      std::optional<ui::Point> from, to;
      std::optional<double> seconds = 0.3;
      if (parts.size() == 2 || parts.size() == 3) {
        from = point(parts[0]);
        to = point(parts[1]);
        if (parts.size() == 3) seconds = number(parts[2]);
      }
      if (!from || !to || !seconds || *seconds > kLongestDrag) {
        fault("drag takes X1,Y1 X2,Y2 and optional seconds (at most 60), not \"" + rest + "\"");
        continue;
      }
      a.kind = Kind::Drag;
      a.from = *from;
      a.to = *to;
      a.seconds = *seconds;
    } else if (verb == "type" || verb == "answer") {
      auto value = quoted(rest, &why);
      if (!value) {
        fault(verb + " " + why);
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
      if (!seconds || *seconds > kLongestWait) {
        fault("wait takes seconds from 0 to 86400, not \"" + rest + "\"");
        continue;
      }
      a.kind = Kind::Wait;
      a.seconds = *seconds;
    } else if (verb == "push") {
      base::Error error;
      base::Value payload = base::JSONSerialization::JSONObjectWithData(rest, 0, &error);
      if (!payload.isDictionary()) {
        fault("push takes a JSON object such as {\"aps\": {\"alert\": \"Hello\"}}" +
              (rest.empty() ? std::string() : ": " + error.localizedDescription()));
        continue;
      }
      a.kind = Kind::Push;
      a.payload = payload.dictionary();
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
      static const std::regex name(R"([A-Za-z0-9_-]{1,64})");
      if (!std::regex_match(rest, name)) {
        fault("screenshot takes a name of letters, digits, - and _ (up to 64), not \"" + rest +
              "\"");
        continue;
      }
      a.kind = Kind::Screenshot;
      a.text = rest;
    } else if (verb == "show") {
      static const std::regex className(R"([A-Za-z][A-Za-z0-9_]{0,127})");
      if (!std::regex_match(rest, className)) {
        fault("show takes a screen class name, not \"" + rest + "\"");
        continue;
      }
      a.kind = Kind::Show;
      a.text = rest;
    } else {
      fault("unknown action \"" + verb + "\"");
      continue;
    }
    out.actions.push_back(std::move(a));
  }
  if (!out.errors.empty()) out.actions.clear();
  return out;
}

std::string describe(const ScriptAction& a) {
  auto pt = [](ui::Point p) { return num(p.x) + "," + num(p.y); };
  switch (a.kind) {
    case Kind::TapLabel:
      return "tap " + quote(a.text);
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
    case Kind::Quit:
      return "quit";
  }
  return {};
}

}  // namespace app
