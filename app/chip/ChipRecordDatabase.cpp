#include "app/chip/ChipRecordDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace chip_record_db {

namespace {

// Another copy of the program holding the write lock finishes its one chip's change well within this.
constexpr int kBusyTimeoutMs = 10000;

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS chip (ucid TEXT PRIMARY KEY NOT NULL, work TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS chip_set_aside (ucid TEXT NOT NULL, work TEXT NOT NULL, at INTEGER NOT NULL);";

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    bool Bind(int index, const std::string& text) {
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    int Step() { return sqlite3_step(m_stmt); }
    std::string Column(int index) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_stmt, index))) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Rolls back a transaction that was not committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) {
        m_open = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Open() const { return m_open; }
    bool Commit() {
        if (!m_open || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

bool Put(sqlite3* db, const std::string& ucid, const std::string& work) {
    Statement put(db, "INSERT OR REPLACE INTO chip (ucid, work) VALUES (?1, ?2)");
    return put.Ok() && put.Bind(1, ucid) && put.Bind(2, work) && put.Step() == SQLITE_DONE;
}

}  // namespace

Connection::Connection(const fw::Text& path, bool create) {
    const std::string file = fw::TextToUtf8(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The journal mode is the file's own: set once, every later connection finds it. A file that is not a
    // database, or is damaged, fails here, and nothing is ever written over it.
    bool wal = false;
    {
        Statement mode(m_db, "PRAGMA journal_mode");
        wal = mode.Ok() && mode.Step() == SQLITE_ROW && mode.Column(0) == "wal";
    }
    if ((!wal && !Exec("PRAGMA journal_mode=WAL")) || !Exec(kSchema)) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

Connection::~Connection() { sqlite3_close(m_db); }

void Connection::LeaveTheFileAlone() {
    if (m_db) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool Connection::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::optional<std::string> Connection::Row(const std::string& ucid, bool& read) {
    read = false;
    if (!m_db) return std::nullopt;
    Statement get(m_db, "SELECT work FROM chip WHERE ucid = ?1");
    if (!get.Ok() || !get.Bind(1, ucid)) return std::nullopt;
    const int step = get.Step();
    read = step == SQLITE_ROW || step == SQLITE_DONE;
    if (step != SQLITE_ROW) return std::nullopt;
    return get.Column(0);
}

bool Connection::Change(
    const std::string& ucid,
    const std::function<bool(const std::optional<std::string>& row, std::optional<std::string>& after)>& change) {
    if (!m_db) return false;
    Transaction transaction(m_db);
    if (!transaction.Open()) return false;
    bool read = false;
    const std::optional<std::string> row = Row(ucid, read);
    std::optional<std::string> after;
    if (!read || !change(row, after)) return false;
    if (!after) return true;
    return Put(m_db, ucid, *after) && transaction.Commit();
}

bool Connection::CanWrite() {
    if (!m_db) return false;
    const Transaction transaction(m_db);
    return transaction.Open();
}

bool Connection::SetAside(const std::string& ucid) {
    if (!m_db) return false;
    Transaction transaction(m_db);
    if (!transaction.Open()) return false;
    Statement keep(m_db,
                   "INSERT INTO chip_set_aside (ucid, work, at) SELECT ucid, work, strftime('%s','now') FROM chip "
                   "WHERE ucid = ?1");
    Statement drop(m_db, "DELETE FROM chip WHERE ucid = ?1");
    return keep.Ok() && drop.Ok() && keep.Bind(1, ucid) && keep.Step() == SQLITE_DONE && drop.Bind(1, ucid) &&
           drop.Step() == SQLITE_DONE && transaction.Commit();
}

namespace {

// What tells a database file from one put in its place or written by another hand: a change this program commits
// goes to the write-ahead log, and only a checkpoint, after which the file is looked at again, touches the file.
// The header is compared as well: a file's times are no finer than the clock's tick.
struct FileMark {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    std::array<char, 100> header{};
    bool operator==(const FileMark& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && header == o.header;
    }
};

std::optional<FileMark> MarkOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileMark mark{st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}};
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        const size_t got = std::fread(mark.header.data(), 1, mark.header.size(), f);
        std::fclose(f);
        if (got != mark.header.size() && st.st_size >= static_cast<off_t>(mark.header.size())) return std::nullopt;
    }
    return mark;
}

struct Kept {
    std::unique_ptr<Connection> connection;
    std::optional<FileMark> mark;
};

}  // namespace

bool Use(const fw::Text& path, bool create, const std::function<bool(Connection&)>& use) {
    static std::mutex lock;
    static std::map<std::string, Kept> kept;
    const std::lock_guard turn(lock);
    const std::string file = fw::TextToUtf8(path);
    Kept& k = kept[file];
    const std::optional<FileMark> mark = MarkOf(file);
    if (!k.connection || !mark || !(mark == k.mark)) {
        // The file is not the one this connection knew: closing must not write the log's pages over it.
        if (k.connection) k.connection->LeaveTheFileAlone();
        k.connection.reset();
        if (!mark && !create) return false;
        auto opened = std::make_unique<Connection>(path, create);
        if (!opened->Open()) return false;
        k.connection = std::move(opened);
    }
    const bool answer = use(*k.connection);
    k.mark = MarkOf(file);
    return answer;
}

bool Connection::InsertMissing(const std::vector<std::pair<std::string, std::string>>& rows) {
    if (!m_db) return false;
    Transaction transaction(m_db);
    if (!transaction.Open()) return false;
    for (const auto& [ucid, work] : rows) {
        Statement put(m_db, "INSERT OR IGNORE INTO chip (ucid, work) VALUES (?1, ?2)");
        if (!put.Ok() || !put.Bind(1, ucid) || !put.Bind(2, work) || put.Step() != SQLITE_DONE) return false;
    }
    return transaction.Commit();
}

}  // namespace chip_record_db
