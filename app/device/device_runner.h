#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device/options.h"
#include "app/device/script.h"
#include "backend/server/sample_backend.h"
#include "platform/base/device_settings.h"
#include "platform/base/expected.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"

namespace app {

// Exit statuses of the device program.
enum ExitStatus {
  kExitOK = 0,
  kExitActionFailed = 1,  // a script action could not be done
  kExitUsage = 2,         // bad options or a bad script
  kExitBackend = 3,       // the named back end cannot be reached
  kExitSandbox = 4,       // the sandbox or the output folder cannot be written
  kExitWindow = 5,        // the window cannot be opened
};

// Why a run stops: the exit status and the message that says so.
struct RunFailure {
  ExitStatus status = kExitOK;
  std::string message;
};
// A step of a run that went well, or why the run stops there.
using RunResult = base::Expected<void, RunFailure>;

// The application's process entry (its `main`): launches the application
// and runs the main loop until the application terminates; returns the
// process status.
using ApplicationEntry = std::function<int(int argc, char** argv)>;

class DeviceWindow;

// The back end's address for the clients that carry device data and
// tokens (analytics, push, social networks): plain HTTP only to this
// machine, else HTTPS, as the application's own loaders reach it.
std::string clientBackendURL(const std::string& backendURL);

// Plays the device for one run: lays out the sandbox, sets the device and
// the clock, starts the embedded back end (unless another is named), loads
// the bundle, launches the application, runs the script, writes the
// screenshots and the device log, and with a window lets a person go on.
// Main thread.
class DeviceRunner {
 public:
  DeviceRunner(DeviceOptions options, ApplicationEntry entry);
  ~DeviceRunner();
  DeviceRunner(const DeviceRunner&) = delete;
  DeviceRunner& operator=(const DeviceRunner&) = delete;

  // All of a run; messages go to `out` and `err`. Returns an ExitStatus.
  int run(std::ostream& out, std::ostream& err);

  // The steps of run(), for tests and the benchmark.
  // Reads the script and prepares the device. Nothing is launched before
  // every check has passed. The sandbox is this runner's until it is
  // destroyed: one that another run has fails with kExitSandbox.
  RunResult prepare();
  // Calls the application's entry; once the application has launched and
  // its loop runs, lets it settle and calls `whileRunning` inside the loop,
  // then ends the application (unless that did) so the entry returns.
  // Fails with kExitActionFailed when the application did not come up.
  RunResult runApplication(const std::function<void()>& whileRunning);
  // Runs the script's actions (inside runApplication); fails with
  // kExitActionFailed at the first that cannot be done.
  RunResult runScript();

  // Runs the main loop until the application has nothing left to do now:
  // on the manual clock, timers due within a second fire; on the real
  // clock, running animations finish. A request still open past the idle
  // wait limit stops the waiting (and every later wait): see stopsHere().
  void settle();
  // Why the run stops after a step, else nothing: a file the run could not
  // write for want of room or write access, a store, the settings, the
  // device log or a screenshot (sandbox status: what the user does next
  // would be lost), or a settle that gave up on a request that did not end
  // (back-end status).
  std::optional<RunFailure> stopsHere();
  // One action, or why it cannot be done.
  base::Expected<void> perform(const ScriptAction& action);
  // The embedded back end's pushes for what changed (a new show phase, new
  // results), delivered as the push action delivers one.
  void deliverBackendPushes();
  void deliverPush(const base::Dictionary& payload);

  // Ends the application (unless the script did) and lets it settle.
  void terminate();

  const std::string& outputDir() const { return outputDir_; }
  // After prepare(): the sandbox the run plays on.
  const std::string& sandboxDir() const { return sandboxDir_; }
  const std::string& deviceLogPath() const { return deviceLogPath_; }
  backend::SampleBackend* embeddedBackend() const { return backend_.get(); }
  const std::vector<ScriptAction>& script() const { return script_; }
  bool terminated() const { return terminated_; }
  // After the launch: the application could not load its configuration.
  bool configFailed() const { return configFailed_; }

  // Called after each settled action (the window shows a frame).
  void setAfterAction(std::function<void()> hook) { afterAction_ = std::move(hook); }

 private:
  RunResult prepareOutput();
  RunResult prepareSandbox();
  // Takes the sandbox for this run alone, or says which run has it.
  RunResult lockSandbox();
  void pointSocialServicesAt(const std::string& backendURL);
  void installPageScriptHost();
  // The authority of a test back end's voting platform, trusted for the
  // platform's servers only.
  // Fails (back-end status) when the reply does not end within the fetch's
  // time limit; one larger than an authority is (or past the device's byte
  // limit) is left out, and said.
  RunResult fetchVotingAuthority(const std::string& backendURL, base::DeviceSettings* settings);
  // Trusts `pem` for the server of an HTTPS URL, once however often it is
  // named; false (and nothing added) when that would make more than `most`.
  static bool addHostTrustAnchor(base::DeviceSettings* settings, const std::string& url,
                                 const std::shared_ptr<const std::string>& pem,
                                 std::size_t most = SIZE_MAX);
  base::Expected<void> showScreen(const std::string& className);
  // Taps the front-most view (or page link) showing one of `texts`, tried
  // in their order.
  base::Expected<void> tapShown(const std::vector<std::string>& texts, bool ifShown);
  // The texts a key of the bundle's string tables stands for, the one of
  // the application's language first; empty when no table has the key.
  std::vector<std::string> textsOfKey(const std::string& key) const;
  RunResult checkBackend();
  // Keeps in the sandbox how far the device's clock went.
  void recordClockReached();
  // Takes note of a driving step that gave up waiting for a request.
  void noteStall();
  // Whether a file could not be written for want of room or write access
  // (base::takeWriteFailure), kept in writeFailure_ from the first on.
  bool writeFailed();
  RunResult keepSettingsAtStart();
  void dropSettingsAtStart();
  void letBackgroundWorkEnd();

  DeviceOptions options_;
  ApplicationEntry entry_;
  std::vector<ScriptAction> script_;
  std::string sandboxDir_;
  // The sandbox was made for this run (a script on the manual clock).
  bool newSandbox_ = false;
  // What the sandbox lived before this run's clock starts, said on the error output.
  std::string livedPast_;
  // The sandbox's run lock, held while the runner lives.
  int sandboxLock_ = -1;
  std::string outputDir_;
  std::string deviceLogPath_;
  std::shared_ptr<rl::ManualClock> manualClock_;
  bool clockInstalled_ = false;
  std::unique_ptr<backend::SampleBackend> backend_;
  bool terminated_ = false;
  // The application came up showing that its configuration failed to load.
  bool configFailed_ = false;
  // The last scripted run on the sandbox did not end: its settings were set back.
  bool settingsSetBack_ = false;
  // Why the voting authority of the back end was left out (or trusted for
  // fewer servers than it names), if it was.
  std::string authorityRefused_;
  std::function<void()> afterAction_;
  // The damaged keychain file moved aside at the start, said on the error output.
  std::string keychainSetAside_;
  // The first file the run could not write, as the run stops for it.
  std::optional<RunFailure> writeFailure_;
  // A settle gave up waiting; the requests then open.
  bool stalled_ = false;
  std::vector<std::string> openRequests_;
};

}  // namespace app
