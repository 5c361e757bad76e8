#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/device_settings.h"
#include "platform/base/expected.h"

namespace app {

// What the device program was asked to do.
struct DeviceOptions {
  // Empty: the embedded sample back end.
  std::string backendURL;
  base::Idiom idiom = base::Idiom::Phone;
  std::string language = "en";
  // Empty: the region of the language (see regionOf).
  std::string region;
  std::string timeZone = "UTC";
  std::string systemVersion = "6.1";
  // Empty: a new folder under "<data folder>/kvt/sandboxes" for a script
  // on the manual clock, else "<data folder>/kvt/sandbox".
  std::string sandboxDir;
  bool manualClock = false;
  // The manual clock's start; unset: a fixed day before the sample shows.
  std::optional<base::Date> clockStart;
  bool offline = false;
  // A file of user actions; empty: none.
  std::string scriptPath;
  // Where screenshots and the device log go; empty: a new folder under
  // "<data folder>/kvt/runs".
  std::string screenshotsDir;
  // The application bundle; empty: the project's resources folder.
  std::string bundleDir;
  // How long the voting authority of a back end on this machine may take
  // to arrive, all of it, before the launch.
  double votingAuthorityTimeLimit = 10;
  // How long the script file may take to read, all of it (a pipe may be
  // slow to end, or never end).
  double scriptTimeLimit = 10;
  // How long, in real time, a step waits for one request that stays open
  // (a reply that trickles in for ever) before the run stops; a step of
  // many requests that each end may last longer. Longer than the longest idle time-out of
  // a request (a minute), so that a server that goes quiet still ends the
  // request by its own time-out first.
  double idleWaitLimit = 90;
  bool window = false;
  bool help = false;
};

// The device's region: the one asked for, else the one the language names
// ("de-CH": CH), else the home of a bundled language (de: DE, sv: SE,
// nl: NL), else US.
std::string regionOf(const DeviceOptions& options);

// The options the command line asks for, or a message saying what is wrong.
base::Expected<DeviceOptions> parseOptions(const std::vector<std::string>& args);
// The text --help prints.
std::string usageText();

// "$XDG_DATA_HOME/kvt", else "$HOME/.local/share/kvt", else a folder under
// the system's temporary folder.
std::string defaultDataDir();

// Reads "2014-05-10", "2014-05-10T19:00", "2014-05-10T19:00:00" or the same
// with a trailing "Z" as a UTC time; fails on any other text and on a day
// or time that does not exist.
base::Expected<base::Date> parseClockStart(const std::string& text);

}  // namespace app
