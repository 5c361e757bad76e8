/*
 * Records an app's push details in two persistent named pasteboards and reads them back. A store
 * first merges the app pasteboard's earlier error note and last push meta with fresh values. It
 * then writes the record, without the meta, under the bundle id in the shared global dictionary,
 * and finally writes it with the meta to the app's own pasteboard. Storing happens only when the
 * dashboard URL scheme can be opened. Lookups try the API key's pasteboard, then the bundle id,
 * then a global entry whose "configBundleID" matches.
 */
#include "sdk/push/ph_pasteboard_util.h"

#include "platform/base/bundle.h"
#include "platform/base/keyed_archive.h"
#include "platform/runloop/clock.h"
#include "platform/services/pasteboard.h"
#include "platform/ui/application.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

namespace {

constexpr const char* kNotDetected = "NOT DETECTED";

// Missing data and an archive that is not a dictionary both give nullopt, so callers treat each as
// "no record".
std::optional<base::Dictionary> archivedDictionary(const services::Pasteboard& board,
                                                   const std::string& type) {
  auto data = board.dataForPasteboardType(type);
  if (!data) return std::nullopt;
  base::Value v = base::KeyedUnarchiver::unarchiveObjectWithData(*data);
  if (!v.isDictionary()) return std::nullopt;
  return v.dictionary();
}

std::string orDefault(const std::string& s, const char* fallback) {
  return s.empty() ? std::string(fallback) : s;
}

}  // namespace

std::string PHPasteboardUtil::applicationPasteboardName(const std::string& apiKey) {
  // An empty key maps to the "NOT DETECTED" name, so every keyless app shares one pasteboard.
  return std::string(kPHPasteboardPrefix) + "." + orDefault(apiKey, kNotDetected);
}
std::string PHPasteboardUtil::globalPasteboardName() {
  return std::string(kPHPasteboardPrefix) + ".PushHubAppDetails";
}
std::string PHPasteboardUtil::applicationType() {
  return std::string(kPHPasteboardPrefix) + ".appinfo";
}
std::string PHPasteboardUtil::globalType() {
  return std::string(kPHPasteboardPrefix) + ".appinfo.mutli";
}

bool PHPasteboardUtil::shouldStorePasteboardDataWithManager(const PushHubManager&) {
  // The manager is not consulted; the decision rests only on whether the dashboard scheme can be
  // opened.
  return ui::Application::sharedApplication()->canOpenURL(std::string(kPHDashboardURLScheme) +
                                                          "://");
}

