/*
 * Tests the download range check, the default start text of each area and the series 11 area
 * classification against tables of chip series, download areas and interfaces. Each range case
 * builds its input with Chip and calls CheckDownloadRange with a start and an inclusive last
 * address. It then expects either no refusal or exactly the refusal text given. Flash size and the
 * area limit come from Chip, so a case only names the series, the area and the interface.
 */
#include <gtest/gtest.h>

#include "app/job/DownloadAreas.h"

namespace {

// One row of the range table. last is the address of the final byte, inclusive, and is held in 64
// bits so that a segment running past 4 GiB can be stated.
struct RangeCase {
    const char* what;
    RangeCheckInput in;
    uint32_t start;
    uint64_t last;
    const char16_t* refusal;  // null: accepted
};

// 64 KB of flash is 0x10000 bytes, so from 0x08000000 the last byte that fits is 0x0800FFFF, and
// 0x08010000 is refused.
constexpr double k64K = 64.0;
// These are the shared refusals: one for a start outside every allowed window, the other for a
// last address past the end of the window.
const char16_t* const kStart = u"下载起始地址超出范围！";
const char16_t* const kLast = u"下载文件过大，下载位置超出范围！";

// Interface 2 is the default, and the table accepts any alignment on it. Cases that test sizes and
// windows are therefore not refused for alignment first.
RangeCheckInput Chip(uint8_t series, uint8_t area = 0, uint8_t iface = 2) {
    RangeCheckInput in;
    in.series = series;
    in.downloadArea = area;
    in.iface = iface;
    // 29.5 × 1024 = 0x7600 bytes, which puts the last byte of series 7 flash at 0x080075FF.
    in.flashSizeKB = series == 7 ? 29.5 : k64K;  // series 7 comes with 29.5 KB only
    // Series 10 area 3 accepts a last address equal to this limit and refuses one byte beyond it.
    in.flashAreaLimit = 0x151DFFFF;
    return in;
}

TEST(CheckDownloadRange, TableOfSeriesAreasAndInterfaces) {
    // Alignment rounds down: 0x08000128 on a 16-byte line gives 0x08000120. Series 7 over usart
    // refuses any start below 0x08000C00, while over interface 2 only the general flash window
    // applies. The NVR and OPT drivers must start at one fixed address and span at most 0x800
    // bytes, so 0x1FFFC840 + 0x7FF passes and 0x1FFFC840 + 0x800 fails.
    const RangeCase cases[] = {
        // A start off the line names the nearest start below it that lies on the line.
        {"usart needs 16-byte alignment", Chip(0, 0, 0), 0x0800000C, 0x08000100,
         u"下载起始地址不是16字节对齐！其下最近的对齐起始地址为0x08000000。"},
        {"dfu needs 16-byte alignment", Chip(0, 0, 1), 0x08000128, 0x08000200,
         u"下载起始地址不是16字节对齐！其下最近的对齐起始地址为0x08000120。"},
        {"cmsis-dap needs 8", Chip(0, 0, 3), 0x08000004, 0x08000100,
         u"下载起始地址不是8字节对齐！其下最近的对齐起始地址为0x08000000。"},
        {"the external flash's 16-byte line", Chip(9, 4, 0), 0x0000100F, 0x00002000,
         u"下载起始地址不是16字节对齐！其下最近的对齐起始地址为0x00001000。"},
        {"cmsis-dap takes 8", Chip(0, 0, 3), 0x08000008, 0x08000100, nullptr},
        {"j-link takes any", Chip(0, 0, 2), 0x08000001, 0x08000100, nullptr},
        {"whole flash fits", Chip(0), 0x08000000, 0x0800FFFF, nullptr},
        {"one byte past flash", Chip(0), 0x08000000, 0x08010000, kLast},
        {"below flash", Chip(0), 0x07FFFFF0, 0x08000100, kStart},
        {"series 0 other area passes", Chip(0, 3), 0x00000000, 0x00000010, nullptr},
        {"segment past 4 GiB is refused", Chip(0), 0x08000000, 0x100000000ull + 5, kLast},
        {"series 7 usart boot area", Chip(7, 0, 0), 0x08000000, 0x08000100,
         u"下载起始地址超出范围！VK203系列芯片，前3K为BOOT存储区，用户区下载起始地址为0x08000C00 ！"},
        {"series 7 usart user area", Chip(7, 0, 0), 0x08000C00, 0x080075FF, nullptr},
        {"series 7 usart too long", Chip(7, 0, 0), 0x08000C00, 0x08007600, kLast},
        {"series 7 swd general rule", Chip(7, 0, 2), 0x08000000, 0x08000100, nullptr},
        {"series 7 swd whole flash", Chip(7, 0, 2), 0x08000000, 0x080075FF, nullptr},
        {"series 7 swd one byte past flash", Chip(7, 0, 2), 0x08000000, 0x08007600, kLast},
        {"series 11 main to sram", Chip(11), 0x08000000, 0x20001000, nullptr},
        {"series 11 one past nvr window", Chip(11), 0x1FFF0000, 0x1FFF0E00, kLast},
        {"series 11 gap", Chip(11), 0x1FFF0E00, 0x1FFF0E10, kStart},
        {"series 8 area 0 flash", Chip(8, 0), 0x08000000, 0x0800FFFF, nullptr},
        {"series 8 sram", Chip(8, 5), 0x2000A000, 0x20030FFF, nullptr},
        {"series 8 sram too long", Chip(8, 5), 0x2000A000, 0x20031000, kLast},
        {"series 9 external flash", Chip(9, 4), 0x00000000, 0x0FFFFFFF, nullptr},
        {"series 9 external flash too long", Chip(9, 4), 0x0FFFFFF0, 0x10000000, kLast},
        {"nvr driver of exactly 0x800", Chip(8, 1), 0x1FFFC840, 0x1FFFC840 + 0x7FF, nullptr},
        {"nvr driver of 0x801", Chip(8, 1), 0x1FFFC840, 0x1FFFC840 + 0x800,
         u"下载到外设FLASH驱动(NVR)的位置超出范围！"},
        {"nvr driver elsewhere", Chip(8, 1), 0x1FFFC850, 0x1FFFC900,
         u"下载到外设FLASH驱动(NVR)的起始地址应为0x1FFFC840！"},
        {"opt driver", Chip(9, 2), 0x1FFFE0C0, 0x1FFFE8BF, nullptr},
        {"opt driver too long", Chip(9, 2), 0x1FFFE0C0, 0x1FFFE8C0, u"下载到外设FLASH驱动(OPT)的位置超出范围！"},
        {"opt driver elsewhere", Chip(9, 2), 0x1FFFE000, 0x1FFFE100,
         u"下载到外设FLASH驱动(OPT)的起始地址应为0x1FFFE0C0！"},
        {"series 10 itcm", Chip(10, 0), 0x0, 0xFFFFF, nullptr},
        {"series 10 itcm too long", Chip(10, 0), 0x0, 0x100000, kLast},
        {"series 10 axisram", Chip(10, 1), 0x24000000, 0x2411FFFF, nullptr},
        {"series 10 ahbsram below", Chip(10, 2), 0x2FFFFFF0, 0x30000100, kStart},
        {"series 10 flash to limit", Chip(10, 3), 0x15000000, 0x151DFFFF, nullptr},
        {"series 10 flash past limit", Chip(10, 3), 0x15000000, 0x151E0000, kLast},
        {"series 12 flash", Chip(12), 0x08000000, 0x0800FFFF, nullptr},
        {"series 12 sram", Chip(12, 1), 0x20000500, 0x200017FF, nullptr},
        {"series 12 sram too long", Chip(12, 1), 0x20000500, 0x20001800, kLast},
    };
    // value_or puts in a placeholder, so a case that is accepted when it should be refused shows a
    // readable mismatch rather than an empty optional.
    for (const RangeCase& c : cases) {
        const auto refusal = CheckDownloadRange(c.in, c.start, c.last);
        if (c.refusal == nullptr)
            EXPECT_FALSE(refusal.has_value()) << c.what;
        else
            EXPECT_EQ(refusal.value_or(u"(accepted)"), fw::Text(c.refusal)) << c.what;
    }
}

// With a flash size of zero the window is empty. Even the first byte of flash is then refused with
// the start message, not the size one.
TEST(CheckDownloadRange, NoFlashSizeRefusesEveryInternalAddress) {
    RangeCheckInput in = Chip(0);
    in.flashSizeKB = 0.0;
    EXPECT_EQ(CheckDownloadRange(in, 0x08000000, 0x08000000).value_or(u""), fw::Text(kStart));
}

// An area with a default start gives eight uppercase hex digits with no prefix. An area without
// one gives an empty text.
TEST(AreaDefaultStartText, RowsOfTheAreaTable) {
    EXPECT_EQ(AreaDefaultStartText(10, 1), u"24000000");
    EXPECT_EQ(AreaDefaultStartText(10, 3), u"15000000");
    EXPECT_EQ(AreaDefaultStartText(11, 1), u"1FFF1000");
    EXPECT_EQ(AreaDefaultStartText(12, 1), u"20000500");
    EXPECT_EQ(AreaDefaultStartText(8, 5), u"2000A000");
    EXPECT_EQ(AreaDefaultStartText(9, 2), u"1FFFE0C0");
    EXPECT_EQ(AreaDefaultStartText(9, 4), u"00000000");
    EXPECT_EQ(AreaDefaultStartText(0, 0), u"");
    EXPECT_EQ(AreaDefaultStartText(11, 3), u"");
}

// Segments go in as parallel address and length arrays plus a count. The result holds how many
// distinct areas the segments touch and the index of the first of them, with -1 when none match.
TEST(ClassifySeries11File, CountsTheAreasTheSegmentsLieIn) {
    std::array<uint32_t, 260> addresses{}, lengths{};
    // Only the first n entries the lambda fills are passed as in use.
    const auto classify = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> segments) {
        uint32_t n = 0;
        for (const auto& [address, length] : segments) {
            addresses[n] = address;
            lengths[n] = length;
            ++n;
        }
        return ClassifySeries11File(addresses, lengths, n);
    };
    // A flash segment and an SRAM segment lie in two different areas.
    FileAreas areas = classify({{0x08000000, 0x100}, {0x20001000, 0x100}});
    EXPECT_EQ(areas.count, 2);
    // Two segments inside the same area count once and name area 1.
    areas = classify({{0x1FFF1000, 0x100}, {0x1FFF1800, 0x100}});
    EXPECT_EQ(areas.count, 1);
    EXPECT_EQ(areas.first, 1);
    areas = classify({{0x1FFF0000, 0x100}});
    EXPECT_EQ(areas.first, 3);
    // An address that lies in no area leaves the count at 0 and first at -1.
    areas = classify({{0x30000000, 0x100}});
    EXPECT_EQ(areas.count, 0);
    EXPECT_EQ(areas.first, -1);
}

}  // namespace
