/*
 * Helpers that read test files whole, and that inspect or deliberately damage SQLite store files
 * directly through the sqlite3 C API, outside the store code.
 */
#include "tests/kit/files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

namespace kit {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void damageStoreMetadata(const std::filesystem::path& path) {
  std::error_code ignored;
  // A non-empty -wal file still holds pages not yet in the main file, which damage to the main
  // file would not reach; a missing log sets `ignored` and passes.
  ASSERT_FALSE(std::filesystem::file_size(path.string() + "-wal", ignored) > 0 && !ignored)
      << "the write-ahead log still holds pages";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  auto single = [db](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // A failed prepare leaves st null, so stepping gives no row and the lambda answers 0, which
    // the asserts below reject.
    long value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return value;
  };
  long root = single("SELECT rootpage FROM sqlite_master WHERE name = 'store_meta'");
  long pageSize = single("PRAGMA page_size");
  sqlite3_close(db);
  ASSERT_GT(root, 0);
  ASSERT_GT(pageSize, 0);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Root pages are numbered from 1, so root 2 with 4096-byte pages starts at byte 4096.
  f.seekp((root - 1) * pageSize);
  std::string noise(static_cast<std::size_t>(pageSize), '\xAB');
  f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

std::string storeAnswer(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a connection even on failure; it carries the message and must
    // still be closed.
    std::string why = db ? sqlite3_errmsg(db) : "no connection";
    sqlite3_close(db);
    return why;
  }
  sqlite3_stmt* st = nullptr;
  std::string found;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    found = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  else
    found = sqlite3_errmsg(db);
  // On a failed prepare st is null, which sqlite3_finalize accepts.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return found;
}

std::string storeIntegrity(const std::filesystem::path& path) {
  return storeAnswer(path, "PRAGMA integrity_check");
}

}  // namespace kit
