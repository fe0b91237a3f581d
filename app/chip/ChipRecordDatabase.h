// The chip record's database: one SQLite file, one row per chip, each change one transaction on that chip's row,
// so that a change costs the same however many chips are recorded and a kill or a full disk leaves the last
// committed state. The program keeps one connection to each database file and lends it to one thread at a time;
// other copies of the program have their own, and the write-ahead log and a busy timeout let them take turns. The
// file carries the record's mark (SQLite's application id and schema version): any other file found at its path is
// left as it was, byte for byte.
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
    // Opens the database, or with create makes one where there is none (or the file is empty), marked as the
    // record's, and its tables; Open() false when the file cannot be opened, is not a database, is damaged or is
    // not the record's (NotOurs).
    Connection(const fw::Text& path, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return m_db != nullptr; }
    // The file is a database, but not this version's record: another program's, or a later version's record. It
    // was left as it was found, and is never written.
    bool NotOurs() const { return m_notOurs; }
    // No checkpoint when it closes: the file is no longer the one it opened.
    void LeaveTheFileAlone();

    // The chip's row: nullopt and read true for a chip never recorded; read false when the database did not answer.
    std::optional<std::string> Row(const std::string& ucid, bool& read);
    // In one write transaction: the chip's row as it stands (nullopt for none), given to change, which returns the
    // row to write (nullopt: nothing to write, the transaction ends unchanged) or false to give up.
    bool Change(
        const std::string& ucid,
        const std::function<bool(const std::optional<std::string>& row, std::optional<std::string>& after)>& change);
    // Moves the chip's row to the set-aside table, where it stays; false when it could not be moved.
    bool SetAside(const std::string& ucid);
    // Whether a write transaction can begin now (it ends unchanged): false for a database this program may only read.
    bool CanWrite();
    // Rows the database does not yet hold, in one transaction; false when nothing was written.
    bool InsertMissing(const std::vector<std::pair<std::string, std::string>>& rows);

private:
    bool Exec(const char* sql);

    sqlite3* m_db = nullptr;
    bool m_notOurs = false;
};

// Runs use on the program's connection to the database at path, opened (with create, made where there is none) at
// the first use and again whenever the file was replaced or changed by another hand since the last; one thread at
// a time. False, without use, when the database cannot be opened, else use's answer.
bool Use(const fw::Text& path, bool create, const std::function<bool(Connection&)>& use);
// Whether the last Use of path found a database there that is not the record's (Connection::NotOurs).
bool FoundAnotherFile(const fw::Text& path);

}  // namespace chip_record_db
