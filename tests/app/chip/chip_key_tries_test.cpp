// What the chip record keeps of a chip's key tries, which the chip counts whatever this program knows of it: a
// record set aside for a UCID keeps them, a chip that answers no UCID has them counted in memory for as long as it
// stays on its channel, tries whose answer never came are told apart from refusals, and the one gate of every
// command that authenticates sends no key where the partition's id is unknown.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipWorkRecord.h"
#include "tests/framework/TempFolder.h"

namespace {

const fw::Text kKey = u"00112233445566778899AABBCCDDEEFF";

bool Has(const fw::Text& text, fw::TextView part) { return text.find(part) != fw::Text::npos; }

// A record set aside for a UCID (the chip's partitions contradict it) is another chip's: what it said of partitions
// and keys goes, but the count of failed tries and the refused keys stay with the UCID, since the chip that failed
// them may come back; a pass then starts the count again. The same for a chip without a UCID, in memory.
TEST(ChipKeyTries, ARecordSetAsideKeepsTheTriesOfItsUcid) {
    for (const bool identified : {true, false}) {
        SCOPED_TRACE(identified ? "a UCID" : "no UCID");
        fw::testing::TempFolder folder;
        ChipWorkRecord record(folder.Wide("ChipRecords.db"));
        const fw::Text name = ChipRecordName(identified ? u"A1" : u"", 3);
        ASSERT_TRUE(record.Update(name, [](ChipWork& chip) {
            chip.PartitionSent(0, {0, 5, 0x10});
            chip.PartitionAnswered(0, true);
            chip.KeyHeld(5, kKey);
            chip.AuthenticationSent();
            chip.CheckAnswered(4, kKey, false);
            chip.AuthenticationAnswered(CMD_STATUS_KEY_AUTH_FAILED);
            chip.AuthenticationSent();  // its answer never came
        }));
        ASSERT_TRUE(record.SetAside(name));
        std::optional<ChipWork> chip = record.Find(name);
        ASSERT_TRUE(chip);
        EXPECT_FALSE(chip->Settled(0));
        EXPECT_FALSE(chip->KeyAt(5));
        EXPECT_EQ(chip->failedAuthentications, 2);
        EXPECT_EQ(chip->unansweredAuthentications, 1);
        EXPECT_TRUE(chip->AtLastAuthentication());
        EXPECT_TRUE(chip->Refused(4, kKey));

        ASSERT_TRUE(record.Update(name, [](ChipWork& c) {
            c.AuthenticationSent();
            c.AuthenticationAnswered(CMD_STATUS_OK);
        }));
        chip = record.Find(name);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->failedAuthentications, 0) << "only a pass lowers the count";
        EXPECT_EQ(std::filesystem::exists(folder.Path() / "ChipRecords.db"), identified);
    }
}

// A chip that answers no UCID is counted on its channel in memory, never in the database, apart from the other
// channels', and forgotten when its channel sees it go; a restart (another record over the same file) knows nothing
// of it. A try that fails on it is said once, with what the program cannot keep for it.
TEST(ChipKeyTries, AChipWithoutAUcidIsCountedWhileItStaysConnected) {
    fw::testing::TempFolder folder;
    const fw::Text path = folder.Wide("ChipRecords.db");
    ChipWorkRecord record(path);
    const fw::Text first = ChipRecordName(u"", 0), second = ChipRecordName(u"", 1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsUnidentifiedChip(first));
    EXPECT_FALSE(IsUnidentifiedChip(ChipRecordName(u"A1", 0)));
    const auto failTry = [&](const fw::Text& name, StatusCode answer) {
        return record.Update(name, [](ChipWork& chip) { chip.AuthenticationSent(); }) &&
               record.Update(name, [&](ChipWork& chip) { chip.AuthenticationAnswered(answer); });
    };
    ASSERT_TRUE(failTry(first, CMD_STATUS_KEY_AUTH_FAILED));
    ASSERT_TRUE(failTry(first, CMD_STATUS_LAST_ERROR));
    ASSERT_TRUE(failTry(second, CMD_STATUS_KEY_AUTH_FAILED));
    ASSERT_TRUE(record.Find(first));
    EXPECT_TRUE(record.Find(first)->AtLastAuthentication());
    EXPECT_EQ(record.Find(second)->failedAuthentications, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "ChipRecords.db"));
    EXPECT_FALSE(ChipWorkRecord(path).Find(first)) << "a restart knows no chip without a UCID";

    const std::vector<fw::Text> notes = record.TakeNotes();
    ASSERT_EQ(notes.size(), 2u) << "once for each channel's chip";
    EXPECT_TRUE(Has(notes[0], u"没有UCID"));
    EXPECT_TRUE(Has(notes[0], u"通道1"));
    EXPECT_TRUE(Has(notes[1], u"通道2"));

    record.ForgetUnidentified(0);
    EXPECT_FALSE(record.Find(first));
    EXPECT_TRUE(record.Find(second)) << "another channel's chip stays";
}

