#include "backend/server/content_file.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>

#include "backend/server/http_kit.h"

namespace backend {
namespace {

// What tells a changed file from the one read: a rewrite keeps none of
// these all alike, except within the file system's time step, which is why
// a file changed that recently is compared byte for byte.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct Entry {
  Stamp stamp;
  bool settled = false;  // changed well before it was read: the stamp alone decides
  std::shared_ptr<const ContentFile> file;
};

}  // namespace

std::shared_ptr<const ContentFile> contentFile(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, Entry> cache;

  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::lock_guard lock(mutex);
    cache.erase(path);
    return nullptr;
  }
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  std::shared_ptr<const ContentFile> known;
  {
    std::lock_guard lock(mutex);
    auto it = cache.find(path);
    if (it != cache.end() && it->second.stamp == stamp) {
      if (it->second.settled) return it->second.file;
      known = it->second.file;
    }
  }
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  std::shared_ptr<const ContentFile> file;
  if (known && known->text == *bytes) {
    file = known;
  } else {
    auto parsed = std::make_shared<ContentFile>();
    parsed->text = std::move(*bytes);
    parsed->json = nlohmann::json::parse(parsed->text, nullptr, false);
    parsed->ordered = nlohmann::ordered_json::parse(parsed->text, nullptr, false);
    file = std::move(parsed);
  }
  const auto now = std::chrono::system_clock::now();
  const auto changedAt = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec))));
  std::lock_guard lock(mutex);
  cache[path] = {stamp, now - changedAt > std::chrono::seconds(2), file};
  return file;
}

}  // namespace backend
