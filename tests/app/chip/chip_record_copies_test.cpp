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

// Runs each of the copies in a process of its own, all let go at once; the number of copies whose work answered
// false. The test's own process never opens the database meanwhile: a connection is never carried over a fork.
int RefusedCopies(const std::array<std::function<bool()>, 2>& copies) {
    int start[2];
    if (::pipe(start) != 0) return -1;
    std::array<pid_t, 2> pids{};
    for (size_t c = 0; c < copies.size(); ++c) {
        pids[c] = ::fork();
        if (pids[c] < 0) return -1;
        if (pids[c] == 0) {
            ::close(start[1]);
            char go = 0;
            // The parent closes its end once every copy is there: the read returns in all of them at once.
            while (::read(start[0], &go, 1) > 0) {
            }
            ::_exit(copies[c]() ? 0 : 1);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    int refused = 0;
    for (const pid_t pid : pids) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++refused;
    }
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
                // Made by a copy that has ended.
                const auto make = [&] { return ChipWorkRecord(path).Update(u"C3", [](ChipWork&) {}); };
                ASSERT_EQ(RefusedCopies({make, [] { return true; }}), 0);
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
