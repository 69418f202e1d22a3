// The database file: keyed open of the SQLCipher file, connection settings,
// the schema (version 1) and the till's install id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::int64_t SCHEMA_VERSION = 1;

// The schema script of version 1, run as one batch.
extern const char* const SCHEMA_V1;
// The indices of version 1 that files made before them lack, each created
// when missing at every open.
extern const char* const SCHEMA_V1_INDICES;

// Opens (creating when missing), keys, probes, refuses a newer version, sets
// WAL, synchronous FULL and foreign keys, then migrates. Nothing is written
// before the key and the version have passed, and on every failure the
// connection is closed without folding the log into the file: the file and
// its log stay as they were. An empty or missing file beside a log holding
// pages is unreadable data, not a new till.
Result<Db> open_database(const std::filesystem::path& path, std::string_view key);

// Version 0 or below: the whole script and version 1 in one transaction;
// 1: the missing indices only; above 1: refused with the file unchanged.
Status migrate_schema(Db& db);

// Stores the UUID text under `install_id`.
Status ensure_install_id(Db& db, std::string_view uuid);

// Pairing with another device: empties sales, sessions, events, snapshot
// and pin_attempts, in that order, in the caller's transaction.
Status empty_device_tables(Db& db);

// PRAGMA key='…' with the key as a correctly quoted SQL literal.
std::string key_pragma(std::string_view key);

AppError data_folder_error(std::string source);
AppError unreadable_database_error(const std::filesystem::path& path, std::string source);

}  // namespace caisse
