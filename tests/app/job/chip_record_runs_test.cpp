// What the download job knows of a chip's partitions and keys, whatever the chip went through before: configured
// in this run, in an earlier run of the program, on another station with the project's ids or with others, or a
// step whose answer was lost. One table over those states, projects of every kind and series, test mode and
// production with a kept and a replaced chip, judged by what must always hold on the chips afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "devicelib/sim/CallJournal.h"
#include "framework/Format.h"
#include "tests/app/chip/ChipRecordAtRest.h"
#include "tests/app/job/PartitionRunFixture.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/framework/ParamTestName.h"

namespace {

using hexfile::Pattern;

const fw::Text kNewKey = u"00112233445566778899AABBCCDDEEFF";

fw::Text FactoryKeyText(int entry) { return BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(entry))); }

struct PartitionAsk {
    int index;
    uint8_t size;  // units; 0 for USER1: what the others leave
    uint8_t keyId;
    uint8_t flags;
    bool replaceKey;
};

struct Project {
    const char* name;
    uint8_t series;
    std::vector<PartitionAsk> parts;
    bool idsChoosable;  // the series lets a partition take another id than the project's
};

// The factory key table entry of a key id on the series, as the chips start.
int EntryOf(uint8_t series, uint8_t keyId) { return PartitionKeyEntry(series, keyId); }

void Ask(const Project& project, DownloadItems& items) {
    for (const PartitionAsk& part : project.parts) {
        DownloadItem& item = items[static_cast<size_t>(part.index)];
        item.configure = 1;
        item.wantedSize = part.size;
        item.wantedKeyId = part.keyId;
        item.wantedAuthentication = static_cast<uint8_t>(part.flags >> 4);
        item.wantedEncryption = static_cast<uint8_t>(part.flags & 0x0F);
        if (part.replaceKey) {
            item.keyUpdate = 1;
            item.oldKeyHex = FactoryKeyText(EntryOf(project.series, part.keyId));
            item.newKeyHex = kNewKey;
        }
    }
}

bool ReplacesKey(const Project& project) {
    for (const PartitionAsk& part : project.parts) {
        if (part.replaceKey) return true;
    }
    return false;
}

const Project kProjects[] = {
    {"series 0, USER1 on key 5 with authentication, key 5 replaced", 0, {{0, 0, 5, 0x10, true}}, true},
    {"series 0, USER1 on key 5 with authentication", 0, {{0, 0, 5, 0x10, false}}, true},
    {"series 0, USER1 on key 3, USER3 on key 2 with authentication and its key replaced",
     0,
     {{2, 4, 2, 0x10, true}, {0, 12, 3, 0x00, false}},
     true},
    {"series 0, USER2 on key 4 with authentication and its key replaced, USER3 on key 6",
     0,
     {{2, 2, 6, 0x00, false}, {1, 2, 4, 0x10, true}},
     true},
    {"series 5, USER1 and USER3 with authentication, USER1's key replaced",
     5,
     {{2, 4, 1, 0x10, false}, {0, 60, 0, 0x11, true}},
     false},
    {"series 8, USER1 with authentication, its key replaced", 8, {{0, 0, 0, 0x10, true}}, false},
    {"series 9, USER3 with authentication", 9, {{2, 4, 2, 0x10, false}}, false},
};

enum class State {
    Fresh,
    ConfiguredThisRun,
    ConfiguredBeforeARestart,
    ElsewhereWithTheProjectsIds,
    ElsewhereWithOtherIds,
    ConfigurationAnswerLost,
    ConfigurationAnswerLostRetriedAtOnce,
    KeyUpdateAnswerLost,
    ResetAnswerLost,
};

const char* NameOf(State state) {
    switch (state) {
        case State::Fresh:
            return "fresh";
        case State::ConfiguredThisRun:
            return "configured in this run";
        case State::ConfiguredBeforeARestart:
            return "configured before a restart";
        case State::ElsewhereWithTheProjectsIds:
            return "configured elsewhere with the project's ids";
        case State::ElsewhereWithOtherIds:
            return "configured elsewhere with other ids";
        case State::ConfigurationAnswerLost:
            return "the configuration's answer lost";
        case State::ConfigurationAnswerLostRetriedAtOnce:
            return "the configuration's answer lost, retried without connecting again";
        case State::KeyUpdateAnswerLost:
            return "the key update's answer lost";
        case State::ResetAnswerLost:
            return "the reset's answer lost";
    }
    return "?";
}

class ChipRecordRuns : public PartitionRunTest {
public:
    // A new program over the same record, as after a restart; test mode connects its chip again.
    void Restart() {
        const bool production = settings.productionMode;
        if (!production) host->DisconnectDevice(slot());  // the program closes, letting go of its chip
        host = std::make_unique<SimDownloadHost>(OV_IFACE_USART, 115200);
        host->mutex = std::make_unique<fw::NamedMutex>(u"screen");
        if (!production) {
            ASSERT_TRUE(host->Connect(slot(), settings));
        }
    }

