// The flash a chip offers on its interface, as the chip tools that reach it as a whole meet it: erase all and the
// range dialog of the flash read-out, over series and interfaces, judged on the simulated chip's flash after it was
// filled with a pattern. The windows are typed from the chips' geometry: series 7 has 29.5 KB of which its USART
// boot loader keeps the first 3 KB, and the security chip (series 10) keeps its top 128 KB from a whole erase.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program/ProgramCommands.h"
#include "devicelib/OvMcuSim.h"
#include "framework/Format.h"
#include "resources/ui/read_flash.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

using fw::Text;

struct WindowRow {
    const char* name;
    uint8_t series, iface;
    uint32_t flashBase, flashBytes;  // the chip's whole flash
    uint32_t first, last;            // what the user may reach on this interface
    uint32_t eraseLast;              // where a whole erase ends
};

constexpr uint32_t kSeries7Bytes = 0x7600;  // 29.5 KB

const WindowRow kRows[] = {
    {"series 0 over USART", 0, OV_IFACE_USART, 0x08000000, 0x40000, 0x08000000, 0x0803FFFF, 0x0803FFFF},
    {"series 0 over CMSIS-DAP", 0, OV_IFACE_SWD_CMSIS_DAP, 0x08000000, 0x40000, 0x08000000, 0x0803FFFF, 0x0803FFFF},
    {"series 3 over USART", 3, OV_IFACE_USART, 0x08000000, 0x8000, 0x08000000, 0x08007FFF, 0x08007FFF},
    {"series 7 over USART", 7, OV_IFACE_USART, 0x08000000, kSeries7Bytes, 0x08000C00, 0x080075FF, 0x080075FF},
    {"series 7 over USB (DFU)", 7, OV_IFACE_USB_DFU, 0x08000000, kSeries7Bytes, 0x08000000, 0x080075FF, 0x080075FF},
    {"series 7 over CMSIS-DAP", 7, OV_IFACE_SWD_CMSIS_DAP, 0x08000000, kSeries7Bytes, 0x08000000, 0x080075FF,
     0x080075FF},
    {"series 8 over CMSIS-DAP", 8, OV_IFACE_SWD_CMSIS_DAP, 0x08000000, 0x80000, 0x08000000, 0x0807FFFF, 0x0807FFFF},
    {"series 10 over USART", 10, OV_IFACE_USART, 0x15000000, 0x200000, 0x15000000, 0x151FFFFF, 0x151DFFFF},
    {"series 10 over CMSIS-DAP", 10, OV_IFACE_SWD_CMSIS_DAP, 0x15000000, 0x200000, 0x15000000, 0x151FFFFF, 0x151DFFFF},
    {"series 11 over USART", 11, OV_IFACE_USART, 0x08000000, 0x20000, 0x08000000, 0x0801FFFF, 0x0801FFFF},
    {"series 12 over USART", 12, OV_IFACE_USART, 0x08000000, 0x10000, 0x08000000, 0x0800FFFF, 0x0800FFFF},
    {"series 12 over CMSIS-DAP", 12, OV_IFACE_SWD_CMSIS_DAP, 0x08000000, 0x10000, 0x08000000, 0x0800FFFF, 0x0800FFFF},
};

// Empty when equal; otherwise where the flash first differs from what was expected.
std::string Difference(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& expected, uint32_t base) {
    if (flash.size() != expected.size()) return "read " + std::to_string(flash.size()) + " bytes";
    const auto at = std::mismatch(flash.begin(), flash.end(), expected.begin());
    if (at.first == flash.end()) return {};
    return fw::TextToUtf8(fw::Format(u"first difference at 0x%08X: %02X, expected %02X",
                                     base + static_cast<uint32_t>(at.first - flash.begin()), *at.first, *at.second));
}

