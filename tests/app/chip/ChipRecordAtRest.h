// A chip record's database as a program that closed leaves it: every committed change in the file itself and the
// write-ahead log empty, so that damage put into the file in a test is what the next reader finds.
#pragma once

#include <sqlite3.h>

#include <string>

namespace chip_record_testing {

inline bool PutAtRest(const std::string& file) {
    sqlite3* db = nullptr;
    const bool done = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

}  // namespace chip_record_testing