    // What another station did to channel n's chip: the project's configuration, with the ids shifted by one when
    // asked, and the project's key updates where it kept the ids; of which this program has no record.
    void ConfigureElsewhere(int n, const Project& project, bool otherIds) {
        char16_t names[0x400];
        OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
        DeviceHandle handle = slot().handle;
        const bool own = settings.productionMode;
        if (own) {
            ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(n)).c_str(), 115200), 0);
        }
        for (const PartitionAsk& part : project.parts) {
            const uint8_t id = otherIds ? static_cast<uint8_t>(part.keyId + 1) : part.keyId;
            UserPartitionRecord record{1, static_cast<uint8_t>(part.index), part.size, id, part.flags};
            ASSERT_EQ(OV_CMD_USERX_OP(handle, &record), CMD_STATUS_OK);
            if (!part.replaceKey || otherIds) continue;
            KeyUpdateRecord update{};
            update.keyId = id;
            HexToBytes(kNewKey, update.key, 16);
            const auto old = ovsim::FactoryKey(EntryOf(project.series, id));
            std::copy(old.begin(), old.end(), update.oldKey);
            ASSERT_EQ(OV_CMD_KEY_UPDATE(handle, update), CMD_STATUS_OK);
        }
        if (own) OV_CMD_DISCONNECT_DEV(&handle);
    }

    // Another station's key at the id of channel n's chip, over the key the chip holds there.
    void ReplaceKeyElsewhere(int n, uint8_t keyId, const fw::Text& key) {
        DeviceHandle handle = slot().handle;
        const bool own = settings.productionMode;
        if (own) {
            char16_t names[0x400];
            OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
            ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(n)).c_str(), 115200), 0);
        }
        KeyUpdateRecord update{};
        update.keyId = keyId;
        HexToBytes(key, update.key, 16);
        const auto old = ovsim::ChipKey(Port(n), keyId);
        std::copy(old.begin(), old.end(), update.oldKey);
        ASSERT_EQ(OV_CMD_KEY_UPDATE(handle, update), CMD_STATUS_OK);
        if (own) OV_CMD_DISCONNECT_DEV(&handle);
    }

    // The key checks each chip was asked in the last run (updates of a key to itself), by key id.
    std::map<std::string, std::map<uint32_t, int>> KeyChecks() const {
        std::map<std::string, std::map<uint32_t, int>> checks;
        for (const ovsim::JournalEntry& call : ovsim::Journal()) {
            if (call.fn == ovsim::Fn::KeyUpdate && call.args.size() == 2 && call.args[1] == 1)
                ++checks[call.device][call.args[0]];
        }
        return checks;
    }

    // What must hold after any run: every chip sound; at most one key check per partition of a chip; a chip whose
    // key a run never reached is not locked out.
    void ExpectRunSound(const std::vector<uint8_t>& image) {
        ExpectEveryChipSound(image, 0x08000000);
        for (const auto& [device, byId] : KeyChecks()) {
            for (const auto& [id, count] : byId) {
                EXPECT_LE(count, 1) << device << ": key " << id << " checked " << count << " times in one job";
            }
        }
        for (int n = 0; n < m_count; ++n) {
            EXPECT_LT(ovsim::FailedKeyAuthentications(Port(n)), ovsim::kKeyAuthenticationLimit) << Port(n);
        }
    }

    // alter: what the user changed in the project (a mistyped key).
    void RunProject(const Project& project, const std::vector<uint8_t>& image, std::vector<int> order = {},
                    const std::function<void(DownloadItems&)>& alter = {}) {
        items = {};
        UseImage(image, 0x08000000);
        settings.chipSeries = project.series;
        settings.projectSeries = project.series;
        Ask(project, items);
        if (alter) alter(items);
        ovsim::ClearJournal();
        Run(std::move(order));
        ExpectRunSound(image);
    }

    // Channel n's lines of the last run, for a failure's message.
    std::string Said(int n) const {
        std::string all;
        for (const fw::Text& line : LinesOf(n))
            all += "\n  " + fw::TextToUtf8(line);
        return all;
    }
    using PartitionRunTest::Said;

    // The partition reads a job makes before its first configuration: production reads its chip's partitions.
    int UserxReadsPerJob(uint8_t series) const { return settings.productionMode ? (series == 5 ? 2 : 3) : 0; }
};

// Each row: a chip state, a project and a mode. In production channel 0 keeps its chip through the runs and channel 1
// gets a new one before the run judged. Every chip that holds what its project asks passes; a chip whose partition
// another station gave another id passes nothing, has nothing written and no key replaced.
// One test per chip state, as one for them all came near its time limit under ThreadSanitizer on a busy machine.
class ChipRecordRunsFromState : public ChipRecordRuns, public testing::WithParamInterface<State> {};

