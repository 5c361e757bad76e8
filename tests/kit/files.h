#pragma once

#include <filesystem>
#include <string>

namespace kit {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Overwrites the first page of a store file's metadata table with noise.
// The store must be closed and its write-ahead log checkpointed.
void damageStoreMetadata(const std::filesystem::path& path);

// The first column of the first row a read-only query of a store file
// answers, as text; else why there is none.
std::string storeAnswer(const std::filesystem::path& path, const std::string& sql);

// SQLite's integrity check of a store file, read-only: "ok" when whole,
// else what it found (or why the file cannot be read).
std::string storeIntegrity(const std::filesystem::path& path);

}  // namespace kit
