// The image plan of a whole file: each page it touches erased once (the cross-page boxes speak of the chip beside
// the file, not of the gaps between its runs), writes of whole lines padded with 0xFF only where the page is erased
// or the chip shows it erased, lines the chip already holds left out, and any run or line the chip cannot take
// refused with nothing planned.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/job/ImagePlan.h"
#include "core/Translation.h"
#include "framework/Format.h"

namespace {

struct RunAt {
    uint32_t start, size;
};

struct Write {
    uint32_t address, size;
    bool operator==(const Write&) const = default;
};

// What the chip holds where no erase reaches, as the plan reads it.
enum class Chip {
    Erased,
    DataBeside,      // erased where the file goes, its own bytes beside the file
    DataUnder,       // its own bytes where the file goes
    Unreadable,      // read protection
    FileUpTo0x1300,  // a download cut part way left the file's lines up to 0x08001300
};

struct Case {
    const char* name;
    std::vector<RunAt> runs;
    uint8_t iface;
    uint8_t eraseMode;
    bool front, behind;
    std::vector<EraseRange> erases;
    std::vector<Write> writes;
    const char16_t* refusal = nullptr;  // the start of the refusal's text
    Chip chip = Chip::Erased;
};

// The series-0 chip's: 256 KB of flash in 2 KB pages.
ImageRules Series0Rules(uint8_t iface, uint8_t eraseMode, bool front, bool behind) {
    ImageRules rules;
    rules.line = WriteLineOf(iface);
    rules.pageSize = 2048;
    rules.eraseMode = eraseMode;
    rules.frontKeepsPage = front;
    rules.behindKeepsPage = behind;
    rules.whole = {0, iface, 0, 256.0, 0};
    rules.range = {iface, 0, 0, 256.0, 0};
    return rules;
}

// The planning's verdict against the row's: refused with a text that starts with refusal and nothing planned, or not
// refused. True where the row ends there: refused, or the verdict was wrong.
bool RowEndsAtVerdict(const ImagePlanning& planning, const char16_t* refusal) {
    if (refusal == nullptr) {
        if (!planning.refusal) return false;
        ADD_FAILURE() << "refused: " << fw::TextToUtf8(*planning.refusal);
        return true;
    }
    if (!planning.refusal) {
        ADD_FAILURE() << "not refused";
        return true;
    }
    EXPECT_EQ(planning.refusal->rfind(TranslateText(refusal), 0), 0u) << fw::TextToUtf8(*planning.refusal);
    EXPECT_TRUE(planning.plan.erases.empty());
    EXPECT_TRUE(planning.plan.writes.empty());
    return true;
}

std::vector<EraseRange> ErasesOf(const ImagePlan& plan) {
    std::vector<EraseRange> erases;
    for (const PlannedErase& e : plan.erases)
        erases.push_back(e.range);
    return erases;
}

TEST(ImagePlan, ErasesEachPageOnceAndPadsOnlyWhereTheChipIsErased) {
    // The series-0 chip: 256 KB of flash in 2 KB pages.
    const uint32_t s = 0x08000400;
    const Case cases[] = {
        // The page rounding of a 0x1800-byte image at 0x08000400 given as two runs: the pages of the one image.
        {"one image in two runs",
         {{s, 0xC00}, {s + 0xC00, 0xC00}},
         0,
         0,
         false,
         false,
         {{0x08000000, 0x08001FFF}},
         {{s, 0xC00}, {s + 0xC00, 0xC00}}},
        {"front box",
         {{s, 0xC00}, {s + 0xC00, 0xC00}},
         0,
         0,
         true,
         false,
         {{0x08000800, 0x08001FFF}},
         {{s, 0xC00}, {s + 0xC00, 0xC00}}},
        {"behind box",
         {{s, 0xC00}, {s + 0xC00, 0xC00}},
         0,
         0,
         false,
         true,
         {{0x08000000, 0x080017FF}},
         {{s, 0xC00}, {s + 0xC00, 0xC00}}},
        // Both boxes keep the chip's pages beside the image, never a page inside it that two runs share.
        {"both boxes, runs sharing an inner page",
         {{s, 0x800}, {s + 0xA00, 0x900}},
         0,
         0,
         true,
         true,
         {{0x08000800, 0x08000FFF}},
         {{s, 0x800}, {s + 0xA00, 0x900}}},
        // Two runs in one page: that page once, before either is written.
        {"runs sharing a page",
         {{0x08000000, 0x1C8}, {0x08000200, 0x100}},
         0,
         0,
         false,
         false,
         {{0x08000000, 0x080007FF}},
         {{0x08000000, 0x1D0}, {0x08000200, 0x100}}},
        // Runs far apart are erased apart: the pages between them stay.
        {"runs far apart",
         {{0x08000000, 0x130}, {0x0803E7F4, 0x2C}},
         0,
         0,
         false,
         false,
         {{0x08000000, 0x080007FF}, {0x0803E000, 0x0803EFFF}},
         {{0x08000000, 0x130}, {0x0803E7F0, 0x30}}},
        // Runs that share a line go in one write, 0xFF between them in the erased page.
        {"runs sharing a line",
         {{0x08000000, 6}, {0x08000009, 7}},
         0,
         0,
         false,
         false,
         {{0x08000000, 0x080007FF}},
         {{0x08000000, 16}}},
        // The line is the interface's: 8 bytes on CMSIS-DAP, none on J-Link.
        {"the flash's last byte, 8-byte line",
         {{0x0803FF08, 0xF8}},
         3,
         0,
         false,
         false,
         {{0x0803F800, 0x0803FFFF}},
         {{0x0803FF08, 0xF8}}},
        {"the flash's last byte, 16-byte line",
         {{0x0803FF08, 0xF8}},
         0,
         0,
         false,
         false,
         {{0x0803F800, 0x0803FFFF}},
         {{0x0803FF00, 0x100}}},
        {"a page's last byte, 8-byte line",
         {{0x08000808, 0x7F8}},
         3,
         0,
         false,
         false,
         {{0x08000800, 0x08000FFF}},
         {{0x08000808, 0x7F8}}},
        {"a tail, no line", {{0x08001230, 0x123}}, 2, 2, false, false, {}, {{0x08001230, 0x123}}},
        {"whole chip once",
         {{0x08000000, 0x100}, {0x08020000, 0x100}},
         0,
         1,
         false,
         false,
         {{0x08000000, 0x0803FFFF}},
         {{0x08000000, 0x100}, {0x08020000, 0x100}}},
        // Refused before anything: a later run past the flash, padding over a page that is kept, an overlap.
        {"a run one byte past the flash",
         {{0x08000000, 0x100}, {0x0803FF00, 0x101}},
         0,
         0,
         false,
         false,
         {},
         {},
         u"下载文件过大，下载位置超出范围！"},
        // A line the file fills in part on a page that is kept takes 0xFF beside the file where the chip is erased
        // there, and is refused where it holds data or cannot be read.
        {"a tail in a kept page, erased", {{0x08001230, 0x123}}, 0, 2, false, false, {}, {{0x08001230, 0x130}}},
        {"a start off the line in a kept page, erased",
         {{0x08001234, 0x20}},
         3,
         2,
         false,
         false,
         {},
         {{0x08001230, 0x28}}},
        {"a start off the line in the kept front page, erased",
         {{0x08000834, 0x1000}},
         0,
         0,
         true,
         false,
         {{0x08001000, 0x08001FFF}},
         {{0x08000830, 0x1010}}},
        {"a tail in a kept page holding data",
         {{0x08001230, 0x123}},
         0,
         2,
         false,
         false,
         {},
         {},
         u"0x08001350处的16字节写入行未被下载数据填满，且该页不擦除，不能补0xFF！",
         Chip::DataBeside},
        {"a tail in a kept page over data",
         {{0x08001230, 0x123}},
         0,
         2,
         false,
         false,
         {},
         {},
         u"0x08001230处的16字节写入行在不擦除的页中已有其他数据，不能写入！",
         Chip::DataUnder},
        {"a start off the line in the kept behind page holding data",
         {{0x08001234, 0x20}},
         3,
         0,
         false,
         true,
         {},
         {},
         u"0x08001230处的8字节写入行未被下载数据填满",
         Chip::DataBeside},
        {"a kept page that cannot be read",
         {{0x08001230, 0x123}},
         0,
         2,
         false,
         false,
         {},
         {},
         u"0x08001230处的16字节写入行所在的页不擦除，读不出",
         Chip::Unreadable},
        // Lines a cut download wrote already hold the file: they are not written again.
        {"a retry over the kept page",
         {{0x08001230, 0x123}},
         0,
         2,
         false,
         false,
         {},
         {{0x08001300, 0x60}},
         nullptr,
         Chip::FileUpTo0x1300},
        {"a retry, front box",
         {{0x08000830, 0x1000}},
         0,
         0,
         true,
         false,
         {{0x08001000, 0x08001FFF}},
         {{0x08001000, 0x830}},
         nullptr,
         Chip::FileUpTo0x1300},
        {"overlapping runs",
         {{0x08000000, 0x100}, {0x080000F0, 0x20}},
         0,
         0,
         false,
         false,
         {},
         {},
         u"下载地址有重叠，请确认！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> data;
        std::vector<ImageRun> runs;
        for (const RunAt& r : c.runs)
            data.emplace_back(r.size, static_cast<uint8_t>(data.size() + 1));
        for (size_t k = 0; k < c.runs.size(); ++k) {
            ImageRun run;
            run.segment = static_cast<uint32_t>(k);
            run.start = c.runs[k].start;
            run.bytes = data[k];
            run.fileBytes = c.runs[k].size;
            runs.push_back(run);
        }
        const ImageRules rules = Series0Rules(c.iface, c.eraseMode, c.front, c.behind);

        // The file's byte at an address, -1 where it gives none.
        const auto fileByte = [&](uint64_t at) {
            int value = -1;
            for (size_t k = 0; k < c.runs.size(); ++k) {
                if (at >= c.runs[k].start && at < uint64_t{c.runs[k].start} + c.runs[k].size)
                    value = data[k][at - c.runs[k].start];
            }
            return value;
        };
        int reads = 0;
        const ChipBytesReader readChip = [&](uint32_t address, uint32_t length) -> std::optional<std::vector<uint8_t>> {
            ++reads;
            if (c.chip == Chip::Unreadable) return std::nullopt;
            std::vector<uint8_t> bytes(length, 0xFF);
            for (uint32_t b = 0; b < length; ++b) {
                const int file = fileByte(address + b);
                if (c.chip == Chip::DataUnder || (c.chip == Chip::DataBeside && file < 0)) bytes[b] = 0x5A;
                if (c.chip == Chip::FileUpTo0x1300 && address + b < 0x08001300) bytes[b] = file < 0 ? 0xFF : file;
            }
            return bytes;
        };

        const ImagePlanning planning = PlanImageWrites(runs, rules, readChip);

        if (RowEndsAtVerdict(planning, c.refusal)) continue;
        const std::vector<EraseRange> erases = ErasesOf(planning.plan);
        EXPECT_EQ(erases, c.erases);
        std::vector<Write> writes;
        for (const PlannedWrite& w : planning.plan.writes) {
            writes.push_back({w.address, static_cast<uint32_t>(w.bytes.size())});
            // Every byte a write carries is the file's, or 0xFF where the file gives none.
            for (uint32_t b = 0; b < w.bytes.size(); ++b)
                ASSERT_EQ(w.bytes[b], fileByte(uint64_t{w.address} + b) < 0 ? 0xFF : fileByte(uint64_t{w.address} + b))
                    << std::hex << uint64_t{w.address} + b;
        }
        EXPECT_EQ(writes, c.writes);
        // Only where no erase reaches is the chip asked.
        const bool keepsLines = c.eraseMode == 2 || ((c.front || c.behind) && c.eraseMode == 0);
        if (!keepsLines) {
            EXPECT_EQ(reads, 0);
        }
    }
}

// An enciphered image goes whole, as loaded: the chip checks its CRC over all of it before it programs a byte and
// programs only erased bytes. So its lines on a page no erase reaches are read like a file's, and any of them that
// holds data refuses the image with nothing planned; none is left out as already held. Its start must lie on the
// interface's line.
TEST(ImagePlan, AnEncipheredImageGoesWholeAndOnlyOverErasedLines) {
    // Behind its 4-byte CRC, 0x1400 bytes of ciphertext over the series-0 chip's 2 KB pages 0x08001000-0x080027FF.
    constexpr uint32_t kStart = 0x08001200, kCipher = 0x1400;
    struct EncCase {
        const char* name;
        uint8_t iface;
        uint8_t eraseMode;
        bool front, behind;
        Chip chip;
        std::vector<EraseRange> erases;
        const char16_t* refusal = nullptr;  // the start of the refusal's text
        uint32_t start = kStart;
    };
    const EncCase cases[] = {
        {"by file size", 0, 0, false, false, Chip::DataUnder, {{0x08001000, 0x080027FF}}},
        {"whole chip", 3, 1, false, false, Chip::DataUnder, {{0x08000000, 0x0803FFFF}}},
        {"front box, erased", 0, 0, true, false, Chip::Erased, {{0x08001800, 0x080027FF}}},
        {"behind box, erased", 3, 0, false, true, Chip::Erased, {{0x08001000, 0x08001FFF}}},
        {"no erase, erased", 0, 2, false, false, Chip::Erased, {}},
        {"front box over data",
         0,
         0,
         true,
         false,
         Chip::DataUnder,
         {},
         u"0x08001200处的16字节写入行在不擦除的页中已有其他数据，不能写入！"},
        {"behind box over data",
         3,
         0,
         false,
         true,
         Chip::DataUnder,
         {},
         u"0x08002000处的8字节写入行在不擦除的页中已有其他数据，不能写入！"},
        {"no erase over data",
         3,
         2,
         false,
         false,
         Chip::DataUnder,
         {},
         u"0x08001200处的8字节写入行在不擦除的页中已有其他数据，不能写入！"},
        // A download cut part way left the image's first lines: the chip checks the image whole, so they cannot be
        // left out, nor programmed again.
        {"no erase, the image's first lines held",
         0,
         2,
         false,
         false,
         Chip::FileUpTo0x1300,
         {},
         u"0x08001200处的16字节写入行在不擦除的页中已有其他数据，不能写入！"},
        {"a kept page that cannot be read",
         0,
         0,
         true,
         false,
         Chip::Unreadable,
         {},
         u"0x08001200处的16字节写入行所在的页不擦除，读不出"},
        // The I2C boot loader moves 16-byte lines too, though the start rule of its range says nothing of them.
        {"a start off the I2C line",
         5,
         0,
         false,
         false,
         Chip::Erased,
         {},
         u"下载起始地址不是16字节对齐！其下最近的对齐起始地址为0x08001200。",
         kStart + 8},
    };
    std::vector<uint8_t> image(4 + kCipher);
    for (size_t b = 0; b < image.size(); ++b)
        image[b] = static_cast<uint8_t>(b * 7 + 3);
    for (const EncCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRun run;
        run.start = c.start;
        run.bytes = image;
        run.fileBytes = static_cast<uint32_t>(image.size());
        run.enciphered = true;
        const ImageRules rules = Series0Rules(c.iface, c.eraseMode, c.front, c.behind);
        std::vector<std::pair<uint32_t, uint32_t>> reads;
        const ChipBytesReader readChip = [&](uint32_t address, uint32_t length) -> std::optional<std::vector<uint8_t>> {
            reads.emplace_back(address, length);
            if (c.chip == Chip::Unreadable) return std::nullopt;
            std::vector<uint8_t> bytes(length, 0xFF);
            for (uint32_t b = 0; b < length; ++b) {
                const uint32_t at = address + b;
                const bool under = at >= c.start && at < c.start + kCipher;
                if (c.chip == Chip::DataUnder && under) bytes[b] = 0x5A;
                if (c.chip == Chip::FileUpTo0x1300 && under && at < 0x08001300) bytes[b] = image[4 + at - c.start];
            }
            return bytes;
        };

        const ImagePlanning planning = PlanImageWrites(std::span<const ImageRun>(&run, 1), rules, readChip);

        if (RowEndsAtVerdict(planning, c.refusal)) continue;
        const std::vector<EraseRange> erases = ErasesOf(planning.plan);
        EXPECT_EQ(erases, c.erases);
        ASSERT_EQ(planning.plan.writes.size(), 1u);
        const PlannedWrite& write = planning.plan.writes[0];
        EXPECT_TRUE(write.enciphered);
        EXPECT_EQ(write.address, c.start);
        EXPECT_TRUE(write.bytes == image) << "the image is not sent whole, as loaded";
        // Every byte of the ciphertext an erase does not reach was read before anything changes.
        for (uint32_t at = c.start; at < c.start + kCipher; ++at) {
            const bool erased = std::any_of(erases.begin(), erases.end(),
                                            [&](const EraseRange& e) { return at >= e.first && at <= e.last; });
            const bool read = std::any_of(reads.begin(), reads.end(),
                                          [&](const auto& r) { return at >= r.first && at - r.first < r.second; });
            if (!erased && !read) {
                ADD_FAILURE() << std::hex << "0x" << at << " was programmed without being read";
                break;
            }
        }
    }
}

// The SRAM windows, which the job never erases, take a file filled out to the interface's lines with 0xFF: the
// window is judged by the file's own bytes, and the padding after them never reaches past the window's end.
TEST(ImagePlan, TheSramWindowsTakeTheFileFilledOutToWholeLines) {
    struct SramCase {
        const char* name;
        uint8_t series, area, iface;
        uint32_t start, size;
        uint32_t written;                   // 0 when refused
        const char16_t* refusal = nullptr;  // the start of the refusal's text
    };
    // Series 12's window 0x20000500-0x200017FF, series 11's 0x20001000-0x20003FFF; USART moves 16-byte lines.
    const SramCase cases[] = {
        {"16k + 8 bytes on a line, USART", 12, 1, 0, 0x20000500, 0x108, 0x110},
        {"ending 8 bytes before the window's end, USART", 12, 1, 0, 0x20001700, 0xF8, 0x100},
        {"ending on the window's last byte, USART", 11, 2, 0, 0x20003F00, 0x100, 0x100},
        {"ending 8 bytes past the window, USART", 11, 2, 0, 0x20003F00, 0x108, 0, u"下载文件过大，下载位置超出范围！"},
        {"16k + 8 bytes, CMSIS-DAP", 12, 1, 3, 0x20000500, 0x108, 0x108},
    };
    for (const SramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file(c.size, 0x3C);
        ImageRun run;
        run.memory = RunMemory::Unerased;
        run.area = c.area;
        run.start = c.start;
        run.bytes = file;
        run.fileBytes = c.size;
        ImageRules rules;
        rules.line = WriteLineOf(c.iface);
        rules.pageSize = 512;
        rules.eraseMode = 0;
        rules.whole = {c.series, c.iface, c.area, 64.0, 0};
        rules.range = {c.iface, c.series, c.area, 64.0, 0};
        const ChipBytesReader readChip = [](uint32_t, uint32_t) -> std::optional<std::vector<uint8_t>> {
            ADD_FAILURE() << "memory that is never erased was read";
            return std::nullopt;
        };

        const ImagePlanning planning = PlanImageWrites(std::span<const ImageRun>(&run, 1), rules, readChip);

        if (RowEndsAtVerdict(planning, c.refusal)) continue;
        EXPECT_TRUE(planning.plan.erases.empty());
        ASSERT_EQ(planning.plan.writes.size(), 1u);
        const PlannedWrite& write = planning.plan.writes[0];
        EXPECT_EQ(write.address, c.start);
        ASSERT_EQ(write.bytes.size(), c.written);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), write.bytes.begin()));
        EXPECT_TRUE(std::all_of(write.bytes.begin() + c.size, write.bytes.end(), [](uint8_t b) { return b == 0xFF; }));
        // The file's own last byte is the range the step reports.
        EXPECT_EQ(write.last, c.start + c.size - 1);
    }
}

}  // namespace
