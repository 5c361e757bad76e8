#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"

namespace rl {

class Timer;

using Mode = std::string;
using Modes = std::vector<Mode>;

// Ordinary work: delayed performs, connection callbacks by default.
inline constexpr const char* kDefaultMode = "DefaultRunLoopMode";
// The mode a scroll view runs the main loop in while the user drags.
inline constexpr const char* kTrackingMode = "TrackingRunLoopMode";
// Not a mode a loop runs in, but a set of modes: a source added for it is
// in every common mode (default and tracking, plus any added later).
inline constexpr const char* kCommonModes = "CommonRunLoopModes";

// Readiness bits of a watched file descriptor.
enum FdEvents : unsigned { kFdReadable = 1, kFdWritable = 2, kFdError = 4 };

// Why runInMode returned.
enum class RunResult { Stopped, TimedOut, HandledSource };

// One run loop per thread: it waits for and delivers timers, performs
// (blocks posted to it, delayed or not, in given modes) and file-descriptor
// readiness, each only while the loop runs in one of the source's modes.
// The main loop (the loop of the thread base::isMainThread() reports) also
// drains the main dispatch queue, in the common modes.
//
// Threads: run*, pushMode/popMode and the test-driving calls only on the
// loop's own thread; everything else (posting, timers, watches, stop,
// wakeUp) from any thread.
class RunLoop {
 public:
  // The calling thread's loop, made on first use.
  static RunLoop& current();
  // The main thread's loop.
  static RunLoop& main();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // --- Running (own thread) ---

  // Runs in `mode` until stop(), until `seconds` have passed on the clock,
  // or (when returnAfterSourceHandled) after the first source delivered.
  // Unlike a loop with nothing to watch returning at once, this waits out
  // its time, so callers looping on it never spin. Nests.
  RunResult runInMode(const Mode& mode, double seconds, bool returnAfterSourceHandled = false);
  // Runs once in `mode` until the first source is handled or `limit`.
  // Returns true when a source was handled.
  bool runMode(const Mode& mode, base::Date limit);
  // Runs in the driving mode (default unless pushed) until `limit` or stop().
  void runUntilDate(base::Date limit);
  // Runs in the driving mode until stop().
  void run();
  // Makes the innermost run of this loop return. Any thread.
  void stop();
  // Wakes a waiting loop so it re-examines its sources. Any thread.
  void wakeUp();
  // The mode of the innermost run, or empty when not running.
  Mode currentMode() const;

  // Replaces the mode that run(), runUntilDate() and the test-driving calls
  // use (default) until popMode(); a scroll view pushes the tracking mode
  // while the user drags so default-mode work waits. Own thread.
  void pushMode(const Mode& mode);
  void popMode();
  Mode drivingMode() const;

  // Adds a mode to the common set; common-mode sources join it. Any thread.
  void addCommonMode(const Mode& mode);

  // --- Performs (any thread) ---

  using PerformId = std::uint64_t;
  // Runs `block` on this loop's thread at its next turn in one of `modes`.
  PerformId perform(std::function<void()> block, Modes modes = {kDefaultMode});
  // Runs `block` once `delay` seconds have passed on the clock and the loop
  // runs in one of `modes`. `target` (any identity, may be null) lets
  // cancelPerforms drop every pending perform of one object.
  PerformId performAfter(double delay, std::function<void()> block, Modes modes = {kDefaultMode},
                         const void* target = nullptr);
  // Drops a perform that has not run yet; false when it already ran or is unknown.
  bool cancelPerform(PerformId id);
  // Drops every pending perform made with this target.
  void cancelPerforms(const void* target);

  // --- Timers (any thread) ---

  // Schedules a timer in a mode (or kCommonModes); the timer fires on this
  // loop's thread. Adding an invalid timer does nothing.
  void addTimer(const std::shared_ptr<Timer>& timer, const Mode& mode = kDefaultMode);

  // --- File descriptors (any thread): hooks for network layers ---

  using WatchId = std::uint64_t;
  // Calls `callback` on this loop's thread with the ready FdEvents while
  // `fd` is ready for any of `events` and the loop runs in one of `modes`.
  // The descriptor stays the caller's; remove the watch before closing it.
  WatchId watchFileDescriptor(int fd, unsigned events, std::function<void(unsigned ready)> callback,
                              Modes modes = {kDefaultMode});
  // Changes the events a watch waits for (0 pauses it).
  void updateWatch(WatchId id, unsigned events);
  void removeWatch(WatchId id);

  // --- Test driving (own thread) ---

  // Runs in the driving mode until `predicate` holds or `limitSeconds` have
  // passed on the clock; returns the predicate's last value. With a manual
  // clock, whenever nothing is ready and no queue or other loop is busy, the
  // clock jumps to the next deadline (timers, delayed performs, `after`
  // blocks; never past the limit).
  bool runUntil(const std::function<bool()>& predicate, double limitSeconds = 10.0);
  // Runs in the driving mode until nothing is ready here and no dispatch
  // work is queued or running anywhere. With a manual clock it first jumps
  // to each pending one-shot deadline (one-shot timers, delayed performs,
  // `after` blocks), firing repeating timers that fall due on the way;
  // repeating timers alone do not keep it going. At most `maxAdvance`
  // seconds of clock are skipped.
  void runUntilIdle(double maxAdvance = 24 * 3600.0);

  struct Impl;

 private:
  RunLoop();
  std::unique_ptr<Impl> impl_;
  friend class Timer;
};

// Marks work outside the library (a transfer on a socket, a child process)
// that will end without the clock moving: while one exists, test driving
// waits for it instead of jumping the manual clock to the next deadline,
// so a response already on its way beats its own time-out. Any thread.
// Background work (what no user waits for, such as analytics) holds test
// driving only while testDrivingWaitsForBackgroundWork() is on, as it is by
// default; a device that plays a user's actions turns it off.
// `what` names the work for those who wait on it (a request's method and
// address).
class ExternalWork {
 public:
  explicit ExternalWork(bool background = false, std::string what = {});
  ~ExternalWork();
  ExternalWork(const ExternalWork&) = delete;
  ExternalWork& operator=(const ExternalWork&) = delete;
  bool background() const { return background_; }

 private:
  bool background_;
  std::uint64_t id_;
};
// How long, in real time, test driving (runUntil, runUntilIdle) waits for
// one piece of outside work: a reply that trickles in keeps its transfer
// alive for ever. A piece open longer is waited for no more (what is
// younger still is), and the names of what was open that long are kept for
// takeExternalWorkWaitExpiry(), once per driving call. A call may run far
// longer than the limit while each request in it ends in time. Negative: no
// limit (the default). Any thread.
void setExternalWorkWaitLimit(double seconds);
// The names of the outside work a driving call last gave up on, once (empty
// when what it gave up on had no name).
std::optional<std::vector<std::string>> takeExternalWorkWaitExpiry();
bool testDrivingWaitsForBackgroundWork();
void setTestDrivingWaitsForBackgroundWork(bool waits);

}  // namespace rl
