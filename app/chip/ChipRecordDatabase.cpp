#include "app/chip/ChipRecordDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace chip_record_db {

namespace {

// Another copy of the program holding the write lock finishes its one chip's change well within this.
constexpr int kBusyTimeoutMs = 10000;

// The record's own mark in the file's header: a file without it is not the record's, whatever tables it holds.
constexpr int64_t kApplicationId = 0x51584352;  // "QXCR"
constexpr int64_t kSchemaVersion = 1;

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
    int64_t Integer(int index) { return sqlite3_column_int64(m_stmt, index); }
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

namespace {

// What a file at the record's path holds, read in one read transaction before anything is written to it.
struct FileKind {
    int64_t applicationId = 0;
    int64_t schemaVersion = 0;
    int64_t pages = 0;
    int64_t objects = 0;  // tables, indexes, views and triggers
    bool Ours() const { return applicationId == kApplicationId && schemaVersion == kSchemaVersion; }
    bool Empty() const { return pages == 0; }
    // As an empty file reads once a write transaction has begun on it: its first page taken, nothing in it.
    bool Blank() const { return pages <= 1 && objects == 0 && applicationId == 0 && schemaVersion == 0; }
};

std::optional<FileKind> KindOf(sqlite3* db) {
    Statement read(db,
                   "SELECT * FROM pragma_application_id(), pragma_user_version(), pragma_page_count(), "
                   "(SELECT count(*) FROM sqlite_master)");
    if (!read.Ok() || read.Step() != SQLITE_ROW) return std::nullopt;
    return FileKind{read.Integer(0), read.Integer(1), read.Integer(2), read.Integer(3)};
}

// The switch to the write-ahead log reads the file, then needs it alone: SQLite answers "busy" to a reader that
// would write without calling the busy handler (two such readers could wait for each other for ever). Another copy
// making the same database meanwhile is waited for here as the busy timeout waits for every later change.
bool SwitchToWriteAheadLog(sqlite3* db) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        Statement mode(db, "PRAGMA journal_mode=WAL");
        if (!mode.Ok()) return false;
        const int step = mode.Step();
        if (step == SQLITE_ROW) return mode.Column(0) == "wal";
        if ((step & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    // Until the file shows it is the record's, closing leaves it as it was: another program's log is its own.
    LeaveTheFileAlone();
    // A file that is not a database, or is damaged, fails here, and nothing is ever written over it; one that is
    // another program's database (or a later version's record) is left as it is, and said so.
    std::optional<FileKind> kind = KindOf(m_db);
    if (kind && kind->Empty()) {
        // A new file: marked and given its tables in one transaction, unless another copy did it first.
        Transaction transaction(m_db);
        kind = transaction.Open() ? KindOf(m_db) : std::nullopt;
        if (kind && kind->Blank()) {
            const std::string make = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                     ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";" + kSchema;
            kind = Exec(make.c_str()) && transaction.Commit() ? KindOf(m_db) : std::nullopt;
        }
    }
    m_notOurs = kind && !kind->Ours();
    // The journal mode is the file's own: set once, every later connection finds it.
    bool wal = false;
    if (kind && kind->Ours()) {
        Statement mode(m_db, "PRAGMA journal_mode");
        wal = mode.Ok() && mode.Step() == SQLITE_ROW && mode.Column(0) == "wal";
    }
    if (!kind || !kind->Ours() || (!wal && !SwitchToWriteAheadLog(m_db))) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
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
    bool notOurs = false;  // the last open found a file that is not the record's database
};

std::mutex g_lock;
std::map<std::string, Kept> g_kept;  // guarded by g_lock

}  // namespace

bool Use(const fw::Text& path, bool create, const std::function<bool(Connection&)>& use) {
    const std::lock_guard turn(g_lock);
    const std::string file = fw::TextToUtf8(path);
    Kept& k = g_kept[file];
    const std::optional<FileMark> mark = MarkOf(file);
    if (!k.connection || !mark || !(mark == k.mark)) {
        // The file is not the one this connection knew: closing must not write the log's pages over it.
        if (k.connection) k.connection->LeaveTheFileAlone();
        k.connection.reset();
        k.notOurs = false;
        if (!mark && !create) return false;
        auto opened = std::make_unique<Connection>(path, create);
        k.notOurs = opened->NotOurs();
        if (!opened->Open()) return false;
        k.connection = std::move(opened);
    }
    const bool answer = use(*k.connection);
    k.mark = MarkOf(file);
    return answer;
}

bool FoundAnotherFile(const fw::Text& path) {
    const std::lock_guard turn(g_lock);
    const auto found = g_kept.find(fw::TextToUtf8(path));
    return found != g_kept.end() && found->second.notOurs;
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
