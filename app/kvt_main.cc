// kvt: the program that plays the device the application runs on.
#include "shell/app/kvt_main.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "app/device/options.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = app::parseOptions(args);
  if (!parsed.options) {
    std::cerr << "kvt: " << parsed.error << "\n(kvt --help lists the options)\n";
    return app::kExitUsage;
  }
  if (parsed.options->help) {
    std::cout << app::usageText();
    return app::kExitOK;
  }
  int status;
  {
    app::DeviceRunner runner(*parsed.options, KVTMain);
    status = runner.run(std::cout, std::cerr);
  }
  // The application and what it holds go while the process's shared
  // objects still stand, and the settings reach the disk. Then the process
  // ends as a device ends a terminated application's: without the static
  // destructors, whose order across the libraries' shared objects is not
  // defined.
  ui::Application::resetSharedApplication();
  base::UserDefaults::resetStandardUserDefaults();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
