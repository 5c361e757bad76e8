#include "tests/kit/bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kit {

bool endsWithin(double limitSeconds, const std::vector<std::filesystem::path>& pipes,
                std::function<void()> body) {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::exception_ptr thrown;
  };
  auto state = std::make_shared<State>();
  std::thread reader([state, body = std::move(body)] {
    std::exception_ptr thrown;
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    state->thrown = thrown;
    state->ended = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state->mutex);
  const bool inTime = state->changed.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                                              [&] { return state->ended; });
  // Let go after a while: a body the pipes cannot free stays behind,
  // blocked, rather than hold the suite.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!state->ended) {
    if (std::chrono::steady_clock::now() > giveUp) {
      reader.detach();
      return false;
    }
    lock.unlock();
    // Both ends at once meet an open waiting for either; closing them again
    // brings a read waiting for data to its end.
    for (const auto& pipe : pipes) {
      const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    lock.lock();
    state->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return state->ended; });
  }
  lock.unlock();
  reader.join();
  if (state->thrown) std::rethrow_exception(state->thrown);
  return inTime;
}

}  // namespace kit