TEST_P(ChipRecordRunsFromState, EveryChipStatePassesItsProjectOrIsRefusedUntouched) {
    const State state = GetParam();
    for (const Project& project : kProjects) {
        if (state == State::ElsewhereWithOtherIds && !project.idsChoosable) continue;
        if (state == State::KeyUpdateAnswerLost && !ReplacesKey(project)) continue;
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << NameOf(state) << "; " << project.name << (production ? "; production" : "; test mode"));
            Fresh();
            Chips(2, production, ChipOfSeries(project.series));
            const auto first = Pattern(0x400, 3);
            const auto image = Pattern(0x400, 4);

            bool expectPass = true;
            switch (state) {
                case State::Fresh:
                    break;
                case State::ConfiguredThisRun:
                case State::ConfiguredBeforeARestart:
                    RunProject(project, first);
                    for (int n = 0; n < m_count; ++n) {
                        EXPECT_TRUE(Passed(n)) << Port(n) << " in the first run" << Said(n);
                    }
                    if (state == State::ConfiguredBeforeARestart) Restart();
                    break;
                case State::ElsewhereWithTheProjectsIds:
                case State::ElsewhereWithOtherIds:
                    ConfigureElsewhere(0, project, state == State::ElsewhereWithOtherIds);
                    Reconnect();  // test mode: the user connects the chip from the other station
                    expectPass = state == State::ElsewhereWithTheProjectsIds;
                    break;
                case State::ConfigurationAnswerLost:
                case State::ConfigurationAnswerLostRetriedAtOnce:
                    ovsim::InjectLostReply(ovsim::Fn::UserxOp, UserxReadsPerJob(project.series) + 1,
                                           CMD_STATUS_LAST_ERROR, Port(0));
                    break;
                case State::KeyUpdateAnswerLost:
                    // A new chip's key is checked, then updated: the update's answer is lost.
                    ovsim::InjectLostReply(ovsim::Fn::KeyUpdate, 2, CMD_STATUS_LAST_ERROR, Port(0));
                    break;
                case State::ResetAnswerLost:
                    ovsim::InjectLostReply(ovsim::Fn::SysReset, 1, CMD_STATUS_LAST_ERROR, Port(0));
                    break;
            }
            if (state >= State::ConfigurationAnswerLost) {
                // Channel 0's chip alone, so that no other chip's configuration has told the program its ids.
                RunProject(project, first, {0});
                EXPECT_FALSE(Passed(0)) << "the run that lost an answer";
                ovsim::ClearFaults();
                // Test mode's user connects again (the reset ended the chip's session), or downloads again at
                // once, over the partitions read before the failure.
                if (state != State::ConfigurationAnswerLostRetriedAtOnce) Reconnect();
            }
            if (production) PutChip(1, ChipOfSeries(project.series), 0x70);

            std::vector<std::array<ovsim::PartitionState, 3>> partitionsBefore;
            for (int n = 0; n < m_count; ++n) {
                partitionsBefore.push_back(
                    {ovsim::Partition(Port(n), 0), ovsim::Partition(Port(n), 1), ovsim::Partition(Port(n), 2)});
            }
            const auto flashBefore = ovsim::ReadMemory(Port(0), 0x08000000, 0x400);
            RunProject(project, image);

            for (int n = 0; n < m_count; ++n) {
                const bool pass = n > 0 || expectPass;
                EXPECT_EQ(Passed(n), pass) << Port(n) << Said(n);
            }
            if (!expectPass) {
                EXPECT_EQ(ovsim::ReadMemory(Port(0), 0x08000000, 0x400), flashBefore) << "nothing written";
                for (int p = 0; p < 3; ++p) {
                    const ovsim::PartitionState now = ovsim::Partition(Port(0), p);
                    EXPECT_EQ(now.keyId, partitionsBefore[0][static_cast<size_t>(p)].keyId);
                    EXPECT_EQ(now.flags, partitionsBefore[0][static_cast<size_t>(p)].flags);
                }
                for (int id = 0; id < 32; ++id) {
                    EXPECT_EQ(ovsim::ChipKey(Port(0), static_cast<uint8_t>(id)),
                              m_keysBefore[0][static_cast<size_t>(id)])
                        << "key " << id;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChipRecordRuns, ChipRecordRunsFromState,
                         testing::Values(State::Fresh, State::ConfiguredThisRun, State::ConfiguredBeforeARestart,
                                         State::ElsewhereWithTheProjectsIds, State::ElsewhereWithOtherIds,
                                         State::ConfigurationAnswerLost, State::ConfigurationAnswerLostRetriedAtOnce,
                                         State::KeyUpdateAnswerLost, State::ResetAnswerLost),
                         [](const auto& state) { return fw::testing::ParamTestName(NameOf(state.param)); });

// Production: a key one chip was given opens that chip alone. After a line of chips had key 5 replaced, a new chip in
// one socket is opened with its own factory key by a project that replaces nothing, while the chip kept in the other
// socket is opened with its new key; after series-5 boards had key 0 (the key table's entry 30) replaced, new series-8
// and series-9 chips open USER3 (key 2, the same entry) with their own.
TEST_F(ChipRecordRuns, AKeyOneChipWasGivenOpensNoOtherChip) {
    const Project series8User3{"series 8, USER3 with authentication", 8, {{2, 4, 2, 0x10, false}}, false};
    struct Row {
        const char* name;
        const Project& first;
        const Project& second;
        bool replaceEveryChip;
    };
    const Row rows[] = {
        {"key 5 replaced, then USER1 on key 5 without a key update", kProjects[0], kProjects[1], false},
        {"series 5 key 0 replaced, then series 8 USER3", kProjects[4], series8User3, true},
        {"series 5 key 0 replaced, then series 9 USER3", kProjects[4], kProjects[6], true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        Chips(2, true, ChipOfSeries(row.first.series));
        RunProject(row.first, Pattern(0x400, 5));
        for (int n = 0; n < m_count; ++n) {
            ASSERT_TRUE(Passed(n)) << Port(n) << Said(n);
        }

        for (int n = row.replaceEveryChip ? 0 : 1; n < m_count; ++n)
            PutChip(n, ChipOfSeries(row.second.series), static_cast<uint8_t>(0x90 + n));
        RunProject(row.second, Pattern(0x400, 6));

        for (int n = 0; n < m_count; ++n) {
            EXPECT_TRUE(Passed(n)) << Port(n) << Said(n);
        }
    }
}

// A key check the chip refused is kept with the chip: no later job asks it again, the next candidate is asked
// instead (of a partition configured elsewhere, the project's old key after its new one), and no run of Downloads,
// with a restart between them, brings the chip to its limit. The chip that can take the project gets it; one that
// cannot is refused before a check that could lock it, and still takes a project with its right key afterwards.
TEST_F(ChipRecordRuns, ARefusedKeyIsRememberedAndNoRunOfDownloadsLocksTheChip) {
    enum class Setup { OldKeyMistyped, ElsewhereKeyKept, ElsewhereOtherKey };
    const fw::Text otherKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const struct Row {
        const char* name;
        Setup setup;
        std::array<bool, 3> passes;  // each of three Downloads of the project
        int checksAtThird;           // key checks the third Download makes
        // The project mended (the chip's own old key): passes, or is refused before a check that could lock the
        // chip, which two refused checks have brought to its last.
        bool mendedPasses;
    } rows[] = {
        {"the project's old key mistyped", Setup::OldKeyMistyped, {false, false, false}, 0, true},
        {"configured elsewhere on the project's id, its key kept",
         Setup::ElsewhereKeyKept,
         {false, true, true},
         0,
         true},
        {"configured elsewhere on the project's id, another key given",
         Setup::ElsewhereOtherKey,
         {false, false, false},
         0,
         false},
    };
    const Project& project = kProjects[0];  // USER1 on key 5 with authentication, key 5 replaced
    const auto mistyped = [&](DownloadItems& it) { it[0].oldKeyHex = otherKey; };
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? "; production" : "; test mode"));
            Fresh();
            Chips(1, production, ChipOfSeries(project.series));
            if (row.setup != Setup::OldKeyMistyped) {
                ConfigureElsewhere(0, kProjects[1], false);  // the same partition, no key replaced
                if (row.setup == Setup::ElsewhereOtherKey) ReplaceKeyElsewhere(0, 5, otherKey);
                Reconnect();
            }
            const auto alter = row.setup == Setup::OldKeyMistyped ? std::function<void(DownloadItems&)>(mistyped)
                                                                  : std::function<void(DownloadItems&)>();
            for (int download = 0; download < 3; ++download) {
                SCOPED_TRACE(testing::Message() << "Download " << download + 1);
                if (download == 2) Restart();
                RunProject(project, Pattern(0x400, static_cast<uint8_t>(8 + download)), {}, alter);
                EXPECT_EQ(Passed(0), row.passes[static_cast<size_t>(download)]) << Said(0);
                if (download == 2) {
                    int checks = 0;
                    for (const auto& [device, byId] : KeyChecks())
                        for (const auto& [id, count] : byId)
                            checks += count;
                    EXPECT_EQ(checks, row.checksAtThird);
                }
                Reconnect();
            }
            // The user mends the project, or its old key, or puts the right key in: the chip is not locked.
            if (row.setup == Setup::ElsewhereOtherKey) {
                RunProject(project, Pattern(0x400, 11), {}, [&](DownloadItems& it) { it[0].oldKeyHex = otherKey; });
            } else {
                RunProject(project, Pattern(0x400, 11));
            }
            EXPECT_EQ(Passed(0), row.mendedPasses) << "the project with the chip's own key" << Said(0);
            if (!row.mendedPasses) {
                int keyCalls = 0;
                for (const ovsim::JournalEntry& call : ovsim::Journal())
                    keyCalls += call.fn == ovsim::Fn::KeyUpdate ? 1 : 0;
                EXPECT_EQ(keyCalls, 0) << "no check that could lock the chip";
                bool namesChip = false;
                for (const fw::Text& line : LinesOf(0))
                    namesChip = namesChip || line.find(u"40404040404040404040404040404040") != fw::Text::npos;
                EXPECT_TRUE(namesChip) << Said(0);
            }
            EXPECT_LT(ovsim::FailedKeyAuthentications(Port(0)), ovsim::kKeyAuthenticationLimit);
        }
    }
}

