/*
 * Turns the device program's command line into DeviceOptions and supplies what those options leave
 * open: the region, the data folder, the manual clock's start and the help text. parseOptions
 * works in two passes: the loop reads each "--name value" or "--name=value" and stores it, and
 * only after all arguments are read are the values checked, the defaults included. Because of
 * this, the order of options never matters: "--start" before "--clock manual" is accepted, and a
 * repeated option keeps its last value. Every failure is returned as a message, never thrown.
 */
#include "app/device/options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>

#include "app/device/script.h"
#include "platform/base/civil_date.h"
#include "platform/base/time_zone.h"
#include "platform/base/url.h"

namespace app {
namespace {

// A variable that is set but empty counts as unset, so an empty HOME falls through to the next
// choice instead of producing "/.local/share/kvt".
std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// Longer option values are typing accidents (paths included).
constexpr std::size_t kLongestValue = 4096;

// ASCII only and independent of the C locale, so a code is judged the same on every machine.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLower(c) || isDigit(c) || (c >= 'A' && c <= 'Z'); }

// "en", "de-CH", "zh_Hant_TW": two or three lowercase letters, then parts
// of letters and digits after - or _.
bool isLanguageCode(const std::string& s) {
  // Trace "zh_Hant_TW": the leading run "zh" leaves i at 2, "_Hant" ends at 7 and "_TW" ends at
  // 10, so it is accepted. "e" fails the length check, "En" fails because the lowercase run is
  // empty, and "en-" or "en--GB" fail because a separator is followed by nothing.
  std::size_t i = 0;
  while (i < s.size() && isLower(s[i])) ++i;
  if (i < 2 || i > 3) return false;
  while (i < s.size()) {
    if (s[i] != '-' && s[i] != '_') return false;
    std::size_t start = ++i;
    while (i < s.size() && isAlnum(s[i])) ++i;
    if (i == start) return false;
  }
  return true;
}

// "US" or "419".
bool isRegionCode(const std::string& s) {
  // Either two uppercase letters or three digits; lowercase "us" is rejected.
  if (s.size() == 2) return s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
  return s.size() == 3 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]);
}

// "6", "6.1" or "6.1.3".
bool isVersion(const std::string& s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == start || i - start > 9 || ++parts > 3) return false;
    if (i == s.size()) return true;
    if (s[i++] != '.') return false;
  }
}

}  // namespace

// Trace "zh_Hant_TW": cut is 2, and the loop reads the parts "Hant" and "TW"; only "TW" is a
// region code, so the result is TW. For "de-419" the result is "419". For "de-Latn" no part
// qualifies, so the prefix "de" is looked up and gives DE. The loop bound start <= size lets the
// last part, which ends at size, be read; start then becomes size+1 and the loop stops. For a
// trailing "en-" the last part is empty and is skipped.
std::string regionOf(const DeviceOptions& options) {
  if (!options.region.empty()) return options.region;
  const std::string& language = options.language;
  const auto cut = language.find_first_of("-_");
  if (cut != std::string::npos) {
    // The last part that is a region code: "de-CH", "zh_Hant_TW".
    std::string region;
    for (std::size_t start = cut + 1; start <= language.size();) {
      const auto end = std::min(language.find_first_of("-_", start), language.size());
      if (const std::string part = language.substr(start, end - start); isRegionCode(part))
        region = part;
      start = end + 1;
    }
    if (!region.empty()) return region;
  }
  // When there is no separator, cut is npos and substr(0, npos) is the whole language. Any
  // language not in this table, "en" included, falls back to US.
  static const std::map<std::string, std::string> homes = {
      {"de", "DE"}, {"sv", "SE"}, {"nl", "NL"}};
  const auto home = homes.find(language.substr(0, cut));
  return home != homes.end() ? home->second : "US";
}

// The choices are tried in order: XDG_DATA_HOME, then HOME, then TMPDIR, and "/tmp" only when all
// three are unset or empty.
std::string defaultDataDir() {
  std::string xdg = envOr("XDG_DATA_HOME", "");
  if (!xdg.empty()) return xdg + "/kvt";
  std::string home = envOr("HOME", "");
  if (!home.empty()) return home + "/.local/share/kvt";
  return envOr("TMPDIR", "/tmp") + "/kvt";
}

