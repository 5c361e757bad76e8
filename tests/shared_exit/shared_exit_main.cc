// Runs itself as a child that uses the shared instances and returns from
// main; the parent checks that the child exited cleanly and that what is
// written at exit was written.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_downloader.h"
#include "foundation/imagecache/web_image_manager.h"
#include "foundation/imagecache/web_image_prefetcher.h"
#include "foundation/logging/file_logger.h"
#include "foundation/logging/log.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/url_cache.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/analytics/ana.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/logger.h"
#include "sdk/push/push_hub_manager.h"
#include "tests/kit/temp_dir.h"

// posix_spawn below passes this process's environment to the child through environ.
extern char** environ;

namespace {

// A delegate that only keeps its window alive for the rest of the child's life.
struct Delegate : ui::ApplicationDelegate {
  std::shared_ptr<ui::Window> window;
};

// Creates the shared instances and leaves unsaved state, then returns 0 so the process ends by
// returning from main. The codes 3, 4 and 5 mark which setup step failed.
int child(const std::string& root) {
  // Copies the current device settings and moves the sandbox and device directories under root,
  // where the parent looks for the written files afterwards.
  base::DeviceSettings settings = *base::device();
  settings.sandboxRoot = root + "/box";
  settings.deviceDirectory = root + "/device";
  base::setDevice(settings);
  if (!base::Sandbox::createDirectories()) return 3;

  // Static, so the observer's key stays valid until the process exits.
  static int owner;
  base::NotificationCenter::defaultCenter()->addObserver(&owner, "kvt.exit", nullptr,
                                                         [](const base::Notification&) {});
  // Each shared instance made here is one whose teardown runs at exit.
  WebImageCache::sharedImageCache();
  WebImageManager::sharedManager();
  WebImagePrefetcher::sharedImagePrefetcher();
  WebImageDownloader::sharedDownloader();

  // Left unsaved on purpose: exit writes it.
  base::UserDefaults::standardUserDefaults()->setObject("savedAtExit", base::Value(42));

  auto delegate = std::make_shared<Delegate>();
  delegate->window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  delegate->window->setRootViewController(std::make_shared<ui::ViewController>());
  delegate->window->makeKeyAndVisible();
  ui::Application::sharedApplication()->setDelegate(delegate);
  ProgressOverlay::show();
  ui::Keyboard::shared();
  if (!ui::DeviceLog::shared().setFile(root + "/device.log")) return 4;
  ui::DeviceLog::shared().append("openURL", "https://x.example/?access_token=1");

  net::CookieStorage::shared().setCookiesFromResponse("http://x.example/", {"a=1"});
  net::URLCache::shared();

  sec::Query item;
  item.service = "KVT";
  item.account = "KVTToken";
  item.data = base::Data{'t'};
  // Code 5 reports a failed keychain add.
  if (sec::defaultKeychain()->add(item) != sec::kSuccess) return 5;

  ANA::sharedInstance()->trackerWithTrackingId("UA-1-1");
  FNDataDiskCache::sharedCache().setDataForURL(base::Data{'d'}, "https://graph.example/me");
  FNLogger::singleShotLogEntry("exit", "exiting");
  FNInsights::singleton();
  PushHubManager::sharedInstance();

  Log::addLogger(std::make_shared<FileLogger>());
  Log::log(true, 0, 4, 0, nullptr, nullptr, 0, base::Value(), "%s", "exiting");
  // Lets pending main run loop work run before main returns.
  rl::RunLoop::main().runUntilIdle(1);
  return 0;
}

// Spawns /proc/self/exe, which only Linux provides, with the arguments main looks for. It then
// waits for the child and requires both a clean exit with status 0 and the defaults file.
int parent(const char* self) {
  kit::TempDir dir;
  std::string root = dir.path().string();
  const char* argv[] = {self, "child", root.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0) {
    std::fprintf(stderr, "cannot start the child\n");
    return 1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 1;
  // A signal or a nonzero status fails, and the message names which, with the signal number or the
  // status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "child did not exit cleanly: %s %d\n",
                 WIFSIGNALED(status) ? "signal" : "status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    return 1;
  }
  // The plist in the child's sandbox must hold the key that was set but never saved.
  std::ifstream in(root + "/box/Library/Preferences/app.plist");
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().find("savedAtExit") == std::string::npos) {
    std::fprintf(stderr, "user defaults were not written at exit\n");
    return 1;
  }
  std::printf("shared instances exit cleanly\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly two extra arguments with "child" first select the child role; any other invocation
  // runs as the parent.
  if (argc == 3 && std::string(argv[1]) == "child") return child(argv[2]);
  return parent(argv[0]);
}
