#include "platform/base/console_lines.h"

#include <cstdio>

namespace base {

void ConsoleLines::write(const std::string& line) const {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  // Called outside the lock: a sink may log again.
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void ConsoleLines::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace base