// The job's roads that authenticate with a key of the chip (its key check, its key update, its erase and download
// under a partition's key), in test mode and production, the program started again before each Download. Whatever
// the chip answers, or if its answer is lost, the record never counts fewer failures than the chip; a pass starts
// both again; and the Download whose failure would be the chip's last is refused before anything that authenticates
// goes, naming the chip and the key id.
TEST_F(ChipRecordRuns, NoRunOfDownloadsUsesUpTheChipsKeyTries) {
    enum class Road { KeyCheck, KeyUpdate, EraseAndDownload, DownloadUnerased };
    enum class Outcome { Refused, ReplyLost, Passed };
    const fw::Text ucid = u"40404040404040404040404040404040";
    const fw::Text otherKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const auto keyOf = [](int n) {
        fw::Text key;
        for (int b = 0; b < 16; ++b)
            key += fw::Format(u"%02X", 0xC0 + n);
        return key;
    };
    const struct RoadRow {
        const char* name;
        Road road;
        ovsim::Fn fn;  // the command that authenticates
    } roads[] = {
        {"the key check", Road::KeyCheck, ovsim::Fn::KeyUpdate},
        {"the key update", Road::KeyUpdate, ovsim::Fn::KeyUpdate},
        {"the erase and download", Road::EraseAndDownload, ovsim::Fn::FlashErase},
        {"a download without an erase", Road::DownloadUnerased, ovsim::Fn::FlashDwnld},
    };
    const std::pair<const char*, Outcome> outcomes[] = {
        {"refused", Outcome::Refused}, {"answer lost", Outcome::ReplyLost}, {"passed", Outcome::Passed}};
    const Project withUser3{"USER1 on key 5 with authentication, USER3 on key 6",
                            0,
                            {{2, 2, 6, 0x00, false}, {0, 0, 5, 0x10, false}},
                            true};
    const Project keyUpdateWithUser3{"USER1 on key 5 with authentication and its key replaced, USER3 on key 6",
                                     0,
                                     {{2, 2, 6, 0x00, false}, {0, 0, 5, 0x10, true}},
                                     true};
    const auto recorded = [&] {
        const std::optional<ChipWork> chip = host->chipRecords.Find(ucid);
        return chip ? chip->failedAuthentications : 0;
    };
    for (const RoadRow& row : roads) {
        for (const auto& [outcomeName, outcome] : outcomes) {
            for (const bool production : {false, true}) {
                // A download over what the chip holds is refused whatever its key: its pass is the erase's row's.
                if (row.road == Road::DownloadUnerased && outcome == Outcome::Passed) continue;
                SCOPED_TRACE(testing::Message()
                             << row.name << ", " << outcomeName << (production ? "; production" : "; test mode"));
                Fresh();
                Chips(1, production);
                settings.eraseMode = row.road == Road::DownloadUnerased ? 2 : 0;
                const bool pass = outcome == Outcome::Passed;
                // A Download before the ones judged, but where they must find the flash erased.
                if (row.road == Road::KeyUpdate || row.road == Road::EraseAndDownload) {
                    RunProject(row.road == Road::KeyUpdate ? kProjects[0] : kProjects[1], Pattern(0x400, 30));
                    ASSERT_TRUE(Passed(0)) << Said(0);
                    // The program lets go of its chip before another station takes it.
                    if (production && slot().connected) host->DisconnectDevice(slot());
                }
                // Another station replaced the key this program opens the partition with.
                if (row.road != Road::KeyCheck && !pass) ReplaceKeyElsewhere(0, 5, otherKey);
                if (pass) {
                    // One failure counted already, by the chip and the record alike: the pass starts it again.
                    KeyUpdateRecord wrong{};
                    wrong.keyId = 5;
                    HexToBytes(otherKey, wrong.key, 16);
                    HexToBytes(otherKey, wrong.oldKey, 16);
                    DeviceHandle handle = slot().handle;
                    if (production) {
                        char16_t names[0x400];
                        OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
                        ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(0)).c_str(), 115200), 0);
                    }
                    ASSERT_EQ(OV_CMD_KEY_UPDATE(handle, wrong), CMD_STATUS_KEY_AUTH_FAILED);
                    if (production) OV_CMD_DISCONNECT_DEV(&handle);
                    ASSERT_TRUE(host->chipRecords.Update(ucid, [](ChipWork& chip) { chip.failedAuthentications = 1; }));
                }
                for (int attempt = 0; attempt < 4; ++attempt) {
                    SCOPED_TRACE(testing::Message() << "Download " << attempt + 1);
                    Restart();
                    if (outcome == Outcome::ReplyLost)
                        ovsim::InjectLostReply(row.fn, 1, CMD_STATUS_LAST_ERROR, Port(0));
                    ovsim::ClearCallLog();
                    const auto image = Pattern(0x400, static_cast<uint8_t>(31 + attempt));
                    switch (row.road) {
                        case Road::KeyCheck:
                            // A mistyped old key, another each time; or the chip's own.
                            RunProject(kProjects[0], image, {}, [&](DownloadItems& it) {
                                if (!pass) it[0].oldKeyHex = keyOf(attempt + 1);
                            });
                            break;
                        case Road::KeyUpdate:
                            RunProject(kProjects[0], image, {}, [&](DownloadItems& it) {
                                it[0].oldKeyHex = pass && attempt > 0 ? keyOf(attempt) : kNewKey;
                                it[0].newKeyHex = keyOf(attempt + 1);
                            });
                            break;
                        case Road::EraseAndDownload:
                        case Road::DownloadUnerased:
                            RunProject(kProjects[1], image);
                            break;
                    }
                    ovsim::ClearFaults();
                    const int chipFailures = ovsim::FailedKeyAuthentications(Port(0));
                    EXPECT_GE(recorded(), chipFailures) << "the record counts fewer failures than the chip";
                    EXPECT_EQ(Passed(0), pass) << Said(0);
                    if (pass) {
                        EXPECT_EQ(chipFailures, 0);
                        EXPECT_EQ(recorded(), 0) << "a pass starts the count again";
                    }
                }
                if (pass) continue;
                // The program used the chip's tries up to its last, and refused that one before it went; a key the
                // chip refused was not offered again.
                const bool oneKey = outcome == Outcome::Refused && row.road != Road::KeyCheck;
                EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(0)), oneKey ? 1 : ovsim::kKeyAuthenticationLimit - 1);
                EXPECT_EQ(ovsim::CallCount(row.fn), 0) << "the last Download sent nothing that authenticates";
                bool named = false;
                for (const fw::Text& line : LinesOf(0))
                    named = named || (line.find(ucid) != fw::Text::npos && line.find(u"密钥ID 5") != fw::Text::npos);
                EXPECT_TRUE(named) << "the refusal names the chip and the key id" << Said(0);
                if (row.road == Road::KeyCheck || row.road == Road::KeyUpdate) {
                    if (oneKey) continue;  // not at its last try
                    // At the last try no configuration goes either: USER1 put under authentication on a chip whose
                    // USER1 has none, or USER3 beside a key update; and with an update of key 5 pending, the
                    // refusal names key 5 before any command that authenticates.
                    const bool check = row.road == Road::KeyCheck;
                    Restart();
                    if (!check) {
                        ASSERT_TRUE(host->chipRecords.Update(ucid, [&](ChipWork& c) { c.KeySent(5, keyOf(9)); }));
                    }
                    ovsim::ClearCallLog();
                    RunProject(check ? kProjects[1] : keyUpdateWithUser3, Pattern(0x400, 41));
                    EXPECT_FALSE(Passed(0));
                    EXPECT_EQ(ovsim::Partition(Port(0), check ? 0 : 2).flags, 0) << Said(0);
                    EXPECT_EQ(ovsim::Partition(Port(0), 2).sizeUnits, 0) << Said(0);
                    for (const ovsim::Fn fn : {ovsim::Fn::KeyUpdate, ovsim::Fn::FlashErase, ovsim::Fn::FlashDwnld})
                        EXPECT_EQ(ovsim::CallCount(fn), 0) << ovsim::FnName(fn) << Said(0);
                    bool namedAgain = false;
                    for (const fw::Text& line : LinesOf(0))
                        namedAgain = namedAgain || line.find(u"密钥ID 5") != fw::Text::npos;
                    EXPECT_TRUE(namedAgain) << Said(0);
                    EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(0)), ovsim::kKeyAuthenticationLimit - 1);
                    continue;
                }
                // A project that also configures USER3 is refused before that configuration, not at its erase.
                Restart();
                RunProject(withUser3, Pattern(0x400, 40));
                EXPECT_FALSE(Passed(0));
                EXPECT_EQ(ovsim::Partition(Port(0), 2).sizeUnits, 0) << "USER3 configured for a refused Download";
                EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(0)), oneKey ? 1 : ovsim::kKeyAuthenticationLimit - 1);
            }
        }
    }
}

