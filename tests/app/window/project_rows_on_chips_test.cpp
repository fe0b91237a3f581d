// A download project's rows on the chips it reaches, through the main window and the simulated chips, in test mode
// (the connected chip) and on a production line of two channels: each chip takes the rows where the project names
// them, in the partitions its own flash places, or the job refuses before anything changes on it.

#include <array>
#include <string>
#include <vector>

#include "core/HexText.h"
#include "framework/Format.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

constexpr int kRowEdit[2] = {IDC_ROW1_EDIT, IDC_ROW2_EDIT};
const std::string kPorts[2] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
constexpr uint32_t kRowBytes = 0x400;
constexpr uint8_t kFlashBefore = 0x5A;  // what the chips hold before any run: an erase shows

// One row of the project: the file of an item (a USER partition) and where the project puts it.
struct ProjectRow {
    int item;
    uint32_t at;
};

class ProjectRowsOnChips : public MainWindowFixture {
protected:
    // A series-0 chip of flashKB (16 KB units) and a UCID of its own, which holds kFlashBefore throughout.
    static ovsim::ChipSpec Chip256(double flashKB, uint8_t ucidSeed) {
        ovsim::ChipSpec spec = Chip(0);
        spec.ucid.assign(16, ucidSeed);
        spec.flashKB = flashKB;
        spec.flash.assign(static_cast<size_t>(flashKB * 1024), kFlashBefore);
        return spec;
    }
    // USER2 or USER3 of these units configured elsewhere (0: none), without a key id or enables.
    static void Partition(const std::string& port, uint8_t index, uint8_t units) {
        if (units == 0) return;
        char16_t names[0x400];
        OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
        DeviceHandle handle = 0;
        ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(port).c_str(), 115200), 0);
        UserPartitionRecord record{1, index, units, 0xFF, 0};
        EXPECT_EQ(OV_CMD_USERX_OP(handle, &record), CMD_STATUS_OK);
        OV_CMD_DISCONNECT_DEV(&handle);
    }

    static std::vector<uint8_t> RowBytes(int item) {
        return hexfile::Pattern(kRowBytes, static_cast<uint8_t>(item + 3));
    }

    // The window's choice as a download project's load leaves it: its rows, and the partitions it configures
    // (units by item, 0 none).
    static void ChooseProject(CQXDownloadToolDlg& w, const std::vector<ProjectRow>& rows,
                              const std::array<uint8_t, 3>& configures) {
        EditChoice(w, [&](DownloadChoice& c) {
            ClearItemsForNewFile(c.items);
            c.fileExt = u"dlpf";
            c.projectSeries = 0;
            for (int i = 0; i < 3; ++i) {
                DownloadItem& item = c.items[static_cast<size_t>(i)];
                if (configures[static_cast<size_t>(i)] == 0) continue;
                item.enabled = item.configure = 1;
                item.wantedSize = configures[static_cast<size_t>(i)];
                item.wantedKeyId = 0xFF;
            }
            for (const ProjectRow& row : rows) {
                DownloadItem& item = c.items[static_cast<size_t>(row.item)];
                item.enabled = 1;
                SetSegment(item, 0, RowBytes(row.item), kRowBytes);
                item.address[0] = row.at;
                item.addressText[0] = fw::Format(u"%08X", row.at);
            }
        });
    }
};

