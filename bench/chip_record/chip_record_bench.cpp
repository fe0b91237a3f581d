// One keyed job's record work (the chip's record read once, then the thirteen changes a job that checks a key,
// configures two partitions, replaces a key and resets writes before and after its commands) against a database
// holding 10,000 and 1,000,000 other chips, beside the same work with none recorded: what a production line's
// grown record adds to each job.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/chip/ChipWorkRecord.h"
#include "bench/support/BenchRun.h"
#include "framework/Files.h"

namespace {

const fw::Text kKey = u"00112233445566778899AABBCCDDEEFF";
const fw::Text kOldKey = u"0F0E0D0C0B0A09080706050403020100";

// A chip as a production line leaves it: two partitions configured, a key replaced.
ChipWork WorkedChip() {
    ChipWork chip;
    chip.PartitionSent(0, {0, 5, 0x10});
    chip.PartitionAnswered(0, true);
    chip.PartitionSent(2, {4, 2, 0x11});
    chip.PartitionAnswered(2, true);
    chip.KeyHeld(5, kKey);
    chip.ResetDone();
    return chip;
}

fw::Text Ucid(uint64_t n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032llX", static_cast<unsigned long long>(n));
    return fw::Utf8ToText(text);
}

// The databases of the run, removed when it ends.
struct MadeDatabases {
    std::map<int64_t, fw::Text> paths;
    ~MadeDatabases() {
        std::error_code ignored;
        for (const auto& [chips, path] : paths)
            std::filesystem::remove_all(std::filesystem::path(fw::ToOsPath(path)).parent_path(), ignored);
    }
};

// A database holding `chips` chips, made once per size and kept for the run.
fw::Text Database(int64_t chips) {
    static MadeDatabases made;
    if (const auto found = made.paths.find(chips); found != made.paths.end()) return found->second;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qx-chip-record-bench-" + std::to_string(chips));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const fw::Text path = fw::Utf8ToText((folder / "ChipRecords.db").string());
    // The record makes its tables; the rows then go in one transaction, each the text the record writes.
    ChipWorkRecord(path).Update(Ucid(0), [](ChipWork& chip) { chip.ResetDone(); });
    sqlite3* db = nullptr;
    sqlite3_open(fw::TextToUtf8(path).c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO chip (ucid, work) VALUES (?1, ?2)", -1, &put, nullptr);
    const ChipWork worked = WorkedChip();
    const std::string tail = [&] {
        const std::string row = SerializeChipRecords({{Ucid(0), worked}});
        return row.substr(row.find('\n'));
    }();
    for (int64_t n = 1; n <= chips; ++n) {
        const std::string ucid = fw::TextToUtf8(Ucid(static_cast<uint64_t>(n) * 2654435761u));
        const std::string row = "chip " + ucid + " 0" + tail;
        sqlite3_bind_text(put, 1, ucid.data(), static_cast<int>(ucid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put, 2, row.data(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made.paths.emplace(chips, path);
    return path;
}

// The record work of one keyed job on a chip never seen: read, check, configure USER3 and USER1, replace key 5,
// reset; every change is written before its command and settled by its answer.
bool OneJob(ChipWorkRecord& record, const fw::Text& ucid) {
    bool ok = !record.Find(ucid).has_value();
    const auto change = [&](auto step) { ok = record.Update(ucid, step) && ok; };
    change([](ChipWork& chip) { chip.AuthenticationSent(); });
    change([](ChipWork& chip) { chip.CheckAnswered(5, kOldKey, true); });
    change([](ChipWork& chip) { chip.PartitionSent(2, {4, 2, 0x11}); });
    change([](ChipWork& chip) { chip.PartitionAnswered(2, true); });
    change([](ChipWork& chip) { chip.PartitionSent(0, {0, 5, 0x10}); });
    change([](ChipWork& chip) { chip.PartitionAnswered(0, true); });
    change([](ChipWork& chip) { chip.KeySent(5, kKey); });
    change([](ChipWork& chip) { chip.KeyAnswered(5, true); });
    change([](ChipWork& chip) { chip.AuthenticationSent(); });
    change([](ChipWork& chip) { chip.CheckAnswered(2, kOldKey, true); });
    change([](ChipWork& chip) { chip.KeySent(2, kKey); });
    change([](ChipWork& chip) { chip.KeyAnswered(2, true); });
    change([](ChipWork& chip) { chip.ResetDone(); });
    return ok;
}

void RecordWork(benchmark::State& state, int64_t chips) {
    ChipWorkRecord record(Database(chips));
    static uint64_t next = 1ull << 40;  // chips no row holds yet, over every run of every benchmark
    for (auto _ : state) {
        if (!OneJob(record, Ucid(next++))) {
            state.SkipWithError("the record refused a change");
            return;
        }
    }
}

// One keyed job's record work with `recorded` chips in the database, or, as its reference, with none; the pair is
// named by the count.
void KeyedJobRecord(benchmark::State& state, int64_t recorded, bool reference) {
    const int64_t chips = reference ? 0 : qxbench::SmokeRun() ? 10 : recorded;
    RecordWork(state, chips);
    const std::string pair = "keyed job's record work, " + std::to_string(recorded) + " chips recorded";
    if (reference)
        qxbench::Bare(state, pair);
    else
        qxbench::Ours(state, pair);
}

}  // namespace

BENCHMARK_CAPTURE(KeyedJobRecord, 10000Chips, 10'000, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(qxbench::MinSeconds(0.5));
BENCHMARK_CAPTURE(KeyedJobRecord, Reference_NoChip_For10000, 10'000, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(qxbench::MinSeconds(0.5));
BENCHMARK_CAPTURE(KeyedJobRecord, 1000000Chips, 1'000'000, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(qxbench::MinSeconds(0.5));
BENCHMARK_CAPTURE(KeyedJobRecord, Reference_NoChip_For1000000, 1'000'000, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(qxbench::MinSeconds(0.5));