// The key tool's update of key 5 whose answer was lost, of a key the chip never took: the job's one check of the
// partition settles it and the refusal says what it found, never that the project's old key was refused (nobody
// asked it); the next Download asks the old key and replaces it.
TEST_F(ChipRecordRuns, AnUpdateTheJobSettledIsSaidAsFoundAndTheNextDownloadGoesOn) {
    const fw::Text toolsKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const fw::Text ucid = u"40404040404040404040404040404040";
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        Fresh();
        Chips(1, production);
        RunProject(kProjects[1], Pattern(0x400, 20));  // USER1 on key 5, no key replaced
        ASSERT_TRUE(Passed(0)) << Said(0);
        ASSERT_TRUE(host->chipRecords.Update(ucid, [&](ChipWork& chip) { chip.KeySent(5, toolsKey); }));
        Reconnect();

        RunProject(kProjects[0], Pattern(0x400, 21));
        EXPECT_FALSE(Passed(0));
        bool found = false, claimed = false;
        for (const fw::Text& line : LinesOf(0)) {
            found = found || line.find(u"芯片密钥ID 5上没有上次未确认更新的密钥") != fw::Text::npos;
            claimed = claimed || line.find(u"不是项目的旧密钥") != fw::Text::npos;
        }
        EXPECT_TRUE(found) << Said(0);
        EXPECT_FALSE(claimed) << "a check that was not made" << Said(0);

        Reconnect();
        RunProject(kProjects[0], Pattern(0x400, 22));
        EXPECT_TRUE(Passed(0)) << Said(0);
    }
}