class FlashWindowTools : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        RegisterProgramCommands();
    }
    // The row's chip, its flash filled with a pattern, connected on the row's interface.
    CQXDownloadToolDlg& Connect(const WindowRow& r) {
        ovsim::Reset();
        m_device = r.iface == OV_IFACE_USART ? "/dev/ttyUSB0" : "probe-1";
        ovsim::ChipSpec chip = Chip(r.series);
        m_pattern = hexfile::Pattern(r.flashBytes, 3);
        chip.flash = m_pattern;
        ovsim::Attach(r.iface, m_device, chip);
        SysConfig("interface=0" + std::to_string(r.iface) + "\n");
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        host.ClearRecords();
        return w;
    }
    std::vector<uint8_t> PatternAt(const WindowRow& r, uint32_t first, uint32_t last) const {
        return {m_pattern.begin() + (first - r.flashBase), m_pattern.begin() + (last - r.flashBase) + 1};
    }
    // Every byte the viewer's table shows, from its first cell on.
    static std::vector<uint8_t> TableBytes(fw::Dialog& d) {
        fw::Control list = d.GetDlgItem(IDC_FLASH_VIEW_LIST);
        std::vector<uint8_t> bytes;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            for (int col = 1; col <= 16; ++col) {
                const Text cell = list.GetItemText(row, col);
                if (cell.empty()) return bytes;
                bytes.push_back(static_cast<uint8_t>(std::stoul(fw::TextToUtf8(cell), nullptr, 16)));
            }
        }
        return bytes;
    }

    std::string m_device;
    std::vector<uint8_t> m_pattern;
};

TEST_F(FlashWindowTools, EraseAllErasesTheWindowAndKeepsTheRest) {
    for (const WindowRow& r : kRows) {
        SCOPED_TRACE(r.name);
        CQXDownloadToolDlg& w = Connect(r);
        host.ExpectBox(u"确认全擦除FLASH?", fw::IDYES);
        w.SendCommand(ID_ERASE_ALL_FLASH);
        EXPECT_TRUE(LogHas(u"FLASH全擦除成功！"));
        EXPECT_FALSE(LogHas(u"全擦除失败！"));
        std::vector<uint8_t> expected = m_pattern;
        std::fill(expected.begin() + (r.first - r.flashBase), expected.begin() + (r.eraseLast - r.flashBase) + 1, 0xFF);
        EXPECT_EQ(Difference(ovsim::ReadMemory(m_device, r.flashBase, r.flashBytes), expected, r.flashBase), "");
    }
}

// A range that reaches past the window is refused in the dialog, before anything is read; one that ends on the
// window's last byte shows the chip's bytes.
TEST_F(FlashWindowTools, ReadRangeDialogRefusesWhatLiesPastTheWindow) {
    struct Case {
        const char* name;
        int64_t start, end;  // the typed range, from the window's last byte
        Text refusal;        // empty: accepted
    };
    const Case cases[] = {
        {"ending on the last byte", -0xFF, 0, {}},
        {"crossing the end", -0xFF, 0x100, u"结束地址超出范围！"},
        {"wholly past the end", 1, 0x200, u"起始地址超出范围！"},
    };
    for (const WindowRow& r : kRows) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ", " + c.name);
            CQXDownloadToolDlg& w = Connect(r);
            const auto start = static_cast<uint32_t>(r.last + c.start), end = static_cast<uint32_t>(r.last + c.end);
            host.OnModal(IDD_READ_FLASH_RANGE, [&](fw::Dialog& d) {
                d.EnterText(IDC_READ_FLASH_START, fw::Format(u"%08X", start));
                d.EnterText(IDC_READ_FLASH_END, fw::Format(u"%08X", end));
                if (!c.refusal.empty()) host.ExpectBox(c.refusal, fw::IDOK);
                d.Click(IDC_READ_FLASH_READ);
                // A refusal leaves the dialog open.
                if (!c.refusal.empty()) d.PressEscape();
            });
            bool viewed = false;
            host.OnModal(IDD_FLASH_VIEW, [&](fw::Dialog& d) {
                viewed = true;
                ASSERT_TRUE(host.PumpUntil([&] { return d.GetDlgItem(IDC_FLASH_VIEW_SAVE).IsWindowEnabled(); },
                                           std::chrono::seconds(30)));
                if (c.refusal.empty()) {
                    EXPECT_EQ(TableBytes(d), PatternAt(r, start, end));
                }
                d.CloseByUser();
            });
            w.SendCommand(ID_READ_FLASH_RANGE);
            EXPECT_EQ(viewed, c.refusal.empty());
            EXPECT_EQ(host.Boxes().size(), c.refusal.empty() ? 0u : 1u);
        }
    }
}

}  // namespace
