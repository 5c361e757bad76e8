#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace base {

// Where a library's console lines go: standard error, unless a test
// redirects them. Safe from any thread.
class ConsoleLines {
 public:
  using Sink = std::function<void(const std::string& line)>;

  void write(const std::string& line) const;
  // A null sink restores standard error.
  void setSink(Sink sink);

 private:
  mutable std::mutex mutex_;
  Sink sink_;
};

}  // namespace base
