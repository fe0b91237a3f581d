// The chip record's database: what it reads in from the old record file, what it does with a file it cannot read or
// write (refuses the change and leaves the file as it was, never replacing it), and changes from several threads.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/chip/ChipWorkRecord.h"
#include "core/HexText.h"
#include "framework/Files.h"
#include "framework/TextFileEncoding.h"
#include "tests/app/chip/ChipRecordAtRest.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/framework/TempFolder.h"

namespace {

const fw::Text kOldKey = u"0F0E0D0C0B0A09080706050403020100";
const fw::Text kNewKey = u"00112233445566778899AABBCCDDEEFF";

// Chip A1 as earlier versions wrote it: USER1 on key 5, key 5 known; chip B2 with an update still unknown.
const std::string kOldRecord =
    "chip A1 1\npart 0 settled 0 5 16\nkey 5 settled 9D3A9F51B4DE1A3C4A2E6D60C8B75D2F\n"
    "chip B2 0\nkey 2 pending 9D3A9F51B4DE1A3C4A2E6D60C8B75D2F -\n";

std::string Bytes(const fw::testing::TempFolder& folder, const std::string& name) { return folder.Read(name); }

// The old record file is read in once, with every chip it holds, kept aside under another name with every byte it
// had, and the log is told; a chip the database already holds keeps its row (it is newer). A file saved as UTF-16
// reads the same; a line cut at the end of the file is not read as another setting.
TEST(ChipRecordDatabase, TheOldRecordFileIsReadInOnceAndKeptAside) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"as written", kOldRecord},
        {"with a damaged line and a cut last line",
         kOldRecord + "part 7 settled 1 2 3\nkey 40 settled 00\ngarbage\nchip ZZ 0\npart 1 settled 4 1 16\n"
                      "chip C3 0\npart 1 settled 4 1 16"},
        {"saved as UTF-16", fw::EncodeTextFile("\xEF\xBB\xBF" + kOldRecord, fw::TextFileEncoding::Utf16Le)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        ChipWorkRecord record(folder.Wide("ChipRecords.db"));
        // A chip the database held before the old file was put beside it.
        ASSERT_TRUE(record.Update(u"B2", [](ChipWork& chip) { chip.KeyHeld(2, kNewKey); }));
        folder.Write("ChipRecords.ini", row.bytes);

        const std::optional<ChipWork> a1 = record.Find(u"A1");
        ASSERT_TRUE(a1);
        EXPECT_EQ(a1->Settled(0), (PartitionSetting{0, 5, 0x10}));
        EXPECT_TRUE(a1->awaitingReset);
        const std::optional<ChipWork> b2 = record.Find(u"B2");
        ASSERT_TRUE(b2);
        EXPECT_EQ(b2->KeyAt(2), kNewKey) << "the database's row stands";
        const std::optional<ChipWork> c3 = record.Find(u"C3");
        EXPECT_FALSE(c3 && c3->partitions[1]) << "a cut line read as a setting";
        EXPECT_FALSE(record.Find(u"ZZ")) << "the lines after an unreadable chip line belong to no chip";

        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "ChipRecords.ini"));
        EXPECT_EQ(Bytes(folder, "ChipRecords.ini.imported"), row.bytes);
        const std::vector<fw::Text> notes = record.TakeNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(u"ChipRecords.ini.imported"), fw::Text::npos);
        EXPECT_TRUE(record.TakeNotes().empty()) << "told once";
    }
}

