// The image plan of a whole file: each page it touches erased once (the cross-page boxes speak of the chip beside
// the file, not of the gaps between its runs), writes of whole lines padded only inside erased pages, and any run
// the chip cannot take refused with nothing planned.
#include <gtest/gtest.h>

#include <vector>

#include "app/ImagePlan.h"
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

struct Case {
    const char* name;
    std::vector<RunAt> runs;
    uint8_t iface;
    uint8_t eraseMode;
    bool front, behind;
    std::vector<EraseRange> erases;
    std::vector<Write> writes;
    const char16_t* refusal = nullptr;  // the start of the refusal's text
};

TEST(ImagePlan, ErasesEachPageOnceAndPadsOnlyErasedPages) {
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
        {"a tail in a kept page", {{0x08001230, 0x123}}, 0, 2, false, false, {}, {}, u"0x08001350处的16字节写入行"},
        {"a start off the line in a kept page",
         {{0x08001234, 0x20}},
         3,
         2,
         false,
         false,
         {},
         {},
         u"下载起始地址不是8字节对齐！"},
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
        ImageRules rules;
        rules.line = WriteLineOf(c.iface);
        rules.pageSize = 2048;
        rules.eraseMode = c.eraseMode;
        rules.frontKeepsPage = c.front;
        rules.behindKeepsPage = c.behind;
        rules.whole = {0, c.iface, 0, 256.0, 0};
        rules.range = {c.iface, 0, 0, 256.0, 0};

        const ImagePlanning planning = PlanImageWrites(runs, rules);

        if (c.refusal != nullptr) {
            ASSERT_TRUE(planning.refusal.has_value());
            EXPECT_EQ(planning.refusal->rfind(TranslateText(c.refusal), 0), 0u) << fw::TextToUtf8(*planning.refusal);
            EXPECT_TRUE(planning.plan.erases.empty());
            EXPECT_TRUE(planning.plan.writes.empty());
            continue;
        }
        ASSERT_FALSE(planning.refusal.has_value()) << fw::TextToUtf8(*planning.refusal);
        std::vector<EraseRange> erases;
        for (const PlannedErase& e : planning.plan.erases)
            erases.push_back(e.range);
        EXPECT_EQ(erases, c.erases);
        std::vector<Write> writes;
        for (const PlannedWrite& w : planning.plan.writes) {
            writes.push_back({w.address, static_cast<uint32_t>(w.bytes.size())});
            // Every byte a write carries is the file's, or 0xFF where the file gives none.
            for (uint32_t b = 0; b < w.bytes.size(); ++b) {
                const uint64_t at = uint64_t{w.address} + b;
                int expected = 0xFF;
                for (size_t k = 0; k < c.runs.size(); ++k) {
                    if (at >= c.runs[k].start && at < uint64_t{c.runs[k].start} + c.runs[k].size)
                        expected = data[k][at - c.runs[k].start];
                }
                ASSERT_EQ(w.bytes[b], expected) << std::hex << at;
            }
        }
        EXPECT_EQ(writes, c.writes);
    }
}

}  // namespace
