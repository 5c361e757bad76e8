/*
 * Thread-safe effect log: each append sanitizes "<category> <text>", keeps it in lines_ and, when
 * a descriptor is set, writes it plus a newline while still holding the lock, so lines from
 * different threads never interleave in the file. setFile opens the new file before locking and
 * swaps descriptors under the lock.
 */
#include "platform/ui/device_log.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/log_text.h"
#include "platform/base/own_file.h"
#include "platform/base/write_failure.h"

namespace ui {

DeviceLog& DeviceLog::shared() {
  static auto* log = new DeviceLog();  // written to until the very end
  return *log;
}

void DeviceLog::append(const std::string& category, const std::string& text) {
  // Sanitizing happens outside the lock; the memory copy is kept even when the file write later
  // fails.
  std::string line = base::sanitizedLogText(category + " " + text);
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  if (fd_ < 0) return;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // An interrupted write is retried; any other error is noted and the rest of the line dropped,
    // and a zero-byte write also stops.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A log that misses what the device did is a folder that cannot be
      // written, not a detail: the process hears of it.
      base::noteWriteFailure("the device log", path_, errno);
      break;
    }
    if (n == 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::vector<std::string> DeviceLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> DeviceLog::entries(const std::string& category) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  std::string prefix = category + " ";
  for (const auto& l : lines_)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

void DeviceLog::clear() {
  std::lock_guard lock(mutex_);
  // Only memory is cleared; lines already in the file stay.
  lines_.clear();
}

bool DeviceLog::setFile(const std::string& path, bool startEmpty, std::string* why) {
  int fd = -1;
  if (!path.empty()) {
    auto opened = base::openOwnFile(path, {.append = true, .truncate = startEmpty});
    if (!opened) {
      if (why) *why = opened.error();
      return false;
    }
    fd = *opened;
  }
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  return true;
}

}  // namespace ui
