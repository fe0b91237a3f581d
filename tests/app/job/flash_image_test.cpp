// After a download the flash holds what the file says and nothing else changed: the file's bytes as objcopy reads
// the file, erased bytes only in pages the erase mode erases, and the chip's own bytes everywhere else, whatever the
// interface's write line, the erase mode, the chip's bytes beside the file or a cut download before. The same holds
// for the external flash with its CRC lines and for the SRAM windows. A file the chip cannot take is refused before
// anything on the chip changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/job/DownloadFiles.h"
#include "tests/app/job/EncipheredFile.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/job/JobFixture.h"
#include "tests/core/HexFixtures.h"
#include "tests/framework/ParamTestName.h"

namespace {

constexpr uint32_t kBase = 0x08000000;
constexpr uint32_t kFlashBytes = 256 * 1024;  // the series-0 chip
constexpr uint32_t kPage = 2048;

// What the chip holds before the download: no byte of it is 0xFF, so that any erased or padded byte shows.
uint8_t ChipByte(uint32_t offset) { return static_cast<uint8_t>((offset * 13 + 5) % 251); }

// A run's records back to front, as some linkers write them.
std::string BackToFront(const hexfile::Run& run) {
    std::string text = hexfile::Record(0, 4, {static_cast<uint8_t>(run.address >> 24), uint8_t(run.address >> 16)});
    for (size_t at = run.bytes.size(); at > 0;) {
        const size_t n = at % 16 == 0 ? 16 : at % 16;
        at -= n;
        text += hexfile::Record(static_cast<uint16_t>(run.address + at), 0,
                                std::vector<uint8_t>(run.bytes.begin() + at, run.bytes.begin() + at + n));
    }
    return text + ":00000001FF\r\n";
}

struct File {
    const char* name;
    std::string hex;  // empty: a bin file
    std::vector<uint8_t> bin;
    uint32_t binStart = 0;
    // The widest write line (1, 8 or 16) on which every run starts and ends: on a narrower one nothing is padded.
    uint32_t wholeLines;
    bool pastTheFlash = false;
};

std::vector<File> Files() {
    using hexfile::Pattern;
    using hexfile::Text;
    return {
        // A vector table and code, then .rodata at ALIGN(256) in the same page.
        {"runs sharing a page", Text({{kBase, Pattern(0x1C8, 3)}, {kBase + 0x200, Pattern(0x100, 4)}}), {}, 0, 8},
        {"two runs in one page", Text({{kBase, Pattern(0x100, 5)}, {kBase + 0x200, Pattern(0x100, 6)}}), {}, 0, 16},
        {"records back to front", BackToFront({kBase + 0x800, Pattern(0x90, 7)}), {}, 0, 16},
        {"a run ending on a page's last byte", Text({{kBase + 0x808, Pattern(0x7F8, 8)}}), {}, 0, 8},
        // Code, then a table the linker placed far on a 4-byte line, across a page boundary.
        {"a run off the line", Text({{kBase, Pattern(0x130, 9)}, {0x0803E7F4, Pattern(0x2C, 10)}}), {}, 0, 4},
        {"a run one byte past the flash",
         Text({{kBase, Pattern(0x100, 11)}, {kBase + kFlashBytes - 0x100, Pattern(0x101, 12)}}),
         {},
         0,
         16,
         true},
        {"a file ending on the flash's last byte", Text({{kBase + kFlashBytes - 0xF8, Pattern(0xF8, 13)}}), {}, 0, 8},
        {"one run", Text({{kBase + 0x1000, Pattern(0x1000, 14)}}), {}, 0, 16},
        {"a bin off the page", {}, Pattern(0x123, 15), 0x08001230, 1},
    };
}

struct Mode {
    const char* name;
    uint8_t eraseMode;
    bool front, behind;
};

constexpr Mode kModes[] = {
    {"by file size", 0, false, false},
    {"by file size, front page kept", 0, true, false},
    {"by file size, behind page kept", 0, false, true},
    {"whole chip", 1, false, false},
    {"no erase", 2, false, false},
};

struct Interface {
    const char* name;
    uint8_t iface;
    uint32_t line;  // the write line the interface needs
};

constexpr Interface kInterfaces[] = {
    {"USART", OV_IFACE_USART, 16},     {"USB DFU", OV_IFACE_USB_DFU, 16}, {"CMSIS-DAP", OV_IFACE_SWD_CMSIS_DAP, 8},
    {"J-Link", OV_IFACE_SWD_JLINK, 1}, {"I2C", OV_IFACE_I2C, 16},
};

// What the chip holds before the download where the file goes; everywhere else it holds its own bytes.
enum class Beside {
    Blank,           // 0xFF on the file's bytes only, its own bytes beside them in the lines the file shares
    ErasedLines,     // 0xFF on every 16-byte line the file touches, as on a chip erased beforehand
    DataInLastLine,  // as ErasedLines, but the file's last byte holds data of the chip
};

struct ChipState {
    const char* name;
    Beside beside;
};

constexpr ChipState kChipStates[] = {
    {"blank under the file", Beside::Blank},
    {"erased in the file's lines", Beside::ErasedLines},
    {"data in the file's last line", Beside::DataInLastLine},
};

constexpr int kNotInFile = -1;

// The file's byte at each flash offset (kNotInFile where it gives none), from objcopy: a byte both gap fills agree
// on is the file's.
std::vector<int> FileImage(const fw::testing::TempFolder& dir, const File& file) {
    const std::string hex = file.hex.empty() ? hexfix::ObjcopyHex(dir, file.bin, file.binStart) : file.hex;
    dir.Write("oracle.hex", hex);
    const std::string zeros = hexfix::ObjcopyBinary(dir, "oracle.hex", 0x00);
    const std::string ones = hexfix::ObjcopyBinary(dir, "oracle.hex", 0xFF);
    EXPECT_EQ(zeros.size(), ones.size());
    // objcopy's image starts at the file's lowest address: the first data record's, its records being in order.
    uint32_t lowest = 0xFFFFFFFF;
    uint32_t upper = 0;
    for (size_t at = hex.find(':'); at != std::string::npos; at = hex.find(':', at + 1)) {
        const auto field = [&](size_t offset, size_t digits) {
            return static_cast<uint32_t>(std::stoul(hex.substr(at + offset, digits), nullptr, 16));
        };
        const uint32_t type = field(7, 2);
        if (type == 4) upper = field(9, 4) << 16;
        if (type == 0) lowest = std::min(lowest, upper | field(3, 4));
    }
    std::vector<int> image(kFlashBytes, kNotInFile);
    for (size_t k = 0; k < zeros.size() && k < ones.size(); ++k) {
        const uint64_t offset = uint64_t{lowest} + k - kBase;
        if (zeros[k] == ones[k] && offset < kFlashBytes) image[offset] = static_cast<uint8_t>(zeros[k]);
    }
    return image;
}

class FlashImage : public JobTest {
protected:
    // The chip before the download: its own bytes, blank where the state says, so that a download without an erase
    // can program the file.
    static std::vector<uint8_t> ChipBefore(const std::vector<int>& image, Beside beside = Beside::Blank) {
        const auto bytes = static_cast<uint32_t>(image.size());
        std::vector<uint8_t> flash(bytes);
        for (uint32_t k = 0; k < bytes; ++k)
            flash[k] = image[k] == kNotInFile ? ChipByte(k) : 0xFF;
        if (beside == Beside::Blank) return flash;
        uint32_t last = 0;
        for (uint32_t k = 0; k < bytes; ++k) {
            if (image[k] == kNotInFile) continue;
            std::fill_n(flash.begin() + k / 16 * 16, 16, 0xFF);
            last = k;
        }
        if (beside == Beside::DataInLastLine) flash[last] = static_cast<uint8_t>(image[last] ^ 0x5A);
        return flash;
    }

