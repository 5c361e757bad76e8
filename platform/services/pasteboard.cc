/*
 * Keeps pasteboards in a process-wide registry keyed by name, guarded by one recursive mutex that
 * also guards every pasteboard's flag, count and items. PasteboardStore loads persistent boards on
 * demand from a property list in the current device directory, and rewrites the whole file after a
 * change to a persistent board's contents, to a board's persistence, or to the set of persistent
 * boards. The registry is reloaded whenever the device directory differs from the one it was
 * loaded from, and restartDevice() forces a reload by clearing it. Instances dropped from the
 * registry by a reload still work, but they no longer write to the file.
 */
#include "platform/services/pasteboard.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
#include "platform/base/uuid.h"

namespace services {

namespace {

// The pasteboards of the running device. One lock guards the registry and
// every pasteboard's contents.
struct Registry {
  std::recursive_mutex mutex;
  bool loaded = false;
  std::string directory;
  // Holds each board created or read back until it is removed or the registry is reloaded; shared
  // ownership keeps boards alive between lookups.
  std::map<std::string, std::shared_ptr<Pasteboard>> boards;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string storePath(const std::string& directory) {
  return (std::filesystem::path(directory) / "pasteboards.plist").string();
}

}  // namespace

// Reads and writes the persistent pasteboards; called under the lock.
struct PasteboardStore {
  static void ensureLoaded(Registry& r) {
    std::string dir = base::device()->deviceDirectory;
    // Reloads only on first use or when the device directory has changed; a change discards every
    // board held so far, persistent or not, and puts in their place what the new directory's file
    // holds.
    if (r.loaded && dir == r.directory) return;
    r.boards.clear();
    r.loaded = true;
    r.directory = dir;
    // With no device directory nothing is read, and save() writes nothing, so every board lives
    // only in memory.
    if (dir.empty()) return;
    base::Value root =
        base::PropertyListSerialization::propertyListWithContentsOfFile(storePath(dir));
    // A missing or unreadable file leaves the registry empty but marked as loaded.
    if (!root.isDictionary()) return;
    for (const auto& [name, entry] : root.dictionary()) {
      auto board = std::make_shared<Pasteboard>(name);
      // Every board read back is persistent, since only persistent boards are written.
      board->persistent_ = true;
      board->changeCount_ = static_cast<long>(entry["changeCount"].integerValue());
      board->items_ = entry["items"].array();
      r.boards[name] = board;
    }
  }

  static void save(Registry& r) {
    // Before the store is read back, writing would drop what it holds.
    if (!r.loaded || r.directory.empty()) return;
    base::Dictionary root;
    for (const auto& [name, board] : r.boards) {
      // Non-persistent boards are left out, so turning persistence off drops a board from the file
      // at the next save.
      if (!board->persistent_) continue;
      root.set(name, base::Value(base::Dictionary{{"changeCount", board->changeCount_},
                                                  {"items", base::Value(board->items_)}}));
    }
    auto xml = base::PropertyListSerialization::dataWithPropertyList(base::Value(root));
    // If serialization fails, the file on disk is left as it was.
    if (!xml) return;
    base::FileManager::createDirectoryAtPath(r.directory, true);
    base::FileManager::writeData(storePath(r.directory), *xml, true);
  }