// Accepts a date with an optional time, written after "T" or a space, with optional seconds and an
// optional "Z". The "Z" may also follow a bare date, as in "2014-05-10Z".
base::Expected<base::Date> parseClockStart(const std::string& text) {
  static const std::regex pattern(R"((\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d))?)?Z?)");
  std::smatch m;
  // The length cap comes before the regex, so a long argument is never matched. Each group is a
  // fixed two or four digits, so the stoi calls below cannot overflow.
  if (text.size() > 32 || !std::regex_match(text, m, pattern))
    return base::Unexpected("not a date such as 2014-05-10T19:00:00Z");
  int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  int hour = m[4].matched ? std::stoi(m[4]) : 0;
  int minute = m[5].matched ? std::stoi(m[5]) : 0;
  int second = m[6].matched ? std::stoi(m[6]) : 0;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return base::Unexpected("no such day or time");
  // Rejects 31 April and the like.
  if (!base::isValidCivilDate(year, month, day)) return base::Unexpected("no such day");
  // Days from the civil date, so no zone is involved.
  const std::int64_t days = base::daysFromCivil(year, month, day);
  // The day count times 86400, plus the time of day. For "2014-05-10T19:00" the time of day adds
  // 19 × 3600 = 68400 seconds. Missing fields count as 0.
  double seconds = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second;
  return base::Date::fromTimeIntervalSince1970(seconds);
}

// The text is built on each call because it names defaultDataDir(), which depends on the
// environment at the time of the call.
std::string usageText() {
  return "Usage: kvt [options]\n"
         "\n"
         "Plays the device: lays out the application's sandbox, loads the bundle, launches the\n"
         "application, runs a script of user actions and leaves screenshots and the device log\n"
         "in a folder it names at the end.\n"
         "\n"
         "  --backend URL          the content back end (default: the embedded sample back end)\n"
         "  --device phone|tablet  the device's idiom (default phone)\n"
         "  --language CODE        the device language, such as en or de (default en)\n"
         "  --region CODE          the region, such as US or DE (default: the language's,\n"
         "                         de DE, sv SE, nl NL, else US)\n"
         "  --time-zone ZONE       the time zone, such as Europe/Berlin (default UTC)\n"
         "  --system-version V     the system version (default 6.1)\n"
         "  --sandbox DIR          the application's sandbox, kept between runs; one that has\n"
         "                         lived past the clock's start is said (default: a new one\n"
         "                         under <data>/sandboxes for a script on the manual clock,\n"
         "                         else <data>/sandbox)\n"
         "  --clock real|manual    the clock: the machine's, or one that moves only when the\n"
         "                         script waits and the application is idle (default real)\n"
         "  --start DATE           the manual clock's start, UTC: 2014-05-10T19:00:00Z\n"
         "  --offline              no network for the device\n"
         "  --script FILE          user actions, one a line (see below)\n"
         "  --screenshots DIR      where screenshots and the device log go\n"
         "                         (default: a new folder under <data>/runs)\n"
         "  --bundle DIR           the application bundle (default: the project's resources)\n"
         "  --window               show the screen in a window and take mouse and keys\n"
         "                         (Ctrl+Left and Ctrl+Right turn the device)\n"
         "  --help                 this text\n"
         "\n"
         "<data> is " +
         defaultDataDir() +
         "; the runs' folders and the sandboxes made for them stay\n"
         "there until removed.\n"
         "\n"
         "Script lines (# starts a comment; texts in double quotes, with \\\" and \\\\):\n"
         "  tap \"Label\"              tap the view with this text or accessibility name\n"
         "                           (it fails on a view off the screen or under another)\n"
         "  tap \"Label\" if shown     the same, and nothing when no view shows the label\n"
         "                           where it can be tapped\n"
         "  tap key:KEY [if shown]   tap the view showing the text of a string-table key,\n"
         "                           in whatever language the application shows\n"
         "  tap link:ADDRESS [if shown]  tap the link to an address on the shown page\n"
         "  tap X,Y                  tap at a point (screen points)\n"
         "  drag X1,Y1 X2,Y2 [SEC]   drag from one point to another (default 0.3 s)\n"
         "  type \"text\"              type into the focused text field\n"
         "  wait SEC                 let SEC seconds pass on the clock\n"
         "  answer \"Title\"           answer the alert or action sheet by a button title\n"
         "  push {JSON}              deliver a push notification payload\n"
         "  background | foreground  send the application to the background and back\n"
         "  screenshot NAME          write NAME.png (letters, digits, - and _)\n"
         "  rotate ORIENTATION       turn the device: portrait, upside-down, landscape-left\n"
         "                           or landscape-right; the screen follows where it turns\n"
         "  show CLASS               show the screen of that class in the centre, as a\n"
         "                           screen's own button would open it\n"
         "  quit                     end the application; nothing may follow\n"
         "\n"
         "Exit status: 0 when the script ran; 1 when an action could not be done; 2 for bad\n"
         "options or a bad script (one that cannot be read, is longer than 1 MB or does not\n"
         "end within 10 seconds); 3 when the back end cannot be reached (or its voting\n"
         "authority does not arrive within the time limit, or a request keeps the application\n"
         "busy for 90 seconds); 4 when the sandbox, its stores or the screenshots folder\n"
         "cannot be written, or the sandbox is in use by another run; 5 when the window cannot\n"
         "be opened. A keychain file that cannot be read, or whose key others could read, is\n"
         "moved aside and a new one started; one that cannot be moved, or whose lock or\n"
         "temporary file is in the way, gives 4.\n";
}

