#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ui {

// The simulated device's record of its outside effects (opened links,
// calls, messages, posts): lines appended in order, kept in memory and,
// when a file is set, appended to it. Secrets in URLs are masked and control
// characters escaped, so each entry is one line. A line the file has no room
// for (or no longer takes) is noted as "the device log" with the system's
// message (base::noteWriteFailure). Nothing is ever run. Any thread.
class DeviceLog {
 public:
  static DeviceLog& shared();

  // Appends "<category> <text>" as one line.
  void append(const std::string& category, const std::string& text);
  std::vector<std::string> lines() const;
  // Lines of one category, without the category.
  std::vector<std::string> entries(const std::string& category) const;
  void clear();
  // Also append to this file from now on (empty: memory only), emptied
  // first when `startEmpty`. The file is 0600; false, with why in `why`,
  // when it cannot be opened or is no regular file of this user alone (a
  // symbolic link, a hard link, a pipe: base::openOwnFile).
  bool setFile(const std::string& path, bool startEmpty = false, std::string* why = nullptr);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int fd_ = -1;
  std::string path_;
};

}  // namespace ui