    // Whether flash, after a download that succeeded, is the file over the chip before it: the file's bytes where
    // it gives them, erased bytes only in pages the mode erases, the chip's own bytes everywhere else.
    static void ExpectFileOverChip(const std::vector<uint8_t>& flash, const std::vector<int>& image,
                                   const std::vector<uint8_t>& before, const Mode& mode, uint32_t page = kPage) {
        const auto bytes = static_cast<uint32_t>(flash.size());
        std::vector<bool> filePage(bytes / page, false);
        for (uint32_t k = 0; k < bytes; ++k)
            filePage[k / page] = filePage[k / page] || image[k] != kNotInFile;
        int wrong = 0;
        for (uint32_t k = 0; k < bytes && wrong < 5; ++k) {
            bool right;
            if (image[k] != kNotInFile) {
                right = flash[k] == image[k];
            } else if (mode.eraseMode == 1) {
                right = flash[k] == 0xFF;
            } else if (mode.eraseMode == 2 || !filePage[k / page]) {
                right = flash[k] == before[k];  // kept
            } else if (!mode.front && !mode.behind) {
                right = flash[k] == 0xFF;  // the file's pages are erased
            } else {
                right = flash[k] == 0xFF || flash[k] == before[k];
            }
            if (!right) {
                ++wrong;
                ADD_FAILURE() << std::hex << "0x" << kBase + k << " holds 0x" << int(flash[k]);
            }
        }
    }

    // A fresh series-0 chip holding before on the interface, the mode chosen and the file loaded.
    void Start(uint8_t iface, const std::vector<uint8_t>& before, const Mode& mode, const File& file) {
        Fresh();
        ovsim::ChipSpec chip = ChipOfSeries(0);
        chip.flash = before;
        Attach(iface, chip);
        settings.eraseMode = mode.eraseMode;
        settings.frontKeepsPage = mode.front;
        settings.behindKeepsPage = mode.behind;
        Load(file);
    }

