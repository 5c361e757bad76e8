// kvt: the program that plays the device the application runs on.
#include "shell/app/kvt_main.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "app/device/options.h"
#include "content/kvt_media_module.h"
#include "content/kvt_timeline_module.h"
#include "content/shop/kvt_shop_module.h"
#include "liveshow/kvt_live_show_module.h"
#include "liveshow/signup/kvt_signup_module.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = app::parseOptions(args);
  if (!parsed) {
    std::cerr << "kvt: " << parsed.error() << "\n(kvt --help lists the options)\n";
    return app::kExitUsage;
  }
  if (parsed->help) {
    std::cout << app::usageText();
    return app::kExitOK;
  }
  // The modules above the shell add themselves here, before launch
  // (KVTAddModule).
  KVTAddModule(KVTTimelineModule());
  KVTAddModule(KVTMediaModule());
  KVTAddModule(KVTShopModule());
  KVTAddModule(KVTSignupModule());
  KVTAddModule(KVTLiveShowModule());
  int status;
  {
    app::DeviceRunner runner(*parsed, KVTMain);
    status = runner.run(std::cout, std::cerr);
  }
  return status;
}
