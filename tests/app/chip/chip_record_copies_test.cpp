// Two copies of the program on one profile folder share the chip record's database: each in its own process, both
// at the same moment, making the database or changing it. No change of either is refused and none is lost.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/chip/ChipWorkRecord.h"
#include "tests/framework/TempFolder.h"

namespace {

const fw::Text kKey = u"0F0E0D0C0B0A09080706050403020100";

// Runs the first copy in a process of its own and the second in the test's, both let go at once (the test's starts
// when the child says it is under way); the number of copies whose work answered false. The child never uses a
// connection the test's process opened before the fork.
int RefusedCopies(const std::array<std::function<bool()>, 2>& copies) {
    int start[2], going[2];
    if (::pipe(start) != 0 || ::pipe(going) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(start[1]);
        char go = 0;
        // The read returns when the test's process closes its end.
        while (::read(start[0], &go, 1) > 0) {
        }
        if (::write(going[1], &go, 1) != 1) ::_exit(2);
        ::_exit(copies[0]() ? 0 : 1);
    }
    ::close(start[0]);
    ::close(start[1]);
    char under = 0;
    int refused = ::read(going[0], &under, 1) == 1 && copies[1]() ? 0 : 1;
    ::close(going[0]);
    ::close(going[1]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++refused;
    return refused;
}

fw::Text Ucid(int copy) { return copy == 0 ? u"A1" : u"B2"; }

// Rows: two copies making the database at the same moment, each recording one chip (as two copies started on a new
// profile folder do); changing one chip's row at once; changing a chip each on an existing database. Each copy's
// changes go one at a time, as a tool's do.
TEST(ChipRecordCopies, TwoCopiesAtOnceRefuseNothingAndLoseNothing) {
    enum class Work { MakeTheDatabase, OneChip, ChipEach };
    const struct Row {
        const char* name;
        Work work;
        int rounds;
        int changes;  // by each copy, each round
    } rows[] = {
        {"making the database", Work::MakeTheDatabase, 40, 1},
        {"one chip's row", Work::OneChip, 2, 40},
        {"a chip each", Work::ChipEach, 2, 40},
    };
    for (const Row& row : rows) {
        for (int round = 0; round < row.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << row.name << ", round " << round + 1);
            fw::testing::TempFolder folder;
            const fw::Text path = folder.Wide("ChipRecords.db");
            if (row.work != Work::MakeTheDatabase) {
                ASSERT_TRUE(ChipWorkRecord(path).Update(u"C3", [](ChipWork&) {}));
            }
            const auto copy = [&](int c) {
                return [&, c] {
                    ChipWorkRecord record(path);
                    const fw::Text ucid = row.work == Work::OneChip ? Ucid(0) : Ucid(c);
                    for (int i = 0; i < row.changes; ++i) {
                        const bool kept = record.Update(ucid, [&](ChipWork& chip) {
                            chip.AuthenticationSent();
                            chip.KeyHeld(static_cast<uint8_t>(c), kKey);
                        });
                        if (!kept) return false;
                    }
                    return true;
                };
            };
            EXPECT_EQ(RefusedCopies({copy(0), copy(1)}), 0) << "a change refused";

            ChipWorkRecord record(path);
            for (int c = 0; c < 2; ++c) {
                const std::optional<ChipWork> chip = record.Find(row.work == Work::OneChip ? Ucid(0) : Ucid(c));
                EXPECT_TRUE(chip && chip->KeyAt(static_cast<uint8_t>(c)) == kKey) << "copy " << c << "'s change lost";
                EXPECT_EQ(chip ? chip->failedAuthentications : 0, row.changes * (row.work == Work::OneChip ? 2 : 1));
            }
            if (HasFailure()) break;  // the next rounds would say it again
        }
    }
}

}  // namespace
