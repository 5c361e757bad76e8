/*
 * Checks that ViewController::view, called from a worker thread, kills the process with the
 * thread-check message; release builds skip the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/ui/view_controller.h"

TEST(ThreadCheckDeathTest, MainThreadOnlyCallFromAnotherThreadStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "thread checks are compiled into debug builds only";
#else
  // The threadsafe style re-runs the test binary for the death check, needed because the statement
  // starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto controller = std::make_shared<ui::ViewController>();
  EXPECT_DEATH(
      {
        std::thread worker([&] { controller->view(); });
        worker.join();
      },
      "thread check failed: ui::ViewController::view is for the main thread, called on thread");
#endif
}