// The gate counts every authentication of a chip without a UCID too, and refuses the last try; where the partition's
// id is unknown it sends nothing at all.
TEST(ChipKeyTries, TheGateCountsAChipWithoutAUcidAndSendsNoKeyOfAnUnknownId) {
    fw::testing::TempFolder folder;
    ChipWorkRecord record(folder.Wide("ChipRecords.db"));
    const fw::Text name = ChipRecordName(u"", 0);
    int sent = 0;
    const auto refused = [&] {
        ++sent;
        return static_cast<StatusCode>(CMD_STATUS_KEY_AUTH_FAILED);
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const Authentication a = SendAuthenticated(record, name, uint8_t{5}, {}, refused);
        EXPECT_EQ(a.status.has_value(), attempt < 2);
        if (attempt == 2) {
            ASSERT_TRUE(a.refusal);
            EXPECT_TRUE(Has(*a.refusal, u"没有UCID")) << fw::TextToUtf8(*a.refusal);
        }
    }
    EXPECT_EQ(sent, 2) << "the chip's last try is refused";

    const Authentication unknown = SendAuthenticated(record, ChipRecordName(u"A1", 0), uint8_t{0xFF}, {}, refused);
    EXPECT_FALSE(unknown.status);
    ASSERT_TRUE(unknown.refusal);
    EXPECT_TRUE(Has(*unknown.refusal, u"不知道它的密钥ID"));
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(record.Find(u"A1")) << "nothing was counted";
}

// The refusal before the last try says what is known: tries the chip refused, and tries whose answer never came,
// counted as failed but named so, also after a restart.
TEST(ChipKeyTries, TriesWhoseAnswerNeverCameAreNamedSo) {
    const struct Row {
        const char* name;
        std::vector<StatusCode> answers;
        const char16_t* says;
    } rows[] = {
        {"two refused", {CMD_STATUS_KEY_AUTH_FAILED, CMD_STATUS_KEY_AUTH_FAILED}, u"已有2次密钥校验没有通过，再有一次"},
        {"two lost", {CMD_STATUS_LAST_ERROR, CMD_STATUS_LAST_ERROR}, u"已有0次密钥校验没有通过，另有2次没有收到回答"},
        {"one refused, one lost",
         {CMD_STATUS_KEY_AUTH_FAILED, CMD_STATUS_LAST_ERROR},
         u"已有1次密钥校验没有通过，另有1次没有收到回答"},
        {"lost, a page refused, refused",
         {CMD_STATUS_LAST_ERROR, CMD_STATUS_PAGE_WRP_PROTECTED, CMD_STATUS_KEY_AUTH_FAILED},
         u"已有1次密钥校验没有通过，另有1次没有收到回答"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder folder;
        const fw::Text path = folder.Wide("ChipRecords.db");
        for (const StatusCode answer : row.answers) {
            // The program started again before each try.
            ChipWorkRecord record(path);
            ASSERT_TRUE(SendAuthenticated(record, u"A1", uint8_t{5}, {}, [&] { return answer; }).status);
        }
        const std::optional<ChipWork> chip = ChipWorkRecord(path).Find(u"A1");
        ASSERT_TRUE(chip);
        ASSERT_TRUE(chip->AtLastAuthentication());
        const fw::Text refusal = LastAuthenticationRefusal(u"A1", *chip, 5);
        EXPECT_TRUE(Has(refusal, row.says)) << fw::TextToUtf8(refusal);
        EXPECT_TRUE(Has(refusal, u"密钥ID 5"));
    }
}

// A command whose answer the record could not take after it went says so: not that nothing was sent.
TEST(ChipKeyTries, AnAnswerTheRecordCouldNotTakeIsToldAsSuch) {
    fw::testing::TempFolder folder;
    const fw::Text path = folder.Wide("ChipRecords.db");
    ChipWorkRecord record(path);
    ASSERT_TRUE(record.Update(u"A1", [](ChipWork& chip) { chip.KeyHeld(5, kKey); }));
    const Authentication sent = SendAuthenticated(
        record, u"A1", uint8_t{5}, [](ChipWork& chip) { chip.KeySent(5, kKey); },
        [&] {
            // The record's file goes while the command is under way.
            std::filesystem::remove_all(folder.Path() / "ChipRecords.db");
            std::filesystem::create_directory(folder.Path() / "ChipRecords.db");
            return static_cast<StatusCode>(CMD_STATUS_OK);
        },
        [](ChipWork& chip, StatusCode) { chip.KeyAnswered(5, true); });
    EXPECT_EQ(sent.status, std::optional<StatusCode>(CMD_STATUS_OK));
    EXPECT_FALSE(sent.settled);
    ASSERT_TRUE(sent.refusal);
    EXPECT_EQ(*sent.refusal, ChipRecordAnswerNotKept(record));
    EXPECT_FALSE(Has(*sent.refusal, u"没有发送任何命令"));
    EXPECT_TRUE(Has(*sent.refusal, u"命令已发送"));
}

}  // namespace
