// Over the debug port (SWD: CMSIS-DAP) the program reads no partitions and sends no partition key, and the chip
// asks none: the debug port erases and programs the flash below the boot loader's partition keys. A chip whose USER1
// another station put under authentication is erased and programmed by every SWD road, again and again with the
// program started anew between, and its count of failed key tries never moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/ui/flash_erase.h"
#include "resources/ui/resource.h"
#include "tests/tools/ChipToolFixture.h"

namespace {

std::string Probe(int n) { return "07000001" + std::to_string(10 + n); }

enum class Road { EraseAll, PageErase, Download, ProductionLine };

class SwdKeyTries : public ChipToolFixture {
protected:
    void EveryTimeTheCountStays(Road road);

    // USER1 under authentication on key id 5, as another station's partition tool left it.
    static void PutUser1UnderAuthentication(const std::string& probe) {
        char16_t names[0x400];
        OV_CMD_ENUM_DEV(OV_IFACE_SWD_CMSIS_DAP, names, 0x400);
        DeviceHandle handle = 0;
        ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(probe).c_str(), 0), 0);
        UserPartitionRecord user1{1, 0, 0, 5, 0x10};
        ASSERT_EQ(OV_CMD_USERX_OP(handle, &user1), CMD_STATUS_OK);
        OV_CMD_DISCONNECT_DEV(&handle);
        ASSERT_EQ(ovsim::Partition(probe, 0).flags, 0x10);
    }
    // The file chosen as the user chooses it, to the flash base.
    void Browse(CQXDownloadToolDlg& w, const std::vector<uint8_t>& data) {
        dir.Write("app.bin", std::string(data.begin(), data.end()));
        host.ExpectOpenFile(dir.Wide("app.bin"));
        w.Click(IDC_BTN_BROWSE);
        w.SetDlgItemText(IDC_EDIT_START_ADDR, fw::Format(u"%08X", kBase));
    }
    bool BoxShown(fw::TextView text) const {
        const auto boxes = host.Boxes();
        return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return box.text == text; });
    }
    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        return g_activeWorkers == 0 && std::all_of(std::begin(g_channels), std::end(g_channels),
                                                   [](const ChannelSlot& s) { return s.worker.load() == nullptr; });
    }
};

// One road, four times (one more than the chip's limit), the program started anew each time. One test a road: under
// a sanitizer on a busy machine the four together come near the test's time limit.
void SwdKeyTries::EveryTimeTheCountStays(Road road) {
    const int chips = road == Road::ProductionLine ? 2 : 1;
    constexpr int kTimes = 4;
    ovsim::Reset();
    SysConfig("interface=03\n");
    dir.Write("Series CFG Table.ini", "CLASS=VK51x\nPAGESIZE=0x800\n");
    for (int n = 0; n < chips; ++n) {
        ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(n), Chip(0));
        PutUser1UnderAuthentication(Probe(n));
    }
    for (int time = 0; time < kTimes; ++time) {
        SCOPED_TRACE(testing::Message() << "time " << time + 1);
        window.reset();
        CQXDownloadToolDlg& w = Start();
        host.ClearRecords();
        const std::vector<uint8_t> data(0x400, static_cast<uint8_t>(0x30 + time));
        bool passed = false;
        switch (road) {
            case Road::EraseAll:
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 1);
                host.ExpectBox(u"确认全擦除FLASH?", fw::IDYES);
                w.SendCommand(ID_ERASE_ALL_FLASH);
                passed = LogHas(u"FLASH全擦除成功！");
                break;
            case Road::PageErase:
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 1);
                WithDialog(w, ID_ERASE_SECTORS, IDD_FLASH_ERASE, [&](fw::Dialog& d) {
                    d.EnterText(IDC_ERASE_FIRST_PAGE, u"0000");
                    d.EnterText(IDC_ERASE_PAGE_COUNT, u"0001");
                    host.ExpectBox(u"确认擦除FLASH?", fw::IDYES);
                    host.ExpectBox(u"FLASH页擦除成功！", fw::IDOK);
                    d.Click(IDC_ERASE_OK);
                });
                passed = BoxShown(u"FLASH页擦除成功！");
                break;
            case Road::Download:
                w.Click(IDC_BTN_CONNECT);
                ASSERT_EQ(w.m_connected, 1);
                Browse(w, data);
                WaitForDownload(w);
                passed = LogHas(u"程序下载完成！") && ovsim::ReadMemory(Probe(0), kBase, 0x400) == data;
                break;
            case Road::ProductionLine: {
                w.SendCommand(ID_PRODUCTION_MODE);
                Browse(w, data);
                const size_t before = host.PaneTexts(3).size();
                ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
                ASSERT_TRUE(host.PumpUntil([&] { return Idle() && Reported(before, 2); }, std::chrono::seconds(60)));
                passed = true;
                for (int n = 0; n < chips; ++n)
                    passed = passed && ovsim::ReadMemory(Probe(n), kBase, 0x400) == data;
                break;
            }
        }
        EXPECT_TRUE(passed);
        for (int n = 0; n < chips; ++n) {
            EXPECT_EQ(ovsim::FailedKeyAuthentications(Probe(n)), 0) << Probe(n);
            EXPECT_EQ(ovsim::Partition(Probe(n), 0).flags, 0x10) << "USER1 stays under authentication";
        }
    }
}

TEST_F(SwdKeyTries, EraseAllMovesNoCount) { EveryTimeTheCountStays(Road::EraseAll); }
TEST_F(SwdKeyTries, PageEraseMovesNoCount) { EveryTimeTheCountStays(Road::PageErase); }
TEST_F(SwdKeyTries, ADownloadMovesNoCount) { EveryTimeTheCountStays(Road::Download); }
TEST_F(SwdKeyTries, AProductionLineMovesNoCount) { EveryTimeTheCountStays(Road::ProductionLine); }

}  // namespace