base::Expected<DeviceOptions> parseOptions(const std::vector<std::string>& args) {
  DeviceOptions o;
  auto error = [](std::string message) { return base::Unexpected(std::move(message)); };
  // Options that take free text are stored through member pointers, so adding one needs only a new
  // entry here. Options whose value is checked as it is read (device, clock, start) are handled in
  // the branches below.
  static const std::map<std::string, std::string DeviceOptions::*> texts = {
      {"--backend", &DeviceOptions::backendURL},
      {"--language", &DeviceOptions::language},
      {"--region", &DeviceOptions::region},
      {"--time-zone", &DeviceOptions::timeZone},
      {"--system-version", &DeviceOptions::systemVersion},
      {"--sandbox", &DeviceOptions::sandboxDir},
      {"--script", &DeviceOptions::scriptPath},
      {"--screenshots", &DeviceOptions::screenshotsDir},
      {"--bundle", &DeviceOptions::bundleDir},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasInlineValue = false;
    // Only arguments that start with "--" are split, and only at the first '=', so
    // "--script=a=b.txt" gives the value "a=b.txt". "-h=1" stays one unknown word.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInlineValue = true;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    // A flag never consumes the next argument, so "--window --script f" keeps "--script" as an
    // option.
    if (arg == "--offline" || arg == "--window") {
      if (hasInlineValue) return error(arg + " takes no value");
      (arg == "--offline" ? o.offline : o.window) = true;
      continue;
    }
    bool known = texts.count(arg) || arg == "--device" || arg == "--clock" || arg == "--start";
    if (!known) return error("unknown option " + excerpt(arg));
    // The next argument is taken as the value even if it begins with "--", so "--script --window"
    // sets scriptPath to "--window".
    if (!hasInlineValue) {
      if (i + 1 >= args.size()) return error(arg + " needs a value");
      value = args[++i];
    }
    // This rejects "--language=" and "--language ''" alike, so an empty value never replaces a
    // default.
    if (value.empty()) return error(arg + " needs a value");
    if (value.size() > kLongestValue)
      return error(arg + " takes at most " + std::to_string(kLongestValue) + " characters, not \"" +
                   excerpt(value) + "\"");
    // Repeating an option overwrites the earlier value.
    if (auto it = texts.find(arg); it != texts.end()) {
      o.*(it->second) = value;
    } else if (arg == "--device") {
      if (value == "phone")
        o.idiom = base::Idiom::Phone;
      else if (value == "tablet")
        o.idiom = base::Idiom::Tablet;
      else
        return error("--device is phone or tablet, not \"" + excerpt(value) + "\"");
    } else if (arg == "--clock") {
      if (value != "real" && value != "manual")
        return error("--clock is real or manual, not \"" + excerpt(value) + "\"");
      o.manualClock = value == "manual";
    } else if (arg == "--start") {
      auto start = parseClockStart(value);
      if (!start)
        return error("--start takes a UTC date such as 2014-05-10T19:00:00Z, not \"" +
                     excerpt(value) + "\"");
      o.clockStart = *start;
    }
  }
  // With --help, the collected values are not checked, so a bad language does not stop the usage
  // text. An unknown option or a missing value still fails in the loop, even after --help.
  if (o.help) return o;
  // These checks run on the defaults as well, so the defaults must themselves pass: "en", "6.1"
  // and "UTC".
  if (!isLanguageCode(o.language))
    return error("--language takes a language code such as en or de, not \"" + excerpt(o.language) +
                 "\"");
  if (!o.region.empty() && !isRegionCode(o.region))
    return error("--region takes a region code such as US or DE, not \"" + excerpt(o.region) +
                 "\"");
  if (!isVersion(o.systemVersion))
    return error("--system-version takes a version such as 6.1, not \"" + excerpt(o.systemVersion) +
                 "\"");
  if (!base::TimeZone::withName(o.timeZone))
    return error("--time-zone: unknown time zone \"" + excerpt(o.timeZone) + "\"");
  // Checked only after all arguments are read, so the two options may come in either order.
  if (o.clockStart && !o.manualClock) return error("--start needs --clock manual");
  // An empty URL keeps the embedded back end. Otherwise the URL needs a non-empty host and the
  // scheme http or https, so "localhost:8080", which has no "//", is rejected.
  if (!o.backendURL.empty()) {
    auto url = base::URLComponents::fromString(o.backendURL);
    std::string scheme = url && url->scheme() ? *url->scheme() : "";
    if (!url || !url->host() || url->host()->empty() || (scheme != "http" && scheme != "https"))
      return error(
          "--backend takes an http or https address such as http://127.0.0.1:8080, not \"" +
          excerpt(o.backendURL) + "\"");
  }
  return o;
}

}  // namespace app
