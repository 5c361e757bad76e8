/*
 * Builds an SQLite file from feed rows the way a program doing the work by hand would. localTime
 * turns one date text into seconds, and rawFeedImport uses it for both dates of every entry.
 * rawFeedImport opens the file, creates two tables with an index on each id column, and prepares a
 * find, insert and update statement for each table. It then runs every row in one transaction: it
 * finds the entry by id, updates or inserts it, then does the same for each of its media, linked
 * to the entry's pk. A single `ok` flag carries the first failure through every later step.
 */
#pragma once
// The feed rows of bench/feed_rows.h imported by hand with raw SQLite, as
// a careful program would: every entry and media looked up by its id (one
// indexed SELECT each), inserted or updated by what was found, both date
// texts read in the local zone, one transaction. The persistence import
// benchmarks' baseline.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/base/value.h"

namespace bench {

// "yyyy-MM-dd'T'HH:mm:ss'Z'" read in the local zone, as seconds since 2001.
inline bool localTime(const std::string& text, double& out) {
  std::tm tm{};
  int n = 0;
  // %n stores how many characters were consumed, so text with anything after the Z leaves n
  // shorter than the string and is rejected, like a text with fewer than six fields.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &n) != 6 ||
      static_cast<std::size_t>(n) != text.size())
    return false;
  // std::tm counts years from 1900 and months from 0, so a text year 2014 becomes 114 and month 5
  // becomes 4; tm_isdst of -1 lets mktime decide summer time from the zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  // mktime reads the fields in the process's zone, which is why the benchmarks name TZ once before
  // any side runs.
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  // Moves the Unix count to the since-2001 count the comment above names, matching what the import
  // side stores.
  out = static_cast<double>(t) - 978307200.0;
  return true;
}

// The rows by hand: find-or-create of every entry and media by its id,
// dates converted, one transaction.
inline bool rawFeedImport(const std::string& path, const base::Array& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // CREATE TABLE fails if the file already holds these tables, so each call needs a new path; the
  // id indexes make every find one indexed lookup.
  bool ok = sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                         "CREATE TABLE entry (pk INTEGER PRIMARY KEY, entryID, type, title, body, "
                         "author, url, created, updated, likes, score);"
                         "CREATE INDEX entry_id ON entry (entryID);"
                         "CREATE TABLE media (pk INTEGER PRIMARY KEY, mediaID, url, entry, ord);"
                         "CREATE INDEX media_id ON media (mediaID);",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt *findEntry = nullptr, *insertEntry = nullptr, *updateEntry = nullptr;
  sqlite3_stmt *findMedia = nullptr, *insertMedia = nullptr, *updateMedia = nullptr;
  auto prepare = [&](const char* sql, sqlite3_stmt** st) {
    // Chaining on ok skips every prepare after a failure, leaving those statements null;
    // sqlite3_finalize on null does nothing, so the cleanup loop still handles them.
    ok = ok && sqlite3_prepare_v2(db, sql, -1, st, nullptr) == SQLITE_OK;
  };
  prepare("SELECT pk FROM entry WHERE entryID = ? LIMIT 1", &findEntry);
  prepare("INSERT INTO entry VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", &insertEntry);
  // Numbered parameters give the update the same slots 1 to 10 as the insert, plus the pk as 11,
  // so the loop binds either statement with the same code.
  prepare(
      "UPDATE entry SET entryID = ?1, type = ?2, title = ?3, body = ?4, author = ?5, url = ?6, "
      "created = ?7, updated = ?8, likes = ?9, score = ?10 WHERE pk = ?11",
      &updateEntry);
  prepare("SELECT pk FROM media WHERE mediaID = ? LIMIT 1", &findMedia);
  prepare("INSERT INTO media VALUES (NULL, ?, ?, ?, ?)", &insertMedia);
  prepare("UPDATE media SET mediaID = ?1, url = ?2, entry = ?3, ord = ?4 WHERE pk = ?5",
          &updateMedia);
  auto text = [](sqlite3_stmt* st, int i, const base::Value& v) {
    // Non-string values, missing keys included, are stored as NULL; SQLITE_TRANSIENT makes SQLite
    // copy the text before the call returns.
    if (v.isString())
      sqlite3_bind_text(st, i, v.string().c_str(), static_cast<int>(v.string().size()),
                        SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, i);
  };
  auto date = [](sqlite3_stmt* st, int i, const base::Value& v) {
    double t = 0;
    // A missing or unparsable date becomes NULL rather than failing the import.
    if (v.isString() && localTime(v.string(), t))
      sqlite3_bind_double(st, i, t);
    else
      sqlite3_bind_null(st, i);
  };
  // The row of that id, or 0.
  auto find = [&](sqlite3_stmt* st, std::int64_t id) {
    sqlite3_bind_int64(st, 1, id);
    // 0 means not found; rowids SQLite assigns on a NULL pk are positive, so 0 never names a real
    // row.
    std::int64_t pk = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    return pk;
  };
  auto run = [&](sqlite3_stmt* st) {
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    // Resetting keeps the statement reusable for the next row; bindings survive a reset, but every
    // use rebinds all its parameters.
    sqlite3_reset(st);
  };
  // One transaction for all rows, so the file is synced once at COMMIT instead of once per
  // statement.
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const base::Value& row : rows) {
    if (!ok) break;
    const base::Dictionary& d = row.dictionary();
    const std::int64_t id = d["entryID"].integerValue();
    std::int64_t owner = find(findEntry, id);
    sqlite3_stmt* e = owner ? updateEntry : insertEntry;
    sqlite3_bind_int64(e, 1, id);
    int i = 2;
    // The five text columns fill parameters 2 to 6, in table order.
    for (const char* k : {"type", "title", "body", "author", "url"}) text(e, i++, d[k]);
    date(e, 7, d["created"]);
    date(e, 8, d["updated"]);
    sqlite3_bind_int64(e, 9, d["likes"].integerValue());
    sqlite3_bind_double(e, 10, d["score"].doubleValue());
    if (owner) sqlite3_bind_int64(e, 11, owner);
    run(e);
    // A fresh entry's pk comes from the insert just run; its media below point to it.
    if (!owner) owner = sqlite3_last_insert_rowid(db);
    // Position of each media within its entry, 0, 1, 2 for three media.
    int ord = 0;
    for (const base::Value& media : d["media"].array()) {
      const std::int64_t mediaID = media["mediaID"].integerValue();
      std::int64_t pk = find(findMedia, mediaID);
      sqlite3_stmt* m = pk ? updateMedia : insertMedia;
      sqlite3_bind_int64(m, 1, mediaID);
      text(m, 2, media["url"]);
      sqlite3_bind_int64(m, 3, owner);
      sqlite3_bind_int64(m, 4, ord++);
      if (pk) sqlite3_bind_int64(m, 5, pk);
      run(m);
    }
  }
  // COMMIT runs only when every earlier step succeeded.
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (sqlite3_stmt* st :
       {findEntry, insertEntry, updateEntry, findMedia, insertMedia, updateMedia})
    sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

}  // namespace bench
