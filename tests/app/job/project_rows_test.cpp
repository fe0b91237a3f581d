// A download project's rows against the partitions of the chip they reach, in test mode and in production: a row
// that lies in its item's partition as the chip holds it when the first erase comes is programmed where the project
// names it; any other is refused before anything changes, naming the row and the partition.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "devicelib/sim/CallJournal.h"
#include "tests/app/job/PartitionRunFixture.h"

namespace {

using hexfile::Pattern;

// The job's row: item, where it starts and how many bytes it holds.
struct RowAt {
    int item;
    uint32_t at;
    uint32_t bytes;
};

// On series-0 chips (256 KB in 16 KB units) with USER2 and USER3 as they arrive, a project that configures the units
// asked (0: nothing) and holds one row. The boundaries are the chip's, after the configuration: USER1 ends at
// 0x0801FFFF beside USER2 and USER3 of 4 units, USER3 starts at 0x08030000.
TEST_F(PartitionRunTest, AProjectRowIsProgrammedInsideItsPartitionOrRefusedBeforeAnyChange) {
    struct Row {
        const char* name;
        std::array<uint8_t, 2> arrives;     // USER2, USER3 units
        std::array<uint8_t, 3> configures;  // by item
        RowAt row;
        const char16_t* refusal;  // null: passes
    };
    const Row rows[] = {
        {"USER1 row ending at USER1's last byte", {4, 4}, {}, {0, 0x0801FC00, 0x400}, nullptr},
        {"USER1 row one line past USER1",
         {4, 4},
         {},
         {0, 0x0801FC10, 0x400},
         u"项目文件中0x0801FC10-0x0802000F的文件不在芯片的USER1分区内（0x08000000-0x0801FFFF），不能下载！"},
        {"USER3 row that lies in USER3 only once the project configures it",
         {0, 0},
         {0, 0, 4},
         {2, 0x08030000, 0x400},
         nullptr},
        {"USER3 row on a chip the project leaves without USER3",
         {4, 0},
         {},
         {2, 0x08030000, 0x400},
         u"项目文件中0x08030000-0x080303FF的文件属于USER3，芯片没有USER3分区，不能下载！"},
        {"USER2 row below USER2",
         {4, 0},
         {},
         {1, 0x0802C000, 0x400},
         u"项目文件中0x0802C000-0x0802C3FF的文件不在芯片的USER2分区内（0x08030000-0x0803FFFF），不能下载！"},
    };
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            Begin(production);
            for (int n = 0; n < m_count; ++n) {
                for (const auto& [index, units] : {std::pair{2, row.arrives[1]}, std::pair{1, row.arrives[0]}}) {
                    if (units == 0) continue;
                    char16_t names[0x400];
                    OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
                    DeviceHandle handle = slot().handle;
                    if (production) {
                        ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(n)).c_str(), 115200), 0);
                    }
                    UserPartitionRecord record{1, static_cast<uint8_t>(index), units, 0xFF, 0};
                    ASSERT_EQ(OV_CMD_USERX_OP(handle, &record), CMD_STATUS_OK);
                    if (production) OV_CMD_DISCONNECT_DEV(&handle);
                }
            }
            Reconnect();
            settings.fileExt = u"dlpf";
            settings.projectSeries = 0;
            items = {};
            for (int i = 0; i < 3; ++i) {
                DownloadItem& item = items[static_cast<size_t>(i)];
                if (row.configures[static_cast<size_t>(i)] == 0) continue;
                item.enabled = item.configure = 1;
                item.wantedSize = row.configures[static_cast<size_t>(i)];
                item.wantedKeyId = 0xFF;
            }
            DownloadItem& item = items[static_cast<size_t>(row.row.item)];
            const auto image = Pattern(row.row.bytes, 7);
            item.enabled = 1;
            SetSegment(item, 0, image, row.row.bytes);
            item.addressText[0] = fw::Format(u"%08X", row.row.at);
            item.address[0] = row.row.at;
            ovsim::ClearJournal();

            Run();

            for (int n = 0; n < m_count; ++n) {
                SCOPED_TRACE(Port(n));
                if (row.refusal == nullptr) {
                    EXPECT_TRUE(Passed(n)) << Told(n);
                    EXPECT_EQ(ovsim::ReadMemory(Port(n), row.row.at, row.row.bytes), image);
                    continue;
                }
                EXPECT_TRUE(Said(n, row.refusal)) << Told(n);
                EXPECT_FALSE(Passed(n));
                for (const ovsim::JournalEntry& call : ovsim::Journal()) {
                    if (call.device != Port(n)) continue;
                    EXPECT_NE(call.fn, ovsim::Fn::FlashErase);
                    EXPECT_NE(call.fn, ovsim::Fn::FlashDwnld);
                    EXPECT_FALSE(call.fn == ovsim::Fn::UserxOp && !call.args.empty() && call.args[0] == 1);
                }
            }
        }
    }
}

}  // namespace
