// A chip record's database as a program that closed leaves it: every committed change in the file itself and the
// write-ahead log empty, so that damage put into the file in a test is what the next reader finds. And SQL run on a
// database file behind the program's back, as a user's tool or another program would.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>

namespace chip_record_testing {

inline bool PutAtRest(const std::string& file) {
    sqlite3* db = nullptr;
    const bool done = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// The page a table's tree starts at, counted from 1.
inline std::optional<size_t> RootPage(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    std::optional<size_t> page;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &query, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
        page = static_cast<size_t>(sqlite3_column_int64(query, 0));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return page;
}

// Runs sql on file (made where there is none); with keepLog, closing leaves the write-ahead log as it was, as a
// program that ended without closing does.
inline bool RunSql(const std::string& file, const std::string& sql, bool keepLog = false) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (keepLog) done = done && sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

}  // namespace chip_record_testing