void PHPasteboardUtil::storePasteboardDataWithPushHubManager(const PushHubManager& manager,
                                                             const std::string& errorNote) {
  if (!shouldStorePasteboardDataWithManager(manager)) {
    phLogPlain(3, "Blocking pasteboard call, marked as should not store.");
    return;
  }
  phLogPlain(3, "Doing pasteboard call");
  std::string apiKey = manager.apiKey();
  std::string name = applicationPasteboardName(apiKey);
  auto board = services::Pasteboard::pasteboardWithName(name, true);
  // Without a pasteboard, nothing is stored and nothing further is logged.
  if (!board) return;
  phLogPlain(3, "Pasteboard for " + name + " is " + board->name());
  board->setPersistent(true);
  std::optional<base::Dictionary> earlier = archivedDictionary(*board, applicationType());
  base::Date now = rl::now();

  std::string note = errorNote;
  std::optional<base::Date> noteDate;
  // A new note gets a date only when it is non-empty.
  if (!errorNote.empty()) noteDate = now;
  // Notes merge only when the earlier record has a date. At the same instant, the earlier note and
  // date win and the new note is dropped. A new note of under 500 characters is appended, so
  // "timeout" then "bad key" gives "timeout, bad key" dated now. A longer one replaces the earlier
  // note, and an empty new note keeps the earlier one.
  if (earlier && (*earlier)["errorNoteDate"].isDate()) {
    base::Date earlierDate = (*earlier)["errorNoteDate"].date();
    std::string earlierNote = (*earlier)["errorNote"].stringValue();
    if (now.timeIntervalSinceDate(earlierDate) == 0) {
      note = earlierNote;
      noteDate = earlierDate;
    } else if (!errorNote.empty()) {
      note = errorNote.size() < 500 ? earlierNote + ", " + errorNote : errorNote;
      noteDate = now;
    } else {
      note = earlierNote;
      noteDate = earlierDate;
    }
  }

  base::Dictionary lastPush = manager.lastPushMeta();
  base::Value lastMeta, lastMetaDate;
  // With no new push meta, the earlier record's meta and its date are carried over; otherwise the
  // new meta is dated now.
  if (lastPush.empty()) {
    if (earlier) {
      lastMeta = (*earlier)["lastMeta"];
      lastMetaDate = (*earlier)["lastMetaDate"];
    }
  } else {
    lastMeta = base::Value(lastPush);
    lastMetaDate = base::Value(now);
  }
  phLogPlain(3, "After pasteboard old data section.");

  auto bundle = base::Bundle::mainBundle();
  std::string bundleID = bundle->bundleIdentifier();
  std::string bundleName = bundle->objectForInfoDictionaryKey("CFBundleDisplayName").stringValue();
  // The display name is preferred; an empty one falls back to the bundle name.
  if (bundleName.empty())
    bundleName = bundle->objectForInfoDictionaryKey("CFBundleName").stringValue();
  std::string token = manager.deviceTokenString();
  base::Dictionary record{
      {"lastRun", base::Value(now)},
      {"apikey", orDefault(apiKey, kNotDetected)},
      {"uuid", manager.pushHubUUID()},
      {"token", orDefault(token, kNotDetected)},
      {"bundleID", bundleID},
      {"bundleName", bundleName},
      {"configBundleID", orDefault(manager.configbundleID(), "NOT FOUND")},
  };
  phLogPlain(3, "Built App Details Dict " + base::Value(record).description());
  // These two fields are set after the log line above, so that line does not show them.
  record.set("configBundleFileName",
             manager.configFileNameForDebugVersion(manager.usingDebugConfig()));
  record.set("buildTypeDetected", PushHubManager::buildTypeDesc(manager.buildType()));
  // An empty merged note leaves out both the note and its date.
  if (!note.empty()) {
    record.set("errorNote", note);
    record.set("errorNoteDate", base::Value(noteDate.value_or(now)));
  }

  auto global = services::Pasteboard::pasteboardWithName(globalPasteboardName(), true);
  if (global) {
    global->setPersistent(true);
    base::Dictionary all = archivedDictionary(*global, globalType()).value_or(base::Dictionary{});
    // Only this app's entry under its bundle id is replaced; other apps' entries stay. The global
    // copy is written before the meta is added, so it never carries "lastMeta".
    all.set(bundleID, base::Value(record));
    global->setData(base::KeyedArchiver::archivedDataWithRootObject(base::Value(all)),
                    globalType());
    phLogPlain(3, "Saving to global pasteboard " + global->name() + ".  Data is\n" +
                      base::Value(all).description() + ".");
  }

  if (!lastMeta.isNil()) {
    record.set("lastMeta", lastMeta);
    record.set("lastMetaDate",
               lastMetaDate.isDate() ? lastMetaDate : base::Value(base::Date::distantPast()));
  }
  phLogPlain(3, "Saving to application specific pasteboard " + name + ".  Data is\n" +
                    base::Value(record).description() + ".");
  board->setData(base::KeyedArchiver::archivedDataWithRootObject(base::Value(record)),
                 applicationType());
}

std::optional<base::Dictionary> PHPasteboardUtil::allPushHubGlobalPasteboards() {
  auto global = services::Pasteboard::pasteboardWithName(globalPasteboardName(), false);
  if (!global) return std::nullopt;
  return archivedDictionary(*global, globalType());
}

std::optional<base::Dictionary> PHPasteboardUtil::pushHubDictionaryForBundleID(
    const std::string& bundleID) {
  auto all = allPushHubGlobalPasteboards();
  // A missing entry, or one that is not a dictionary, gives nullopt.
  if (!all || !(*all)[bundleID].isDictionary()) return std::nullopt;
  return (*all)[bundleID].dictionary();
}

std::optional<base::Dictionary> PHPasteboardUtil::pushHubDictionaryForPushHubAPIKey(
    const std::string& key) {
  std::string name = applicationPasteboardName(key);
  phLogPlain(3, "Looking for pasteboard with name: " + name);
  auto board = services::Pasteboard::pasteboardWithName(name, false);
  if (!board) return std::nullopt;
  phLogPlain(3, "Found pasteboards with contents: " + base::Value(board->items()).description());
  auto record = archivedDictionary(*board, applicationType());
  if (record)
    phLogPlain(3, "Found pasteboard dict with contents: " + base::Value(*record).description());
  return record;
}

std::optional<base::Dictionary> PHPasteboardUtil::pushHubDictionaryForPushHubAPIKeyOrBundleID(
    const std::string& key, const std::string& bundleID) {
  if (auto record = pushHubDictionaryForPushHubAPIKey(key)) return record;
  // With an empty bundle id, only the API key lookup is tried.
  if (bundleID.empty()) return std::nullopt;
  if (auto record = pushHubDictionaryForBundleID(bundleID)) return record;
  auto all = allPushHubGlobalPasteboards();
  if (!all) return std::nullopt;
  // Scans in the dictionary's order and returns the first entry whose "configBundleID" equals the
  // bundle id.
  for (const auto& [id, record] : *all)
    if (record["configBundleID"].stringValue() == bundleID) return record.dictionary();
  return std::nullopt;
}