// A database that cannot take a change refuses it and is left as it was: one that reads but cannot grow (a
// file-size limit, as on a full disk), one damaged in its header or in the chip table's page, a folder in its place,
// one whose insert is refused while its commit would succeed (a trigger), and a chip's row another hand wrote with a
// line this version cannot read. A damaged one is never replaced by an empty one, and a row that does not read
// whole is never taken for the chip's record nor written over.
TEST(ChipRecordDatabase, AChangeItCannotTakeLeavesTheFileAsItWas) {
    enum class Fault { SizeLimit, Damaged, DamagedChipPage, Folder, InsertRefused, UnreadableRow };
    const struct Row {
        const char* name;
        Fault fault;
        bool readable;  // Find still gives the last committed state
    } rows[] = {
        {"a file-size limit", Fault::SizeLimit, true},
        {"a damaged file", Fault::Damaged, false},
        {"a damaged chip table", Fault::DamagedChipPage, false},
        {"a folder", Fault::Folder, false},
        {"an insert refused", Fault::InsertRefused, true},
        {"a row with a line this version cannot read", Fault::UnreadableRow, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        const fw::Text path = folder.Wide("ChipRecords.db");
        const std::string file = folder.Os("ChipRecords.db");
        ChipWorkRecord record(path);
        if (row.fault == Fault::Folder) {
            ASSERT_TRUE(fw::CreateFolders(path));
        } else {
            ASSERT_TRUE(record.Update(u"A1", [](ChipWork& chip) { chip.KeyHeld(5, kOldKey); }));
        }
        if (row.fault == Fault::InsertRefused) {
            ASSERT_TRUE(chip_record_testing::RunSql(
                file, "CREATE TRIGGER refuse BEFORE INSERT ON chip BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        }
        if (row.fault == Fault::UnreadableRow) {
            ASSERT_TRUE(chip_record_testing::RunSql(
                file, "UPDATE chip SET work = work || 'colour 5 blue' || char(10) WHERE ucid = 'A1';"));
        }
        if (row.fault == Fault::Damaged || row.fault == Fault::DamagedChipPage) {
            ASSERT_TRUE(chip_record_testing::PutAtRest(file));
        }
        if (row.fault == Fault::Damaged) {
            std::string bytes = Bytes(folder, "ChipRecords.db");
            ASSERT_GT(bytes.size(), 100u);
            std::fill(bytes.begin() + 16, bytes.begin() + 100, '\xA5');  // the header past its magic
            folder.Write("ChipRecords.db", bytes);
        }
        if (row.fault == Fault::DamagedChipPage) {
            const std::optional<size_t> page = chip_record_testing::RootPage(file, "chip");
            ASSERT_TRUE(page);
            std::string bytes = Bytes(folder, "ChipRecords.db");
            const size_t pageSize = 4096;
            ASSERT_GE(bytes.size(), *page * pageSize);
            std::fill(bytes.begin() + static_cast<long>((*page - 1) * pageSize),
                      bytes.begin() + static_cast<long>(*page * pageSize), '\xA5');
            folder.Write("ChipRecords.db", bytes);
        }
        const std::string before = row.fault == Fault::Folder ? std::string() : Bytes(folder, "ChipRecords.db");
        const std::optional<ChipWork> found = record.Find(u"A1");
        bool changed = false;
        {
            std::optional<fw::testing::FileSizeLimit> limit;
            if (row.fault == Fault::SizeLimit) {
                // The change goes to the write-ahead log: it cannot grow.
                ASSERT_TRUE(limit.emplace(Bytes(folder, "ChipRecords.db-wal").size()).Ok());
            }
            changed = record.Update(u"A1", [](ChipWork& chip) {
                chip.PartitionSent(0, {0, 5, 0x10});
                chip.KeySent(5, kNewKey);
            });
        }
        EXPECT_FALSE(changed);
        if (row.fault == Fault::Folder) {
            EXPECT_TRUE(fw::FolderExists(path));
            continue;
        }
        EXPECT_EQ(Bytes(folder, "ChipRecords.db"), before);
        if (row.readable) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->KeyAt(5), kOldKey);
            EXPECT_EQ(record.Find(u"A1"), found) << "the last committed state";
        } else {
            EXPECT_FALSE(found);
        }
    }
}

// An authentication counted as it went is settled by the chip's answer: a pass starts the count again; a refusal of
// the key, and the library's failure (which may have lost one), stay counted; any other code the chip answers
// refused something else, and the count is as before it went.
TEST(ChipWork, AnAuthenticationIsSettledByWhatTheChipAnswered) {
    const struct Row {
        StatusCode status;
        int after;  // from one failure before it went
    } rows[] = {
        {CMD_STATUS_OK, 0},
        {CMD_STATUS_KEY_AUTH_FAILED, 2},
        {CMD_STATUS_KEY_AUTH_LIMIT, 2},
        {CMD_STATUS_KEY_AUTH_LOCKED, 2},
        {CMD_STATUS_LAST_ERROR, 2},
        {CMD_STATUS_BAD_FRAME, 1},
        {CMD_STATUS_PAGE_WRP_PROTECTED, 1},
        {CMD_STATUS_OUT_OF_RANGE, 1},
        {CMD_STATUS_UNKNOWN_COMMAND, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.status);
        ChipWork chip;
        chip.failedAuthentications = 1;
        chip.AuthenticationSent();
        chip.AuthenticationAnswered(row.status);
        EXPECT_EQ(chip.failedAuthentications, row.after);
    }
}

// The refusal before the chip's last try names the chip, its count, and the key id where one is known; a partition
// whose id is unknown is not told an id it does not hold.
TEST(ChipWork, TheLastTryIsRefusedNamingWhatIsKnown) {
    ChipWork chip;
    chip.failedAuthentications = 2;
    const fw::Text ucid = u"00112233445566778899AABB";
    const struct Row {
        uint8_t keyId;
        const char16_t* names;  // null: no key id named
    } rows[] = {{5, u"密钥ID 5"}, {0, u"密钥ID 0"}, {0xFF, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.keyId));
        const fw::Text refusal = LastAuthenticationRefusal(ucid, chip, row.keyId);
        EXPECT_NE(refusal.find(ucid), fw::Text::npos);
        EXPECT_NE(refusal.find(u"2次"), fw::Text::npos);
        if (row.names) {
            EXPECT_NE(refusal.find(row.names), fw::Text::npos);
        } else {
            EXPECT_EQ(refusal.find(u"密钥ID"), fw::Text::npos) << fw::TextToUtf8(refusal);
        }
    }
}

// A check's refusal and the count of failed authentications outlive a restart; a key the chip then showed it holds
// starts the count again. A chip whose record is not its own has it set aside: kept in the database, said in the
// log, and the UCID starts as a chip never seen but for its tries.
TEST(ChipRecordDatabase, RefusalsOutliveARestartAndARecordSetAsideIsKept) {
    fw::testing::TempFolder folder;
    const fw::Text path = folder.Wide("ChipRecords.db");
    ASSERT_TRUE(ChipWorkRecord(path).Update(u"A1", [](ChipWork& chip) {
        chip.PartitionSent(0, {0, 5, 0x10});
        chip.PartitionAnswered(0, true);
        chip.AuthenticationSent();
        chip.CheckAnswered(5, kNewKey, false);
        chip.AuthenticationSent();  // its answer never came
    }));
    ChipWorkRecord restarted(path);
    std::optional<ChipWork> chip = restarted.Find(u"A1");
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->Refused(5, u"00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(chip->Refused(5, kOldKey));
    EXPECT_FALSE(chip->Refused(4, kNewKey));
    EXPECT_EQ(chip->failedAuthentications, 2);
    EXPECT_TRUE(chip->AtLastAuthentication());

    ASSERT_TRUE(restarted.Update(u"A1", [](ChipWork& c) { c.CheckAnswered(5, kOldKey, true); }));
    chip = restarted.Find(u"A1");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->failedAuthentications, 0);
    EXPECT_EQ(chip->KeyAt(5), kOldKey);
    EXPECT_TRUE(chip->Refused(5, kNewKey));

    ASSERT_TRUE(restarted.SetAside(u"A1"));
    // Of the record set aside, the UCID keeps only what the chip counts: its refusals.
    const std::optional<ChipWork> fresh = restarted.Find(u"A1");
    ASSERT_TRUE(fresh);
    ChipWork tries;
    tries.refused = chip->refused;
    EXPECT_EQ(*fresh, tries);
    const std::vector<fw::Text> notes = restarted.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(u"A1"), fw::Text::npos);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder.Os("ChipRecords.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* kept = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT work FROM chip_set_aside WHERE ucid = 'A1'", -1, &kept, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(kept), SQLITE_ROW);
    const std::string work = reinterpret_cast<const char*>(sqlite3_column_text(kept, 0));
    EXPECT_NE(work.find("part 0 settled 0 5 16"), std::string::npos);
    sqlite3_finalize(kept);
    sqlite3_close(db);
}