  // Lets generalPasteboard() reach the private flag while it holds the lock.
  static bool& persistent(Pasteboard& p) { return p.persistent_; }
};

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  // Looked up first, then marked persistent under the lock; the first call after each load saves,
  // so the general board is in the file even while it is empty.
  auto board = pasteboardWithName(kPasteboardNameGeneral, true);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!PasteboardStore::persistent(*board)) {
    PasteboardStore::persistent(*board) = true;
    PasteboardStore::save(r);
  }
  return board;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
  // An empty name never names a board, even with create.
  if (name.empty()) return nullptr;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  PasteboardStore::ensureLoaded(r);
  auto it = r.boards.find(name);
  if (it != r.boards.end()) return it->second;
  if (!create) return nullptr;
  auto board = std::make_shared<Pasteboard>(name);
  // A new board starts non-persistent with count 0 and no items, and is not written until it is
  // made persistent.
  r.boards[name] = board;
  return board;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName() {
  return pasteboardWithName(base::UUID().string(), true);
}

void Pasteboard::removePasteboardWithName(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  PasteboardStore::ensureLoaded(r);
  auto it = r.boards.find(name);
  if (it == r.boards.end()) return;
  bool wasPersistent = it->second->persistent_;
  r.boards.erase(it);
  // Removing a memory-only board needs no write; callers still holding it keep a detached
  // instance.
  if (wasPersistent) PasteboardStore::save(r);
}

void Pasteboard::restartDevice() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.boards.clear();
  // Marked as not loaded, so the next lookup reads the file again even if the directory is
  // unchanged.
  r.loaded = false;
}

bool Pasteboard::isPersistent() const {
  std::lock_guard lock(registry().mutex);
  return persistent_;
}

void Pasteboard::setPersistent(bool persistent) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // If the store has not been loaded yet, save() writes nothing here.
  if (persistent == persistent_) return;
  persistent_ = persistent;
  PasteboardStore::save(r);
}

long Pasteboard::changeCount() const {
  std::lock_guard lock(registry().mutex);
  return changeCount_;
}

base::Array Pasteboard::items() const {
  std::lock_guard lock(registry().mutex);
  return items_;
}

void Pasteboard::setItems(base::Array items) {
  std::lock_guard lock(registry().mutex);
  items_.clear();
  for (auto& item : items)
    if (item.isDictionary()) items_.push_back(std::move(item));
  changed();
}

void Pasteboard::addItems(const base::Array& items) {
  std::lock_guard lock(registry().mutex);
  for (const auto& item : items)
    if (item.isDictionary()) items_.push_back(item);
  changed();
}

long Pasteboard::numberOfItems() const {
  std::lock_guard lock(registry().mutex);
  return static_cast<long>(items_.size());
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::lock_guard lock(registry().mutex);
  if (items_.empty()) return {};
  // Only the first item's keys are listed, whereas containsPasteboardTypes() searches every item.
  return items_.front().dictionary().keys();
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
  std::lock_guard lock(registry().mutex);
  for (const auto& item : items_)
    for (const auto& type : types)
      if (item.dictionary().contains(type)) return true;
  return false;
}

base::Value Pasteboard::valueForPasteboardType(const std::string& type) const {
  std::lock_guard lock(registry().mutex);
  // An empty pasteboard yields a default-constructed value.
  if (items_.empty()) return {};
  return items_.front()[type];
}

std::optional<base::Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
  base::Value v = valueForPasteboardType(type);
  if (v.isData()) return v.data();
  // A text value is returned as its raw bytes.
  if (v.isString()) return base::Data(v.string().begin(), v.string().end());
  return std::nullopt;
}

void Pasteboard::setValue(base::Value value, const std::string& type) {
  std::lock_guard lock(registry().mutex);
  items_.clear();
  // A nil value clears the board, and that still counts as a change.
  if (!value.isNil()) items_.push_back(base::Value(base::Dictionary{{type, std::move(value)}}));
  changed();
}

std::optional<std::string> Pasteboard::string() const {
  base::Value v = valueForPasteboardType(kPasteboardTypeString);
  if (!v.isString()) return std::nullopt;
  return v.string();
}

void Pasteboard::changed() {
  ++changeCount_;
  if (!persistent_) return;
  // A pasteboard from before a restart of the device is no longer stored.
  auto& r = registry();
  auto it = r.boards.find(name_);
  // changed() runs with the lock already held by its caller; the identity check skips saving for
  // an instance that a reload or removal has replaced or dropped.
  if (it != r.boards.end() && it->second.get() == this) PasteboardStore::save(r);
}

}  // namespace services
