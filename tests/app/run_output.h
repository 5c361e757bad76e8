#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/device/options.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "tests/app/app_modules.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"

namespace apptest {

// The lines of a text file (a device log), in order.
inline std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number of distinct colours on a coarse grid of a picture: a screen of
// one colour (nothing drawn) has one.
inline std::size_t colours(const std::filesystem::path& path) {
  auto image = gfx::Image::withContentsOfFile(path.string());
  if (!image) return 0;
  std::set<std::array<int, 3>> seen;
  const auto& bitmap = *image->bitmap();
  for (int y = 0; y < image->pixelHeight(); y += 16)
    for (int x = 0; x < image->pixelWidth(); x += 16) {
      auto c = bitmap.pixel(x, y).components();
      seen.insert({int(c[0] * 255), int(c[1] * 255), int(c[2] * 255)});
    }
  return seen.size();
}

// A whole run of the device program in the test's process: the modules
// the device program adds, and the test kit's sandbox with the device run's
// step (pinned fonts, a fresh application and device log before; the
// application's and the libraries' shared objects reset after). `Base` is
// ::testing::Test or a parameterised test.
template <typename Base = ::testing::Test>
class DeviceRunTest : public Base {
 protected:
  void SetUp() override {
    addApplicationModules();
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetDeviceRun(*sandbox_));
  }
  void TearDown() override { sandbox_.reset(); }
  // Options of a run on the manual clock that plays `script` (written to
  // the test's folder as `name`), with a sandbox and screenshots folder of
  // the test's own.
  app::DeviceOptions scriptedRun(const std::string& name, const std::string& script,
                                 base::Idiom idiom = base::Idiom::Phone) {
    const auto path = dir_.path() / name;
    std::ofstream(path) << script;
    app::DeviceOptions o;
    o.manualClock = true;
    o.idiom = idiom;
    o.scriptPath = path.string();
    o.sandboxDir = (dir_.path() / "sandbox").string();
    o.screenshotsDir = (dir_.path() / "out").string();
    return o;
  }
  std::optional<kit::Sandbox> sandbox_;
  kit::TempDir dir_;  // the run's own folders, as the device program makes them
};

}  // namespace apptest