// The external flash key is the chip's as the key ids are: sent as pending, settled by the answer, and read back
// whole after a restart: taken, the new key; refused, the key known before or none; unanswered, the key sent and the
// one before it. A key sent while the one before is unanswered knows no key before it: refused, none is known.
TEST(ChipRecordDatabase, TheExternalFlashKeyIsSettledByItsAnswerAcrossARestart) {
    const struct Row {
        const char* name;
        bool knownBefore;
        std::optional<bool> took;  // nullopt: the answer never came
        std::optional<RecordedKey> after;
        bool unansweredBefore = false;  // another key was sent after the one known, and its answer never came
    } rows[] = {
        {"refused, sent while the one before was unanswered", true, false, std::nullopt, true},
        {"taken", true, true, RecordedKey{kNewKey, false, std::nullopt}},
        {"refused, a key known before", true, false, RecordedKey{kOldKey, false, std::nullopt}},
        {"refused, none known before", false, false, std::nullopt},
        {"unanswered", true, std::nullopt, RecordedKey{kNewKey, true, kOldKey}},
        {"unanswered, none known before", false, std::nullopt, RecordedKey{kNewKey, true, std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        const fw::Text path = folder.Wide("ChipRecords.db");
        ASSERT_TRUE(ChipWorkRecord(path).Update(u"A1", [&](ChipWork& chip) {
            chip.KeyHeld(5, kOldKey);
            if (!row.knownBefore) return;
            chip.ExtFlashKeySent(kOldKey);
            chip.ExtFlashKeyAnswered(true);
            if (row.unansweredBefore) chip.ExtFlashKeySent(u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5");
        }));
        ASSERT_TRUE(ChipWorkRecord(path).Update(u"A1", [](ChipWork& chip) { chip.ExtFlashKeySent(kNewKey); }));
        if (row.took) {
            ASSERT_TRUE(
                ChipWorkRecord(path).Update(u"A1", [&](ChipWork& chip) { chip.ExtFlashKeyAnswered(*row.took); }));
        }
        const std::optional<ChipWork> chip = ChipWorkRecord(path).Find(u"A1");
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->extFlashKey, row.after);
        EXPECT_EQ(chip->KeyAt(5), kOldKey) << "the key ids are apart from it";
    }
}

// Every change is one transaction on its chip's row: threads changing one chip and others at once lose none.
TEST(ChipRecordDatabase, ChangesFromManyThreadsAreAllKept) {
    fw::testing::TempFolder folder;
    ChipWorkRecord record(folder.Wide("ChipRecords.db"));
    constexpr int kThreads = 4, kChanges = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const fw::Text own = fw::Text(u"B") + static_cast<char16_t>(u'0' + t);
            for (int i = 0; i < kChanges; ++i) {
                EXPECT_TRUE(record.Update(u"A1", [](ChipWork& chip) { chip.AuthenticationSent(); }));
                EXPECT_TRUE(
                    record.Update(own, [i](ChipWork& chip) { chip.KeyHeld(static_cast<uint8_t>(i), kOldKey); }));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(record.Find(u"A1")->failedAuthentications, kThreads * kChanges);
    for (int t = 0; t < kThreads; ++t) {
        const fw::Text own = fw::Text(u"B") + static_cast<char16_t>(u'0' + t);
        EXPECT_EQ(record.Find(own)->keys.size(), static_cast<size_t>(kChanges));
    }
}

}  // namespace