// A chip that answers the UCID of a chip this program worked on, whose own partition read shows none of what the
// record says this program left there (a second chip with the same UCID), is one never seen: its record is set
// aside and said in the log, and the project passes on it, where the record's key opened nothing and locked it.
TEST_F(ChipRecordRuns, AChipThatContradictsItsUcidsRecordIsOneNeverSeen) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        Fresh();
        Chips(1, production);
        RunProject(kProjects[0], Pattern(0x400, 12));
        ASSERT_TRUE(Passed(0)) << Said(0);
        if (!production) host->DisconnectDevice(slot());
        PutChip(0, ChipOfSeries(0), 0x40);  // a new chip, the same UCID
        if (!production) {
            ASSERT_TRUE(host->Connect(slot(), settings));
        }
        for (int download = 0; download < 3; ++download) {
            SCOPED_TRACE(testing::Message() << "Download " << download + 1);
            RunProject(kProjects[0], Pattern(0x400, static_cast<uint8_t>(13 + download)));
            EXPECT_TRUE(Passed(0)) << Said(0);
            Reconnect();
        }
        bool told = false;
        for (const auto& [text, colour] : host->log)
            told = told || text.find(u"40404040404040404040404040404040") != fw::Text::npos;
        for (const auto& line : host->Lines())
            told = told || line.text.find(u"40404040404040404040404040404040") != fw::Text::npos;
        EXPECT_TRUE(told) << "the record set aside is said";
    }
}

