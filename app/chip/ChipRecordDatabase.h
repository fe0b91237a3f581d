// The chip record's database: one SQLite file, one row per chip, each change one transaction on that chip's row,
// so that a change costs the same however many chips are recorded and a kill or a full disk leaves the last
// committed state. A connection is opened for each use, so every thread and every copy of the program has its own;
// the write-ahead log lets readers go on while one writes, and a busy timeout waits out the other writers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/Text.h"

struct sqlite3;

namespace chip_record_db {

class Connection {
public:
    // Opens the database, or with create makes one where there is none, and its tables; Open() false when the
    // file cannot be opened, is not a database, or is damaged.
    Connection(const fw::Text& path, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return m_db != nullptr; }

    // The chip's row: nullopt and read true for a chip never recorded; read false when the database did not answer.
    std::optional<std::string> Row(const std::string& ucid, bool& read);
    // In one write transaction: the chip's row as it stands (nullopt for none), given to change, which returns the
    // row to write (nullopt: nothing to write, the transaction ends unchanged) or false to give up.
    bool Change(
        const std::string& ucid,
        const std::function<bool(const std::optional<std::string>& row, std::optional<std::string>& after)>& change);
    // Moves the chip's row to the set-aside table, where it stays; false when it could not be moved.
    bool SetAside(const std::string& ucid);
    // Rows the database does not yet hold, in one transaction; false when nothing was written.
    bool InsertMissing(const std::vector<std::pair<std::string, std::string>>& rows);

private:
    bool Exec(const char* sql);

    sqlite3* m_db = nullptr;
};

}  // namespace chip_record_db
