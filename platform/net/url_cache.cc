/*
 * Caches responses per URL in a memory LRU list with a URL index and, when a directory is given,
 * one file per URL named by a hash of it. A store strips Set-Cookie and records the request's
 * values for the fields the response's Vary names. A lookup returns an entry only when the request
 * still carries those same values. Every public method takes the one mutex, and the Locked trims
 * expect it held. isCacheable and isFresh are static tests that store and lookup do not call
 * themselves.
 */
#include "platform/net/url_cache.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "platform/runloop/clock.h"

namespace net {

namespace {

namespace fs = std::filesystem;

std::unique_ptr<URLCache>& sharedCache() {
  // Never destroyed: the transfer thread may still use it while the process exits.
  static auto* cache =
      new std::unique_ptr<URLCache>(std::make_unique<URLCache>(4 << 20, 20 << 20, ""));
  return *cache;
}

// The value of a Cache-Control directive, or nothing when absent.
std::optional<std::string> directive(const URLResponse& r, const std::string& name) {
  // Matches the name only at a directive boundary in the lowercased header. For "public,
  // max-age=60", "max-age" yields "60" and "age" yields nothing. A bare "no-store" yields an empty
  // string, which still counts as present.
  std::string cc = base::asciiLowercase(r.valueForHeader("Cache-Control"));
  std::size_t pos = 0;
  while ((pos = cc.find(name, pos)) != std::string::npos) {
    bool startOk = pos == 0 || cc[pos - 1] == ',' || cc[pos - 1] == ' ';
    std::size_t end = pos + name.size();
    if (startOk && (end == cc.size() || cc[end] == ',' || cc[end] == ' ' || cc[end] == '=')) {
      if (end < cc.size() && cc[end] == '=') {
        std::size_t stop = cc.find(',', end);
        return cc.substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
      }
      return std::string();
    }
    pos = end;
  }
  return std::nullopt;
}

std::optional<double> httpDate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  time_t t = curl_getdate(text.c_str(), nullptr);
  // curl_getdate returns -1 for text it cannot parse.
  if (t == -1) return std::nullopt;
  return static_cast<double>(t);
}

// The field names a response's Vary lists, as written.
std::vector<std::string> varyFields(const URLResponse& r) {
  std::vector<std::string> names;
  std::string vary = r.valueForHeader("Vary");
  std::size_t start = 0;
  // The <= lets an empty Vary run once and yield nothing. Empty items between commas are skipped,
  // so "Accept, , Origin" gives two names.
  while (start <= vary.size()) {
    std::size_t comma = vary.find(',', start);
    std::string name = base::trimASCIIWhitespace(std::string_view(vary).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

HeaderFields variedValues(const URLResponse& r, const URLRequest& request) {
  HeaderFields out;
  for (const auto& name : varyFields(r))
    if (const std::string* v = request.allHTTPHeaderFields().find(name)) out.set(name, *v);
  return out;
}

bool sameVariedValues(const URLResponse& r, const HeaderFields& stored, const URLRequest& request) {
  for (const auto& name : varyFields(r)) {
    const std::string* now = request.allHTTPHeaderFields().find(name);
    const std::string* then = stored.find(name);
    // A mismatch is a field present on one side only, or with different text; names are compared
    // without case.
    if ((now == nullptr) != (then == nullptr) || (now && *now != *then)) return false;
  }
  return true;
}

bool isSetCookie(const std::string& name) {
  return base::equalsIgnoringASCIICase(name, "Set-Cookie") ||
         base::equalsIgnoringASCIICase(name, "Set-Cookie2");
}

// The response as it may be stored: without the cookies it set.
URLResponse withoutSetCookie(const URLResponse& r) {
  if (!r.isHTTP()) return r;
  HeaderFields kept;
  bool dropped = false;
  for (const auto& [name, value] : r.allHeaderFields()) {
    if (isSetCookie(name))
      dropped = true;
    else
      kept.add(name, value);
  }
  // Kept fields are re-added in order; a response that set no cookie is returned unchanged.
  return dropped ? URLResponse::http(r.url(), r.statusCode(), std::move(kept)) : r;
}

}  // namespace

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

URLCache& URLCache::shared() { return *sharedCache(); }

void URLCache::resetShared(std::size_t memoryCapacity, std::size_t diskCapacity,
                           std::string diskPath) {
  // Replaces the instance held by the never-destroyed pointer, destroying the old cache here.
  sharedCache() = std::make_unique<URLCache>(memoryCapacity, diskCapacity, std::move(diskPath));
}

bool URLCache::isCacheable(const URLRequest& request, const URLResponse& response) {
  // Only a 200 reply to GET qualifies. Even then it is refused when the response says no-store,
  // its Vary lists *, or the request's own Cache-Control contains no-store.
  if (request.httpMethod() != "GET" || response.statusCode() != 200) return false;
  if (directive(response, "no-store")) return false;
  // A reply to one set of credentials is not served to another.
  if (request.allHTTPHeaderFields().contains("Authorization") && !directive(response, "public"))
    return false;
  for (const auto& name : varyFields(response))
    if (name == "*") return false;
  return base::asciiLowercase(request.valueForHTTPHeaderField("Cache-Control")).find("no-store") == std::string::npos;
}

bool URLCache::isFresh(const CachedURLResponse& cached, base::Date now) {
  const URLResponse& r = cached.response;
  // A response with no-cache is stale at any age.
  if (directive(r, "no-cache")) return false;
  double age = now.timeIntervalSinceDate(cached.storedAt);
  // max-age wins over Expires; age is measured from when the entry was stored.
  if (auto maxAge = directive(r, "max-age")) return age < std::atof(maxAge->c_str());
  auto expires = httpDate(r.valueForHeader("Expires"));
  if (!expires) return false;
  auto date = httpDate(r.valueForHeader("Date"));
  // Lifetime is Expires minus Date, or minus the store time when there is no Date. With Date 1000
  // and Expires 1600 the lifetime is 600 seconds, so an entry stored 300 seconds ago is fresh.
  // Without max-age or Expires nothing is fresh.
  double lifetime = *expires - (date ? *date : cached.storedAt.timeIntervalSince1970());
  return age < lifetime;
}

std::string URLCache::fileFor(const std::string& url) const {
  // FNV-1a: a stable file name per URL.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : url) h = (h ^ c) * 1099511628211ULL;
  char name[17];
  // Sixteen hex digits plus the NUL fill the 17-byte buffer.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return (fs::path(diskPath_) / name).string();
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(request.url());
  if (it != index_.end()) {
    const Entry& entry = it->second->second;
    // A memory entry whose varied values differ returns nothing without trying the disk copy.
    if (!sameVariedValues(entry.cached.response, entry.varied, request)) return std::nullopt;
    // Moving the hit to the back marks it most recent; trimMemoryLocked evicts from the front.
    memory_.splice(memory_.end(), memory_, it->second);
    return entry.cached;
  }
  if (diskPath_.empty()) return std::nullopt;
  auto file = base::FileManager::contentsAtPath(fileFor(request.url()));
  if (!file) return std::nullopt;
  // A JSON head line, then the body bytes.
  auto newline = std::find(file->begin(), file->end(), '\n');
  if (newline == file->end()) return std::nullopt;
  base::Value meta = base::JSONSerialization::JSONObjectWithData(
      std::string_view(reinterpret_cast<const char*>(file->data()),
                       static_cast<std::size_t>(newline - file->begin())));
  // Different URLs can hash to one file name, so the head must name this URL.
  if (meta["url"].string() != request.url()) return std::nullopt;  // a name collision
  HeaderFields headers;
  for (const auto& pair : meta["headers"].array()) headers.add(pair[0].string(), pair[1].string());
  CachedURLResponse cached;
  cached.response = URLResponse::http(request.url(), meta["status"].intValue(), headers);
  // A disk hit is rebuilt from the file but not put back into memory.
  cached.data.assign(newline + 1, file->end());
  cached.storedAt = base::Date::fromTimeIntervalSince1970(meta["stored"].doubleValue());
  HeaderFields varied;
  for (const auto& pair : meta["vary"].array()) varied.set(pair[0].string(), pair[1].string());
  if (!sameVariedValues(cached.response, varied, request)) return std::nullopt;
  return cached;
}

void URLCache::storeCachedResponse(const CachedURLResponse& given, const URLRequest& request) {
  // Nothing is stored, and an existing entry is left in place.
  if (given.storagePolicy == CacheStoragePolicy::NotAllowed) return;
  CachedURLResponse cached = given;
  cached.response = withoutSetCookie(given.response);
  HeaderFields varied = variedValues(cached.response, request);
  std::lock_guard lock(mutex_);
  const std::string& url = request.url();
  if (auto it = index_.find(url); it != index_.end()) {
    // Any previous entry is removed first so memoryUsage_ counts each URL once.
    memoryUsage_ -= it->second->second.cached.data.size();
    memory_.erase(it->second);
    index_.erase(it);
  }
  // Only bodies up to a twentieth of memory capacity plus one byte go to memory; the shared
  // cache's 4<<20 gives 209716 bytes. The memory copy is made for every policy other than
  // NotAllowed.
  if (cached.data.size() <= memoryCapacity_ / 20 + 1) {
    memory_.emplace_back(url, Entry{cached, varied});
    index_[url] = std::prev(memory_.end());
    memoryUsage_ += cached.data.size();
    trimMemoryLocked();
  }
  if (diskPath_.empty()) return;
  std::error_code ec;
  // Disk needs the Allowed policy and a body no larger than a twentieth of disk capacity; 20<<20
  // gives 1048576 bytes.
  if (cached.storagePolicy != CacheStoragePolicy::Allowed ||
      cached.data.size() > diskCapacity_ / 20) {
    // An older copy on disk would otherwise outlive the response that replaced it.
    fs::remove(fileFor(url), ec);
    return;
  }
  base::Value headers = base::Array{};
  for (const auto& [name, value] : cached.response.allHeaderFields())
    headers.push_back(base::Array{base::Value(name), base::Value(value)});
  base::Value vary = base::Array{};
  for (const auto& [name, value] : varied)
    vary.push_back(base::Array{base::Value(name), base::Value(value)});
  base::Value meta = base::Dictionary{{"url", url},
                                      {"status", cached.response.statusCode()},
                                      {"headers", headers},
                                      {"vary", vary},
                                      {"stored", cached.storedAt.timeIntervalSince1970()}};
  auto head = base::JSONSerialization::dataWithJSONObject(meta);
  if (!head) return;
  // The file layout read back by cachedResponseForRequest is the JSON head, a newline, then the
  // raw body.
  std::string bytes = *head + '\n';
  bytes.append(cached.data.begin(), cached.data.end());
  base::FileManager::createDirectoryAtPath(diskPath_, true);
  base::FileManager::writeData(fileFor(url), bytes, true);
  // Runs under the mutex taken above, as trimDiskLocked expects.
  trimDiskLocked();
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(request.url()); it != index_.end()) {
    memoryUsage_ -= it->second->second.cached.data.size();
    memory_.erase(it->second);
    index_.erase(it);
  }
  std::error_code ec;
  if (!diskPath_.empty()) fs::remove(fileFor(request.url()), ec);
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  memory_.clear();
  index_.clear();
  memoryUsage_ = 0;
  std::error_code ec;
  // Removes the whole directory; the next disk store recreates it.
  if (!diskPath_.empty()) fs::remove_all(diskPath_, ec);
}

std::size_t URLCache::maximumEntrySize() const {
  std::lock_guard lock(mutex_);
  std::size_t memory = memoryCapacity_ / 20 + 1;
  // With a disk, the larger of the two per-entry limits; otherwise the memory limit alone.
  return diskPath_.empty() ? memory : std::max(memory, diskCapacity_ / 20);
}

std::size_t URLCache::currentMemoryUsage() const {
  std::lock_guard lock(mutex_);
  return memoryUsage_;
}

std::size_t URLCache::currentDiskUsage() const {
  std::lock_guard lock(mutex_);
  std::size_t total = 0;
  std::error_code ec;
  // Sums the sizes of the regular files in the directory, or 0 when the directory is missing.
  if (diskPath_.empty() || !fs::exists(diskPath_, ec)) return 0;
  for (const auto& e : fs::directory_iterator(diskPath_, ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}

void URLCache::trimMemoryLocked() {
  // Evicts least recently used entries from the front until usage fits; the caller holds mutex_.
  while (memoryUsage_ > memoryCapacity_ && !memory_.empty()) {
    memoryUsage_ -= memory_.front().second.cached.data.size();
    index_.erase(memory_.front().first);
    memory_.pop_front();
  }
}

void URLCache::trimDiskLocked() {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  std::size_t total = 0;
  for (const auto& e : fs::directory_iterator(diskPath_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    total += e.file_size(ec);
    files.emplace_back(e.last_write_time(ec), e.path());
  }
  if (total <= diskCapacity_) return;
  // Pairs sort by write time first, so the oldest files go first. Every regular file in the
  // directory counts, whatever wrote it.
  std::sort(files.begin(), files.end());
  for (const auto& [time, path] : files) {
    if (total <= diskCapacity_) break;
    total -= fs::file_size(path, ec);
    fs::remove(path, ec);
  }
}

}  // namespace net