// A record that cannot take a change cannot hold it before its command goes: the job stops there, before any
// partition or key command, with the chip as it was, the database's file as it was (never replaced), and a log line
// that names the file. A folder in its place; a database that opens and reads but cannot grow (a file-size limit,
// as on a full disk); a damaged one.
TEST_F(ChipRecordRuns, ARecordThatCannotTakeAChangeStopsTheJobBeforeItsFirstCommand) {
    enum class Fault { Folder, SizeLimit, Damaged };
    const struct Row {
        const char* name;
        Fault fault;
    } rows[] = {{"a folder in its place", Fault::Folder},
                {"a file-size limit", Fault::SizeLimit},
                {"a damaged database", Fault::Damaged}};
    const std::string file = fw::ToOsPath(SimDownloadHost::RecordPath());
    const auto bytes = [] {
        const fw::Bytes read = fw::ReadWholeFile(SimDownloadHost::RecordPath(), 1u << 26).bytes;
        return std::string(read.begin(), read.end());
    };
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? "; production" : "; test mode"));
            Fresh();
            Chips(1, production);
            if (row.fault == Fault::Folder) {
                ASSERT_TRUE(fw::CreateFolders(SimDownloadHost::RecordPath()));
            } else {
                // Another chip's record, so that the file exists and reads.
                ASSERT_TRUE(host->chipRecords.Update(u"FF", [](ChipWork& chip) { chip.KeyHeld(1, kNewKey); }));
            }
            if (row.fault == Fault::Damaged) {
                ASSERT_TRUE(chip_record_testing::PutAtRest(fw::ToOsPath(SimDownloadHost::RecordPath())));
                std::string damaged = bytes();
                ASSERT_GT(damaged.size(), 100u);
                std::fill(damaged.begin() + 16, damaged.begin() + 100, '\xA5');
                ASSERT_TRUE(fw::WriteFileAtomic(SimDownloadHost::RecordPath(), damaged));
            }
            const std::string before = row.fault == Fault::Folder ? std::string() : bytes();
            {
                std::optional<fw::testing::FileSizeLimit> limit;
                if (row.fault == Fault::SizeLimit) {
                    // A change goes to the database's write-ahead log: it cannot grow.
                    const std::uintmax_t log = std::filesystem::file_size(file + "-wal");
                    ASSERT_TRUE(limit.emplace(log).Ok());
                }
                RunProject(kProjects[0], Pattern(0x400, 7));  // a key check, a configuration and a key update
            }

            EXPECT_FALSE(Passed(0));
            EXPECT_TRUE(Said(0, u"芯片记录写入失败！")) << Said(0);
            bool named = false;
            for (const auto& [text, colour] : host->log)
                named = named || text.find(SimDownloadHost::RecordPath()) != fw::Text::npos;
            EXPECT_TRUE(named) << "the log names the record's file";
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::KeyUpdate), 0);
            EXPECT_EQ(ovsim::Partition(Port(0), 0).flags, 0);
            EXPECT_EQ(ovsim::Partition(Port(0), 0).keyId, 0xFF);
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
            if (row.fault != Fault::Folder) {
                EXPECT_EQ(bytes(), before) << "the file as it was";
            }
            std::filesystem::remove_all(file);
        }
    }
}