// Rows by the chips that meet them. The project: USER1 of 8 units, USER2 and USER3 of 4 each on a 256 KB chip, a
// row at each partition's start; judged against the partitions as configured, since the first run's rows in USER2
// and USER3 lie in no partition of the fresh chip. "Outside": a chip with USER2 at 0x08030000 (no USER3) and a
// project that configures nothing, whose USER2 row is at 0x0802C000.
// Before the fix, on a line: the second run, and chips that arrived partitioned, ended "下载起始地址超出范围！" or with
// the USER3 erase refused, the starts placed from the window's flash size (none, or 128 KB); the outside row was
// written at 0x08030000 and counted a pass. In test mode the outside row erased USER1 before the chip refused USER2's
// erase.
TEST_F(ProjectRowsOnChips, EachChipTakesTheRowsWhereTheProjectNamesThemOrNothing) {
    struct Row {
        const char* name;
        double windowChipKB;             // a chip of this size connected in test mode before; 0 none
        std::array<uint8_t, 2> arrives;  // USER2 and USER3 units the chips arrive with
        int runs;
        bool outside;
    };
    const Row rows[] = {
        {"a line of 256 KB chips after a 128 KB chip", 128, {0, 0}, 2, false},
        {"a second run on the chips the first partitioned", 0, {0, 0}, 2, false},
        {"chips that arrive partitioned", 0, {4, 4}, 1, false},
        {"a project row outside the chip's USER2", 0, {4, 0}, 1, true},
    };
    const std::vector<ProjectRow> projectRows = {{0, 0x08000000}, {1, 0x08020000}, {2, 0x08030000}};
    const std::vector<ProjectRow> outsideRows = {{0, 0x08000000}, {1, 0x0802C000}};
    uint8_t nextUcid = 0x40;
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            window.reset();
            ovsim::Reset();
            host.ClearRecords();
            SysConfig("interface=00\nBaud=115200\n");
            dir.Write("Series CFG Table.ini", "CLASS=VK51x\nPAGESIZE=0x800\n");
            const int chips = production ? 2 : 1;
            // The chips of the run are in their sockets when the window lists the ports; each chip of the table is
            // new to the program's record, which outlives the window.
            const auto attachChips = [&] {
                for (int n = 0; n < chips; ++n) {
                    ovsim::Attach(OV_IFACE_USART, kPorts[n], Chip256(256, nextUcid++));
                    Partition(kPorts[n], 2, row.arrives[1]);
                    Partition(kPorts[n], 1, row.arrives[0]);
                }
            };
            if (row.windowChipKB == 0) {
                attachChips();
            } else {
                // Alone on the port, so that test mode connects it; the line's chips take its place.
                ovsim::Attach(OV_IFACE_USART, kPorts[0], Chip256(row.windowChipKB, nextUcid++));
            }
            CQXDownloadToolDlg& w = Start();
            if (row.windowChipKB != 0) {
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 1);
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 0);
                attachChips();
            }
            const std::vector<ProjectRow>& chosen = row.outside ? outsideRows : projectRows;
            const std::array<uint8_t, 3> configures =
                row.outside ? std::array<uint8_t, 3>{} : std::array<uint8_t, 3>{8, 4, 4};
            if (production) {
                w.SendCommand(ID_PRODUCTION_MODE);
                if (row.windowChipKB != 0) {
                    ASSERT_EQ(w.m_flashSizeKB, row.windowChipKB);
                }
                ChooseProject(w, chosen, configures);
            } else {
                // Chosen first: the connection's partition read meets the project's rows.
                ChooseProject(w, chosen, configures);
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 1);
            }
            std::array<std::array<ovsim::PartitionState, 3>, 2> partitionsBefore{};
            for (int n = 0; n < chips; ++n) {
                for (int p = 0; p < 3; ++p)
                    partitionsBefore[static_cast<size_t>(n)][static_cast<size_t>(p)] = ovsim::Partition(kPorts[n], p);
            }

            for (int run = 0; run < row.runs; ++run) {
                SCOPED_TRACE(testing::Message() << "run " << run + 1);
                {
                    fw::ScopedLock lock(g_csCounters);
                    g_passCount = g_failCount = 0;
                }
                ovsim::ClearCallLog();
                const size_t reportsBefore = host.PaneTexts(3).size();
                ASSERT_TRUE(w.Click(production ? IDC_BTN_PRODUCTION_DOWNLOAD : IDC_BTN_DOWNLOAD));
                ASSERT_TRUE(host.PumpUntil([&] { return Reported(reportsBefore, static_cast<size_t>(chips)); },
                                           std::chrono::seconds(60)));
                host.PumpUntilIdle(std::chrono::milliseconds(50));

                // The window still shows every row where the project names it.
                for (const ProjectRow& r : chosen)
                    EXPECT_EQ(w.m_items[static_cast<size_t>(r.item)].addressText[0], fw::Format(u"%08X", r.at));
                if (row.outside) {
                    const fw::Text refusal =
                        u"项目文件中0x0802C000-0x0802C3FF的文件不在芯片的USER2分区内（0x08030000-"
                        u"0x0803FFFF），不能下载！";
                    EXPECT_EQ(Counted().fail, chips);
                    EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
                    EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
                    for (int n = 0; n < chips; ++n) {
                        SCOPED_TRACE(kPorts[n]);
                        if (production) {
                            EXPECT_EQ(w.GetDlgItemText(kRowEdit[n]), refusal);
                        } else {
                            EXPECT_TRUE(LogHas(refusal));
                        }
                        for (const ProjectRow& r : chosen)
                            EXPECT_EQ(ovsim::ReadMemory(kPorts[n], r.at, kRowBytes),
                                      std::vector<uint8_t>(kRowBytes, kFlashBefore));
                        for (int p = 0; p < 3; ++p) {
                            const ovsim::PartitionState held = ovsim::Partition(kPorts[n], p);
                            const ovsim::PartitionState& was =
                                partitionsBefore[static_cast<size_t>(n)][static_cast<size_t>(p)];
                            EXPECT_EQ(held.sizeUnits, was.sizeUnits) << "USER" << p + 1;
                            EXPECT_EQ(held.keyIdLastSent, was.keyIdLastSent) << "USER" << p + 1;
                        }
                    }
                    continue;
                }
                EXPECT_EQ(Counted().pass, chips);
                for (int n = 0; n < chips; ++n) {
                    SCOPED_TRACE(kPorts[n]);
                    if (production) {
                        EXPECT_EQ(w.GetDlgItemText(kRowEdit[n]), u"程序下载完成！");
                    }
                    for (const ProjectRow& r : chosen)
                        EXPECT_EQ(ovsim::ReadMemory(kPorts[n], r.at, kRowBytes), RowBytes(r.item))
                            << "USER" << r.item + 1;
                    EXPECT_EQ(ovsim::Partition(kPorts[n], 0).sizeUnits, 8);
                    EXPECT_EQ(ovsim::Partition(kPorts[n], 1).sizeUnits, 4);
                    EXPECT_EQ(ovsim::Partition(kPorts[n], 2).sizeUnits, 4);
                }
            }
        }
    }
}

}  // namespace
