// deps: app
// Launch to the first screen drawn: the application's process entry on the
// manual clock (so the launch image's hold costs no time), its first
// configuration load from the embedded sample back end, and the first
// capture of the screen. Each launch is a first launch on a new sandbox.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/device/device_runner.h"
#include "app/device/screen_capture.h"
#include "bench/outcome.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_main.h"

namespace {

namespace fs = std::filesystem;

void BM_LaunchToFirstScreen(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("kvt-bench-launch-" + std::to_string(getpid()));
  double clockSeconds = 0;
  int run = 0;
  for (auto _ : state) {
    fs::path dir = root / std::to_string(run++);
    app::DeviceOptions options;
    options.manualClock = true;
    options.sandboxDir = (dir / "sandbox").string();
    options.screenshotsDir = (dir / "out").string();
    ui::Application::resetSharedApplication();
    app::DeviceRunner runner(options, KVTMain);
    if (auto prepared = runner.prepare(); !prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      break;
    }
    auto wallStart = std::chrono::steady_clock::now();
    double clockStart = rl::now().timeIntervalSince1970();
    double elapsed = 0;
    auto started = runner.runApplication([&] {
      auto screen = app::captureScreen();
      benchmark::DoNotOptimize(screen);
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      clockSeconds = rl::now().timeIntervalSince1970() - clockStart;
    });
    if (!started) {
      state.SkipWithError(started.error().message.c_str());
      break;
    }
    state.SetIterationTime(elapsed);
  }
  // The application's shared objects go before the process's static ones.
  ui::Application::resetSharedApplication();
  ANA::sharedInstance()->setTrackUncaughtExceptions(false);
  ANA::resetSharedInstanceForTesting();
  PushHubManager::resetSharedInstanceForTesting();
  base::UserDefaults::resetStandardUserDefaults();
  std::error_code ec;
  fs::remove_all(root, ec);
  // Clock time the launch took on the device (the hold and the first load).
  state.counters["device_s"] = clockSeconds;
}
BENCHMARK(BM_LaunchToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