// Two chips answering one UCID on a line: chip A, in channel 0, failed two key tries; chip B, new, in channel 1,
// contradicts the record, which is set aside. The new record keeps the count: B is refused before its first key (a
// count too high is safe), and A, back in turn, is refused before its last try instead of being locked.
TEST_F(ChipRecordRuns, TwinsAnsweringOneUcidSpendOneCountOfTries) {
    const fw::Text ucid = u"40404040404040404040404040404040";
    const fw::Text otherKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    Fresh();
    Chips(2, true);
    RunProject(kProjects[1], Pattern(0x400, 50), {0});
    ASSERT_TRUE(Passed(0)) << Said(0);
    if (slot().connected) host->DisconnectDevice(slot());  // the program lets go of A before another station
    // Another station replaced A's key 5; two tries of the key this program knows failed on A, counted by both.
    ReplaceKeyElsewhere(0, 5, otherKey);
    DeviceHandle handle = 0;
    char16_t names[0x400];
    OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
    ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(0)).c_str(), 115200), 0);
    KeyUpdateRecord check{};
    check.keyId = 5;
    const auto factory = ovsim::FactoryKey(EntryOf(0, 5));
    std::copy(factory.begin(), factory.end(), check.key);
    std::copy(factory.begin(), factory.end(), check.oldKey);
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(OV_CMD_KEY_UPDATE(handle, check), CMD_STATUS_KEY_AUTH_FAILED);
    OV_CMD_DISCONNECT_DEV(&handle);
    ASSERT_TRUE(host->chipRecords.Update(ucid, [](ChipWork& chip) {
        chip.AuthenticationSent();
        chip.AuthenticationAnswered(CMD_STATUS_KEY_AUTH_FAILED);
        chip.AuthenticationSent();
        chip.AuthenticationAnswered(CMD_STATUS_KEY_AUTH_FAILED);
    }));
    PutChip(1, ChipOfSeries(0), 0x40);  // B: a new chip, A's UCID

    RunProject(kProjects[1], Pattern(0x400, 51), {1, 0});
    EXPECT_FALSE(Passed(1)) << Said(1);
    EXPECT_FALSE(Passed(0)) << Said(0);
    EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(0)), ovsim::kKeyAuthenticationLimit - 1) << "A not tried again";
    EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(1)), 0);
    const std::optional<ChipWork> chip = host->chipRecords.Find(ucid);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->failedAuthentications, 2);
}

// A chip that answers no UCID has no record to outlive a restart, but while it stays on its channel its tries are
// counted: three Downloads with another mistyped old key each, in test mode and on a line, and the third is refused
// before its key goes, naming no UCID; the first failure says once what the program cannot keep. After a restart
// the program knows nothing of it.
TEST_F(ChipRecordRuns, AChipWithoutAUcidIsCountedWhileItStaysOnItsChannel) {
    const auto keyOf = [](int n) {
        fw::Text key;
        for (int b = 0; b < 16; ++b)
            key += fw::Format(u"%02X", 0xC0 + n);
        return key;
    };
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        Fresh();
        ovsim::ChipSpec spec = ChipOfSeries(0);
        spec.answersNoUcid = true;
        Chips(1, production, spec);
        for (int download = 0; download < 3; ++download) {
            SCOPED_TRACE(testing::Message() << "Download " << download + 1);
            ovsim::ClearCallLog();
            RunProject(kProjects[0], Pattern(0x400, static_cast<uint8_t>(60 + download)), {},
                       [&](DownloadItems& it) { it[0].oldKeyHex = keyOf(download); });
            EXPECT_FALSE(Passed(0)) << Said(0);
            if (download == 2) {
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::KeyUpdate), 0) << "the last try went" << Said(0);
                bool named = false;
                for (const fw::Text& line : LinesOf(0))
                    named = named || line.find(u"没有UCID") != fw::Text::npos;
                EXPECT_TRUE(named) << Said(0);
            }
        }
        EXPECT_EQ(ovsim::FailedKeyAuthentications(Port(0)), ovsim::kKeyAuthenticationLimit - 1);
        int told = 0;
        for (const auto& line : host->Lines())
            told += line.text.find(u"本程序无法记录这颗芯片") != fw::Text::npos ? 1 : 0;
        EXPECT_EQ(told, 1) << "what the program cannot keep, said once";

        Restart();
        EXPECT_FALSE(host->chipRecords.Find(ChipRecordNameOf(slot())));
    }
}

// The record made unwritable while an authentication is under way, after its pending write: the job ends with what
// happened (the command went, its answer is unknown to the record), never that nothing was sent, and sends no erase
// or write after it. A key check of a fresh chip, and the erase of a partition this program gave its key.
TEST_F(ChipRecordRuns, AnAnswerTheRecordCannotTakeEndsTheJobAsWhatHappened) {
    const struct Row {
        const char* name;
        ovsim::Fn fn;
        bool configuredBefore;
    } rows[] = {{"the key check", ovsim::Fn::KeyUpdate, false}, {"the erase", ovsim::Fn::FlashErase, true}};
    const std::filesystem::path file = fw::ToOsPath(SimDownloadHost::RecordPath());
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? "; production" : "; test mode"));
            Fresh();
            Chips(1, production);
            if (row.configuredBefore) {
                RunProject(kProjects[1], Pattern(0x400, 70));
                ASSERT_TRUE(Passed(0)) << Said(0);
                Reconnect();
            }
            bool taken = false;
            ovsim::SetCallObserver([&](ovsim::Fn fn, const std::string&) {
                if (fn != row.fn || taken) return;
                taken = true;
                std::filesystem::remove_all(file);
                std::filesystem::create_directories(file);
            });
            ovsim::ClearCallLog();
            RunProject(row.configuredBefore ? kProjects[1] : kProjects[0], Pattern(0x400, 71));
            ovsim::SetCallObserver({});
            EXPECT_TRUE(taken);
            EXPECT_FALSE(Passed(0));
            EXPECT_TRUE(Said(0, ChipRecordAnswerNotKept(host->chipRecords))) << Said(0);
            for (const auto& [text, colour] : host->log)
                EXPECT_EQ(text.find(u"没有发送任何命令"), fw::Text::npos) << fw::TextToUtf8(text);
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
            if (row.fn == ovsim::Fn::KeyUpdate) {
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
            }
            std::filesystem::remove_all(file);
        }
    }
}

}  // namespace