    void Load(const File& file) {
        const auto log = [](const fw::Text&, uint32_t) {};
        if (file.hex.empty()) {
            // The loader pads an enciphered file's ciphertext, told by its name.
            const std::string name = std::string(file.name).ends_with(".enc") ? "app.enc" : "app.bin";
            folder.Write(name, std::string(file.bin.begin(), file.bin.end()));
            ASSERT_TRUE(LoadBinFile(folder.Wide(name), items[0], log));
            items[0].addressText[0] = fw::Format(u"%08X", file.binStart);
            settings.fileExt = u"bin";
        } else {
            folder.Write("app.hex", file.hex);
            uint8_t writeOptionBytes = 0;
            ASSERT_TRUE(
                LoadHexFile(folder.Wide("app.hex"), 0, items[0], writeOptionBytes, settings.fileOptionBytes, log));
            settings.fileExt = u"hex";
        }
        items[0].enabled = 1;
        TakeSegmentAddresses(items);
    }
};

// One test per file and chip state: under ThreadSanitizer on a busy machine all of them in one test ran out of its
// time limit, and one file's chip states took nearly a third of it.
class FlashImageOfFileOverChip : public FlashImage, public testing::WithParamInterface<std::tuple<File, ChipState>> {};

TEST_P(FlashImageOfFileOverChip, TheFlashIsTheFileAndTheChipBesideItIsKept) {
    const File& file = std::get<0>(GetParam());
    const ChipState& state = std::get<1>(GetParam());
    const std::vector<int> image = FileImage(folder, file);
    ASSERT_NE(std::count_if(image.begin(), image.end(), [](int b) { return b != kNotInFile; }), 0) << file.name;
    uint32_t lastByte = 0;
    for (uint32_t k = 0; k < kFlashBytes; ++k)
        lastByte = image[k] != kNotInFile ? k : lastByte;
    const std::vector<uint8_t> before = ChipBefore(image, state.beside);
    for (const Mode& mode : kModes) {
        for (const Interface& iface : kInterfaces) {
            SCOPED_TRACE(testing::Message()
                         << file.name << ", " << state.name << ", " << mode.name << ", " << iface.name);
            Start(iface.iface, before, mode, file);
            ovsim::ClearCallLog();

            RunOnWorker();

            const std::vector<uint8_t> flash = Flash(kBase, kFlashBytes);
            const bool padded = iface.line > file.wholeLines;
            const bool erasesAll = mode.eraseMode == 1 || (mode.eraseMode == 0 && !mode.front && !mode.behind);
            // Where the chip is erased in the file's lines, every mode takes the file.
            const bool mustPass = !file.pastTheFlash && (erasesAll || state.beside == Beside::ErasedLines ||
                                                         (state.beside == Beside::Blank && !padded));
            // Flash takes no program over data: without an erase that line is refused.
            const bool mustRefuse =
                file.pastTheFlash || (state.beside == Beside::DataInLastLine && mode.eraseMode == 2);
            if (g_passCount == 0) {
                EXPECT_FALSE(mustPass) << "refused";
                EXPECT_EQ(g_failCount, 1);
                // Refused before the first change: not one byte differs, nothing was erased or written.
                EXPECT_TRUE(flash == before) << "a refused download changed the chip";
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
                if (file.pastTheFlash) {
                    EXPECT_TRUE(host->HasLine(u"下载文件过大，下载位置超出范围！", kStatusFailure));
                } else if (mustRefuse) {
                    // The refusal names the line the chip cannot take.
                    const uint32_t line = std::max<uint32_t>(iface.line, 1);
                    const fw::Text named =
                        fw::Format(u"0x%08X处的%d字节写入行", kBase + lastByte / line * line, static_cast<int>(line));
                    EXPECT_TRUE(host->HasLineStartingWith(named, kStatusFailure)) << fw::TextToUtf8(named);
                }
                continue;
            }
            EXPECT_FALSE(mustRefuse) << "downloaded over the chip's data";
            ExpectFileOverChip(flash, image, before, mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FlashImage, FlashImageOfFileOverChip,
                         testing::Combine(testing::ValuesIn(Files()), testing::ValuesIn(kChipStates)),
                         [](const auto& row) {
                             return fw::testing::ParamTestName(std::string(std::get<0>(row.param).name) + ", " +
                                                               std::get<1>(row.param).name);
                         });

// A download cut part way and tried again: the lines the cut attempt wrote on a page no erase reaches already hold
// the file, so the retry leaves them as they are and finishes the rest, with either box and without an erase.
// One test per interface, as one for them all came near its time limit under ThreadSanitizer on a busy machine.
class FlashImageOverInterface : public FlashImage, public testing::WithParamInterface<Interface> {};

TEST_P(FlashImageOverInterface, ARetryAfterACutDownloadFinishesTheFile) {
    const Interface& iface = GetParam();
    const File file{"a bin across pages", {}, hexfile::Pattern(0x3230, 16), 0x08000830, 16};
    const std::vector<int> image = FileImage(folder, file);
    const std::vector<uint8_t> before = ChipBefore(image, Beside::ErasedLines);
    const Mode modes[] = {kModes[1], kModes[2], {"by file size, both pages kept", 0, true, true}, kModes[4]};
    for (const Mode& mode : modes) {
        const uint32_t packet =
            iface.iface == OV_IFACE_SWD_CMSIS_DAP || iface.iface == OV_IFACE_SWD_JLINK ? kPage : 128;
        const int packets = static_cast<int>((file.bin.size() + packet - 1) / packet);
        for (const int cut : {2, 3, 40, packets - 1}) {
            if (cut >= packets) continue;
            SCOPED_TRACE(testing::Message() << mode.name << ", " << iface.name << ", cut at packet " << cut);
            Start(iface.iface, before, mode, file);
            ovsim::InjectAfterPackets(cut, CMD_STATUS_LAST_ERROR);
            RunOnWorker();
            ASSERT_EQ(g_failCount, 1) << "the cut download failed";
            ovsim::ClearFaults();

            RunOnWorker();

            EXPECT_EQ(g_passCount, 1) << "the retry was refused";
            ExpectFileOverChip(Flash(kBase, kFlashBytes), image, before, mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FlashImage, FlashImageOverInterface, testing::ValuesIn(kInterfaces),
                         [](const auto& iface) { return fw::testing::ParamTestName(iface.param.name); });

// A line on a page no erase reaches is written only once the chip has shown what it holds there: a chip that does
// not answer the read (read protection, a failed or short read) is refused before anything changes, naming the
// line.
TEST_F(FlashImage, AKeptLineTheChipDoesNotShowIsRefusedUntouched) {
    const File file{"a bin off the line", {}, hexfile::Pattern(0x123, 15), 0x08001230, 1};
    const std::vector<int> image = FileImage(folder, file);
    const std::vector<uint8_t> before = ChipBefore(image, Beside::ErasedLines);
    struct Case {
        const char* name;
        int level;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"read protection", 1, [] {}},
        {"the read fails", 0, [] { ovsim::InjectStatus(ovsim::Fn::SendCommand, 1, 0xB000); }},
        {"the read comes back short", 0, [] { ovsim::InjectShortRead(ovsim::Fn::SendCommand, 1, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(OV_IFACE_USART, before, kModes[4], file);
        if (c.level != 0) ovsim::MakeProtected(m_name, c.level);
        c.fault();
        ovsim::ClearCallLog();

        RunOnWorker();

        EXPECT_EQ(g_failCount, 1);
        EXPECT_TRUE(Flash(kBase, kFlashBytes) == before) << "a refused download changed the chip";
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
        EXPECT_TRUE(host->HasLineStartingWith(u"0x08001230处的16字节写入行所在的页不擦除，读不出", kStatusFailure));
    }
}

// Download items are laid out together: two items never share a write line (one's padding would be written over
// the other's bytes), two runs of one item never share a byte, and a page two items share with the front box ticked
// is erased by neither, even where the later item ends on the earlier one's first page and would erase it as its
// own last page.
TEST_F(FlashImage, ItemsAndRunsBesideEachOther) {
    using hexfile::Pattern;
    struct Item {
        uint32_t start;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<hexfile::Run>> items;  // each item's HEX runs
        Mode mode;
        uint8_t iface;
        bool refused;
        uint32_t keptFirst = 0x200, keptEnd = 0x230;  // offsets of the shared page's bytes that stay the chip's own
    };
    // The series-4 chip: 32 KB of flash in 512-byte pages, no USER partitions, so that items may share a page.
    constexpr uint32_t kBytes = 32 * 1024, kSmallPage = 512;
    const Case cases[] = {
        {"two items sharing a write line",
         {{{kBase + 0x200, Pattern(0x1C8, 3)}}, {{kBase + 0x3C8, Pattern(0x38, 4)}}},
         kModes[0],
         OV_IFACE_USART,
         true},
        {"two runs of one item sharing one byte",
         {{{kBase + 0x200, Pattern(0x100, 5)}, {kBase + 0x2FF, Pattern(0x10, 6)}}},
         kModes[0],
         OV_IFACE_USART,
         true},
        {"two items on one page, front box",
         {{{kBase + 0x230, Pattern(0x80, 7)}}, {{kBase + 0x300, Pattern(0x300, 8)}}},
         kModes[1],
         OV_IFACE_USART,
         false},
        {"two items on one page, front box, off the line",
         {{{kBase + 0x234, Pattern(0x79, 9)}}, {{kBase + 0x308, Pattern(0x2F4, 10)}}},
         kModes[1],
         OV_IFACE_SWD_CMSIS_DAP,
         false},
        {"the second item ending on the first item's first page, before its start, front box",
         {{{kBase + 0x300, Pattern(0x300, 11)}}, {{kBase + 0x100, Pattern(0x180, 12)}}},
         kModes[1],
         OV_IFACE_USART,
         false,
         0x280,
         0x300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::vector<hexfile::Run> all;
        for (const auto& item : c.items)
            all.insert(all.end(), item.begin(), item.end());
        std::vector<int> image(kBytes, kNotInFile);
        for (const hexfile::Run& run : all) {
            for (size_t b = 0; b < run.bytes.size(); ++b)
                image[run.address - kBase + b] = run.bytes[b];
        }
        const std::vector<uint8_t> before = ChipBefore(image, Beside::ErasedLines);
        ovsim::ChipSpec chip = ChipOfSeries(4);
        chip.flash = before;
        Attach(c.iface, chip);
        settings.eraseMode = c.mode.eraseMode;
        settings.frontKeepsPage = c.mode.front;
        settings.behindKeepsPage = c.mode.behind;
        settings.fileExt = u"hex";
        const auto log = [](const fw::Text&, uint32_t) {};
        for (size_t i = 0; i < c.items.size(); ++i) {
            const std::string name = "item" + std::to_string(i) + ".hex";
            folder.Write(name, hexfile::Text(c.items[i]));
            uint8_t writeOptionBytes = 0;
            ASSERT_TRUE(LoadHexFile(folder.Wide(name), static_cast<int>(i), items[i], writeOptionBytes,
                                    settings.fileOptionBytes, log));
            items[i].enabled = 1;
        }
        TakeSegmentAddresses(items);
        ovsim::ClearCallLog();

        RunOnWorker();

        const std::vector<uint8_t> flash = Flash(kBase, kBytes);
        if (c.refused) {
            EXPECT_EQ(g_failCount, 1);
            EXPECT_TRUE(flash == before) << "a refused download changed the chip";
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
            EXPECT_TRUE(host->HasLine(u"下载地址有重叠，请确认！", kStatusFailure));
            continue;
        }
        if (g_passCount != 1) {
            ADD_FAILURE() << "refused";
            continue;
        }
        ExpectFileOverChip(flash, image, before, c.mode, kSmallPage);
        // The page both items share holds the chip's own bytes beside the items.
        EXPECT_TRUE(std::equal(flash.begin() + c.keptFirst, flash.begin() + c.keptEnd, before.begin() + c.keptFirst))
            << "the shared page was erased";
    }
}

// The external flash takes each segment with its CRC line after it (the CRC most significant byte first, then
// zeros to a whole 16-byte line). Those lines are placed with the file's runs before anything is erased: a run
// under another's CRC line is refused untouched, and runs apart take their bytes and CRC lines, erased first even
// where an earlier download left its own, with the flash beside them kept.
TEST_F(FlashImage, TheExternalFlashTakesEachRunWithItsCrcLine) {
    using hexfile::Pattern;
    constexpr uint8_t kExtId = 1;
    struct Case {
        const char* name;
        std::vector<hexfile::Run> runs;
        uint8_t eraseMode;
        bool refused;
    };
    const Case cases[] = {
        {"a run under the CRC line before it", {{0x1000, Pattern(0xF8, 3)}, {0x1100, Pattern(0x40, 4)}}, 0, true},
        {"the same, whole chip", {{0x1000, Pattern(0xF8, 3)}, {0x1100, Pattern(0x40, 4)}}, 1, true},
        {"runs a line apart", {{0x1000, Pattern(0xF8, 3)}, {0x1110, Pattern(0x40, 4)}}, 0, false},
        {"runs a line apart, whole chip", {{0x1000, Pattern(0xF8, 3)}, {0x1110, Pattern(0x40, 4)}}, 1, false},
    };
    const std::vector<uint8_t> beside = Pattern(0x100, 11);  // the external flash's own bytes at 0xE00 and 0x1200
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Attach(OV_IFACE_USART, ChipOfSeries(8));
        // What the external flash holds before: its own bytes beside the file, and the file with its CRC lines from
        // an earlier download of the same file where the file goes.
        for (const uint32_t at : {0xE00u, 0x1200u}) {
            ExtFlashImageDescriptor own{0, kExtId, at, beside.data(), static_cast<uint32_t>(beside.size()), 0, 0};
            ASSERT_EQ(OV_CMD_EXT_FLASH_DWNLD(slot().handle, &own, nullptr, nullptr, nullptr, nullptr, nullptr),
                      CMD_STATUS_OK);
        }
        settings.downloadArea = 4;
        settings.extId = kExtId;
        settings.eraseMode = c.eraseMode;
        settings.fileExt = u"hex";
        folder.Write("ext.hex", hexfile::Text(c.runs));
        uint8_t writeOptionBytes = 0;
        const auto log = [](const fw::Text&, uint32_t) {};
        ASSERT_TRUE(LoadHexFile(folder.Wide("ext.hex"), 2, items[2], writeOptionBytes, settings.fileOptionBytes, log));
        items[2].enabled = 1;
        TakeSegmentAddresses(items);
        std::vector<uint8_t> expected = ovsim::ReadExternalFlash(m_name, kExtId, 0, 0x2000);
        for (int attempt = 0; attempt < (c.refused ? 1 : 2); ++attempt) {
            SCOPED_TRACE(attempt == 0 ? "first download" : "the same file again");
            ovsim::ClearCallLog();
            const int passed = g_passCount;

            RunOnWorker();

            const std::vector<uint8_t> ext = ovsim::ReadExternalFlash(m_name, kExtId, 0, 0x2000);
            if (c.refused) {
                EXPECT_EQ(g_failCount, 1);
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::ExtFlashErase), 0);
                EXPECT_TRUE(ext == expected) << "a refused download changed the external flash";
                EXPECT_TRUE(
                    host->HasLine(u"0x00001000处的外设FLASH下载数据连同其后的校验码写到0x0000110F，"
                                  u"与0x00001100处的下载数据重叠！",
                                  kStatusFailure));
                continue;
            }
            if (g_passCount != passed + 1) {
                ADD_FAILURE() << "refused";
                continue;
            }
            if (c.eraseMode == 1) std::fill(expected.begin(), expected.end(), 0xFF);
            for (const hexfile::Run& run : c.runs) {
                std::vector<uint8_t> sent = run.bytes;
                sent.resize((sent.size() + 15) / 16 * 16, 0xFF);  // the loaded segment
                const uint32_t crc = enciphered::ReferenceCrc(sent);
                for (const int shift : {24, 16, 8, 0})
                    sent.push_back(static_cast<uint8_t>(crc >> shift));
                sent.resize((sent.size() + 15) / 16 * 16, 0x00);
                std::copy(sent.begin(), sent.end(), expected.begin() + run.address);
            }
            EXPECT_TRUE(ext == expected) << "the external flash is not the file with its CRC lines";
        }
    }
}

// The SRAM windows take a file up to their last byte: the range is the file's own, not the loader's padding, and
// the window's bytes beside the file are kept. Over the boot loader's 16-byte lines a file of 16k + 8 bytes takes
// 16k + 16, 0xFF after the file, and one ending within the window's last line fills it to the window's end and no
// further; a file past the window is refused with the window as it was.
TEST_F(FlashImage, TheSramWindowsTakeAFileEndingOnTheirLastByte) {
    struct Case {
        const char* name;
        uint8_t series, area, iface;
        uint32_t windowFirst, start, windowLast;
        uint32_t size = 0;  // 0: up to the window's last byte
        bool refused = false;
    };
    const Case cases[] = {
        {"series 12, area 1", 12, 1, OV_IFACE_SWD_CMSIS_DAP, 0x20000500, 0x20000508, 0x200017FF},
        {"series 11, area 2", 11, 2, OV_IFACE_SWD_CMSIS_DAP, 0x20001000, 0x20001008, 0x20003FFF},
        {"series 12, 16k + 8 bytes over USART", 12, 1, OV_IFACE_USART, 0x20000500, 0x20000600, 0x200017FF, 0x108},
        {"series 12, ending 8 bytes before the window's end over USART", 12, 1, OV_IFACE_USART, 0x20000500, 0x20001700,
         0x200017FF, 0xF8},
        {"series 11, 16k + 8 bytes over USART", 11, 2, OV_IFACE_USART, 0x20001000, 0x20001010, 0x20003FFF, 0x208},
        {"series 11, ending 8 bytes past the window over USART", 11, 2, OV_IFACE_USART, 0x20001000, 0x20003F00,
         0x20003FFF, 0x108, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Attach(c.iface, ChipOfSeries(c.series));
        const uint32_t windowBytes = c.windowLast - c.windowFirst + 1;
        const std::vector<uint8_t> own = hexfile::Pattern(windowBytes, 12);
        const ImageDescriptor fill{0, c.windowFirst, own.data(), windowBytes, 0, nullptr};
        ASSERT_EQ(OV_CMD_FLASH_DWNLD(slot().handle, &fill, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_OK);
        const std::vector<uint8_t> past = ovsim::ReadMemory(m_name, c.windowLast + 1, 16);
        const std::vector<uint8_t> bin = hexfile::Pattern(c.size != 0 ? c.size : c.windowLast - c.start + 1, 13);
        settings.downloadArea = c.area;
        settings.eraseMode = 2;
        Load({"bin", {}, bin, c.start, 8});
        ovsim::ClearCallLog();

        RunOnWorker();

        const std::vector<uint8_t> window = ovsim::ReadMemory(m_name, c.windowFirst, windowBytes);
        EXPECT_EQ(ovsim::ReadMemory(m_name, c.windowLast + 1, 16), past) << "written past the window";
        if (c.refused) {
            EXPECT_EQ(g_failCount, 1);
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
            EXPECT_TRUE(window == own) << "a refused download changed the window";
            EXPECT_TRUE(host->HasLine(u"下载文件过大，下载位置超出范围！", kStatusFailure));
            continue;
        }
        if (g_passCount != 1) {
            ADD_FAILURE() << "refused";
            continue;
        }
        std::vector<uint8_t> expected = own;
        const auto at = static_cast<uint32_t>(c.start - c.windowFirst);
        std::copy(bin.begin(), bin.end(), expected.begin() + at);
        const uint32_t line = c.iface == OV_IFACE_USART ? 16 : 8;
        const auto written = static_cast<uint32_t>((bin.size() + line - 1) / line * line);
        std::fill(expected.begin() + at + bin.size(), expected.begin() + at + written, 0xFF);
        EXPECT_TRUE(window == expected) << "not the file with 0xFF to the end of its last line";
    }
}

// The chip deciphers an enciphered image under its partition's key and checks the CRC in front of it: a file whose
// CRC is not the plaintext's (here in the wrong byte order) is refused by the chip before it programs anything.
TEST_F(FlashImage, AnEncipheredImageIsProgrammedOnlyWithTheCrcOfItsPlaintext) {
    const std::vector<uint8_t> plain = hexfile::Pattern(0x400, 17);
    const std::vector<uint8_t> cipher = enciphered::Encipher(plain, ovsim::FactoryKey(0));
    const uint32_t crc = enciphered::ReferenceCrc(plain);
    const uint32_t swapped = (crc >> 24) | ((crc >> 8) & 0xFF00) | ((crc << 8) & 0xFF0000) | (crc << 24);
    struct Case {
        const char* name;
        uint32_t crc;
        bool programmed;
    };
    const Case cases[] = {{"the plaintext's CRC", crc, true}, {"the CRC in the wrong byte order", swapped, false}};
    constexpr uint32_t kStart = 0x08001000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> image(kFlashBytes, kNotInFile);
        for (size_t b = 0; b < cipher.size(); ++b)
            image[kStart - kBase + b] = cipher[b];
        const std::vector<uint8_t> before = ChipBefore(image);
        Start(OV_IFACE_USART, before, kModes[4], {"app.enc", {}, enciphered::EncFile(c.crc, cipher), kStart, 16});
        items[0].enciphered = 1;  // as Browse marks a ".enc"

        RunOnWorker();

        const std::vector<uint8_t> flash = Flash(kBase, kFlashBytes);
        if (!c.programmed) {
            EXPECT_EQ(g_failCount, 1);
            EXPECT_TRUE(host->HasLine(u"B038:CRC校验失败！", kStatusFailure));
            EXPECT_TRUE(flash == before) << "a refused image changed the chip";
            continue;
        }
        if (g_passCount != 1) {
            ADD_FAILURE() << "refused";
            continue;
        }
        ExpectFileOverChip(flash, image, before, kModes[4]);
    }
}

// An enciphered image, a ".enc" or a project's enciphered row beside its plain rows, is programmed whole and only over
// erased bytes: the chip checks its CRC over all of it first and takes no program over data. Where the erase mode
// leaves a page under the image as the chip has it and the chip holds data there, the download is refused before
// anything on the chip changes, naming the line; everywhere else the flash is the ciphertext (OpenSSL's), the plain
// rows and the chip's own bytes.
// Which image over which chip: a ".enc" chosen with Browse or a project's rows, over erased bytes or the chip's own
// data. One test each, as one for them all came near its time limit under ThreadSanitizer on a busy machine.
struct EncipheredRow {
    const char* name;
    bool encFile;
    bool dataUnder;
};

constexpr EncipheredRow kEncipheredRows[] = {
    {"an enc file over erased bytes", true, false},
    {"an enc file over the chip's data", true, true},
    {"a project's row over erased bytes", false, false},
    {"a project's row over the chip's data", false, true},
};

class FlashImageOfEncipheredRow : public FlashImage, public testing::WithParamInterface<EncipheredRow> {};

TEST_P(FlashImageOfEncipheredRow, AnEncipheredImageIsProgrammedOnlyOverErasedBytes) {
    using hexfile::Pattern;
    struct Row {
        uint32_t start;
        std::vector<uint8_t> bytes;  // the ciphertext of an enciphered row
        uint32_t crc = 0;            // an enciphered row's, as the file states it
    };
    const auto key = ovsim::FactoryKey(0);  // a USER1 without a key id deciphers with key 0
    const std::vector<uint8_t> encPlain = Pattern(0x1400, 23);
    // A project states the CRC of a plaintext shorter than 2048 bytes over one page holding it, 0xFF after it.
    const std::vector<uint8_t> rowPlain = Pattern(0x7F0, 26);
    std::vector<uint8_t> rowPage = rowPlain;
    rowPage.resize(kPage, 0xFF);
    struct Kind {
        const char* name;
        std::vector<Row> rows;  // the last one enciphered
        bool encFile;           // a ".enc" chosen with Browse; else a project's rows
    };
    const Kind kinds[] = {
        {".enc over pages 0x08001000-0x080027FF",
         {{0x08001200, enciphered::Encipher(encPlain, key), enciphered::ReferenceCrc(encPlain)}},
         true},
        {"a project's enciphered row after its plain rows",
         {{kBase, Pattern(0x1C0, 24)},
          {kBase + 0x200, Pattern(0x100, 25)},
          {0x08001200, enciphered::Encipher(rowPlain, key), enciphered::ReferenceCrc(rowPage)}},
         false},
    };
    const Mode modes[] = {kModes[0], kModes[1], kModes[2], {"by file size, both pages kept", 0, true, true},
                          kModes[3], kModes[4]};
    const Interface interfaces[] = {kInterfaces[0], kInterfaces[2]};
    const bool encFile = GetParam().encFile;
    const Kind& kind =
        *std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind& k) { return k.encFile == encFile; });
    const Row& enc = kind.rows.back();
    std::vector<int> image(kFlashBytes, kNotInFile);
    for (const Row& row : kind.rows) {
        for (size_t b = 0; b < row.bytes.size(); ++b)
            image[row.start - kBase + b] = row.bytes[b];
    }
    const uint32_t encLast = enc.start + static_cast<uint32_t>(enc.bytes.size()) - 1;
    const bool dataUnder = GetParam().dataUnder;
    // Erased where the file goes, or the chip's own bytes under the ciphertext; its own bytes elsewhere.
    std::vector<uint8_t> before = ChipBefore(image);
    if (dataUnder) {
        for (uint32_t at = enc.start; at <= encLast; ++at)
            before[at - kBase] = ChipByte(at - kBase);
    }
    for (const Mode& mode : modes) {
        for (const Interface& iface : interfaces) {
            SCOPED_TRACE(testing::Message() << kind.name << (dataUnder ? ", data under it, " : ", blank, ") << mode.name
                                            << ", " << iface.name);
            Fresh();
            ovsim::ChipSpec chip = ChipOfSeries(0);
            chip.flash = before;
            Attach(iface.iface, chip);
            settings.eraseMode = mode.eraseMode;
            settings.frontKeepsPage = mode.front;
            settings.behindKeepsPage = mode.behind;
            if (kind.encFile) {
                Load({"app.enc", {}, enciphered::EncFile(enc.crc, enc.bytes), enc.start, 16});
                items[0].enciphered = 1;  // as Browse marks a ".enc"
            } else {
                // As a project's rows reach the job: each row a segment, the enciphered one behind its CRC.
                DownloadItem& item = items[0];
                item.enabled = 1;
                item.segmentCount = static_cast<uint32_t>(kind.rows.size());
                for (size_t j = 0; j < kind.rows.size(); ++j) {
                    const Row& row = kind.rows[j];
                    const bool last = j + 1 == kind.rows.size();
                    std::vector<uint8_t> data = last ? enciphered::EncFile(row.crc, row.bytes) : row.bytes;
                    const auto length = static_cast<uint32_t>(data.size());
                    SetSegment(item, static_cast<int>(j), std::move(data), length);
                    item.encipheredSegment[j] = last ? 1 : 0;
                    item.addressText[j] = fw::Format(u"%08X", row.start);
                }
                settings.fileExt = u"dlpf";
                TakeSegmentAddresses(items);
            }
            ovsim::ClearCallLog();

            RunOnWorker();

            const std::vector<uint8_t> flash = Flash(kBase, kFlashBytes);
            const bool keepsFirst = mode.eraseMode == 2 || (mode.eraseMode == 0 && mode.front);
            const bool keepsLast = mode.eraseMode == 2 || (mode.eraseMode == 0 && mode.behind);
            if (dataUnder && (keepsFirst || keepsLast)) {
                EXPECT_EQ(g_failCount, 1);
                EXPECT_TRUE(flash == before) << "a refused download changed the chip";
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
                // The first line of the image on a kept page.
                const uint32_t named = keepsFirst ? enc.start : encLast / kPage * kPage;
                const fw::Text text = fw::Format(u"0x%08X处的%d字节写入行在不擦除的页中已有其他数据", named,
                                                 static_cast<int>(iface.line));
                EXPECT_TRUE(host->HasLineStartingWith(text, kStatusFailure)) << fw::TextToUtf8(text);
                continue;
            }
            if (g_passCount != 1) {
                ADD_FAILURE() << "refused";
                continue;
            }
            ExpectFileOverChip(flash, image, before, mode);
            // Nothing tells the program which key a USER1 without a key id deciphers with: it says so.
            // clang-format off
                    const fw::Text unknownKey = fw::Format(
                        u"USER%d中0x%08X处的加密文件：不能确认芯片解密用的密钥，下载前不检查其CRC，由芯片检查。", 1, enc.start);
            // clang-format on
            EXPECT_TRUE(host->HasLine(unknownKey, kStatusPlain));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FlashImage, FlashImageOfEncipheredRow, testing::ValuesIn(kEncipheredRows),
                         [](const auto& row) { return fw::testing::ParamTestName(row.param.name); });

}  // namespace
