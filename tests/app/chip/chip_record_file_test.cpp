// The files around the chip record's database: a file at its path that is not the record's is left as it was found,
// an old text record keeps its name until its rows are in the database, and a database file replaced while the
// program holds a connection to the old one is not written by that connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/ChipWorkRecord.h"
#include "tests/app/chip/ChipRecordAtRest.h"
#include "tests/framework/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using chip_record_testing::RunSql;

const fw::Text kKey = u"0F0E0D0C0B0A09080706050403020100";
const std::string kOldRecord = "chip A1 0\npart 0 settled 0 5 16\n";

bool Has(const fw::Text& text, fw::TextView part) { return text.find(part) != fw::Text::npos; }

// Another program's SQLite file where the record would be, or a later version's record: the record neither reads
// nor writes it, refuses every change naming the file, and leaves it byte for byte, its write-ahead log included
// (closing a connection to it would otherwise move the log into the file).
TEST(ChipRecordFile, AnotherProgramsDatabaseIsLeftAsItWas) {
    const struct Row {
        const char* name;
        const char* sql;
        bool withLog;
    } rows[] = {
        {"another program's database", "PRAGMA application_id=305419896;CREATE TABLE t(x);INSERT INTO t VALUES(1);",
         false},
        {"an unmarked database with a chip table",
         "CREATE TABLE chip (ucid TEXT PRIMARY KEY NOT NULL, work TEXT NOT NULL) WITHOUT ROWID;"
         "INSERT INTO chip VALUES('A1', 'chip A1 0\n');",
         false},
        {"another program's database with its log",
         "PRAGMA journal_mode=WAL;CREATE TABLE t(x);INSERT INTO t VALUES(1);", true},
        {"a later version's record",
         "PRAGMA application_id=1364738898;PRAGMA user_version=2;"
         "CREATE TABLE chip (ucid TEXT PRIMARY KEY NOT NULL, work TEXT NOT NULL, more TEXT) WITHOUT ROWID;",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        const fw::Text path = folder.Wide("ChipRecords.db");
        ASSERT_TRUE(RunSql(folder.Os("ChipRecords.db"), row.sql, row.withLog));
        const std::string file = folder.Read("ChipRecords.db");
        const std::string log = folder.Read("ChipRecords.db-wal");
        ASSERT_EQ(!log.empty(), row.withLog);

        ChipWorkRecord record(path);
        EXPECT_FALSE(record.Find(u"A1"));
        EXPECT_FALSE(record.Update(u"A1", [](ChipWork& chip) { chip.KeyHeld(5, kKey); }));
        EXPECT_FALSE(record.SetAside(u"A1"));
        const fw::Text refusal = ChipRecordWriteFailure(record);
        EXPECT_TRUE(Has(refusal, path) && Has(refusal, u"不是本程序")) << fw::TextToUtf8(refusal);

        EXPECT_EQ(folder.Read("ChipRecords.db"), file);
        EXPECT_EQ(folder.Read("ChipRecords.db-wal"), log);
        EXPECT_EQ(fs::exists(folder.Path() / "ChipRecords.db-wal"), row.withLog);
    }
}

// An old text record the database did not take keeps its name, every line in it, and is said once in the log,
// however often the record is used: one over the size bound (never read), and one beside a database that refuses
// its rows (a folder in its place, another program's file). Once the database takes them, they are read in and
// the file is set aside.
TEST(ChipRecordFile, AnOldRecordTheDatabaseDidNotTakeKeepsItsName) {
    enum class Obstacle { TooLarge, Folder, AnotherProgramsFile };
    const struct Row {
        const char* name;
        Obstacle obstacle;
    } rows[] = {
        {"over the size bound", Obstacle::TooLarge},
        {"a folder at the database's path", Obstacle::Folder},
        {"another program's database at its path", Obstacle::AnotherProgramsFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        const fw::Text path = folder.Wide("ChipRecords.db");
        const fs::path old = folder.Path() / "ChipRecords.ini";
        folder.Write("ChipRecords.ini", kOldRecord);
        switch (row.obstacle) {
            case Obstacle::TooLarge:
                fs::resize_file(old, (64u << 20) + 1);
                break;
            case Obstacle::Folder:
                fs::create_directories(folder.Path() / "ChipRecords.db");
                break;
            case Obstacle::AnotherProgramsFile:
                ASSERT_TRUE(RunSql(folder.Os("ChipRecords.db"), "CREATE TABLE t(x);"));
                break;
        }
        const uintmax_t size = fs::file_size(old);

        ChipWorkRecord record(path);
        for (int use = 0; use < 3; ++use) {
            EXPECT_FALSE(record.Find(u"A1"));
            record.Update(u"B2", [](ChipWork& chip) { chip.KeyHeld(5, kKey); });
        }
        std::error_code missing;
        EXPECT_EQ(fs::file_size(old, missing), size) << "the old record renamed";
        if (row.obstacle != Obstacle::TooLarge) {
            EXPECT_EQ(folder.Read("ChipRecords.ini"), kOldRecord);
        }
        EXPECT_FALSE(fs::exists(folder.Path() / "ChipRecords.ini.imported"));
        std::vector<fw::Text> notes = record.TakeNotes();
        EXPECT_EQ(notes.size(), 1u) << "said once";
        if (notes.size() != 1) continue;
        EXPECT_TRUE(Has(notes[0], u"ChipRecords.ini") && !Has(notes[0], u"已读入")) << fw::TextToUtf8(notes[0]);
        if (row.obstacle == Obstacle::TooLarge) continue;

        fs::remove_all(folder.Path() / "ChipRecords.db");
        const std::optional<ChipWork> a1 = record.Find(u"A1");
        EXPECT_TRUE(a1 && a1->Settled(0) == (PartitionSetting{0, 5, 0x10}))
            << "the rows not in once the database takes them";
        EXPECT_FALSE(fs::exists(old));
        EXPECT_EQ(folder.Read("ChipRecords.ini.imported"), kOldRecord);
        notes = record.TakeNotes();
        EXPECT_TRUE(notes.size() == 1 && Has(notes[0], u"已读入"));
    }
}

// The database file moved aside with its log, and another record put at its path with its rows still in its own
// log, while the program holds a connection to the old one: the next use takes the new file, and closing the old
// connection leaves the new file and its log as they were (the log is found by the path's name: a checkpoint on
// close would move the old log into the old file and then delete the new one's). Both records keep their chips.
TEST(ChipRecordFile, AFileReplacedUnderAnOpenConnectionIsNotWrittenTo) {
    fw::testing::TempFolder folder, other;
    const std::string db = folder.Os("ChipRecords.db");
    const fw::Text path = folder.Wide("ChipRecords.db");
    ASSERT_TRUE(ChipWorkRecord(path).Update(u"A1", [](ChipWork& chip) { chip.KeyHeld(5, kKey); }));

    ASSERT_TRUE(
        ChipWorkRecord(other.Wide("ChipRecords.db")).Update(u"B2", [](ChipWork& chip) { chip.KeyHeld(2, kKey); }));
    for (const char* end : {"", "-wal", "-shm"})
        fs::rename(db + end, db + ".old" + end);
    fs::copy_file(other.Path() / "ChipRecords.db", db);
    fs::copy_file(other.Path() / "ChipRecords.db-wal", db + "-wal");
    const std::string file = folder.Read("ChipRecords.db");
    const std::string log = folder.Read("ChipRecords.db-wal");
    ASSERT_FALSE(log.empty()) << "the new record's rows are in its log";

    EXPECT_FALSE(ChipWorkRecord(path).Find(u"A1")) << "the old file's record taken for the new one's";
    EXPECT_EQ(folder.Read("ChipRecords.db"), file);
    EXPECT_EQ(folder.Read("ChipRecords.db-wal"), log);
    const std::optional<ChipWork> b2 = ChipWorkRecord(path).Find(u"B2");
    ASSERT_TRUE(b2) << "the new record lost its rows";
    EXPECT_EQ(b2->KeyAt(2), kKey);
    const std::optional<ChipWork> a1 = ChipWorkRecord(folder.Wide("ChipRecords.db.old")).Find(u"A1");
    ASSERT_TRUE(a1) << "the record moved aside lost its rows";
    EXPECT_EQ(a1->KeyAt(5), kKey);
}

}  // namespace
