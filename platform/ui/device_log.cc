#include "platform/ui/device_log.h"

#include <fstream>

namespace ui {

DeviceLog& DeviceLog::shared() {
  static DeviceLog log;
  return log;
}

void DeviceLog::append(const std::string& category, const std::string& text) {
  std::string line = category + " " + text;
  // One entry per line, whatever the text holds.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  if (!path_.empty()) {
    std::ofstream out(path_, std::ios::app);
    out << line << '\n';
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
  lines_.clear();
}

bool DeviceLog::setFile(const std::string& path) {
  if (!path.empty()) {
    std::ofstream probe(path, std::ios::app);
    if (!probe) return false;
  }
  std::lock_guard lock(mutex_);
  path_ = path;
  return true;
}

}  // namespace ui
