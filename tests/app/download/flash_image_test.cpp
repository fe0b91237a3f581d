// After a download the flash holds what the file says and nothing else changed: the file's bytes as objcopy reads
// the file, erased bytes only in pages the erase mode erases, and the chip's own bytes everywhere else. A file the
// chip cannot take is refused before anything on the chip changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/DownloadFiles.h"
#include "tests/app/download/HexFileWriter.h"
#include "tests/app/download/JobFixture.h"
#include "tests/core/HexFixtures.h"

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
    {"USART", OV_IFACE_USART, 16},
    {"USB DFU", OV_IFACE_USB_DFU, 16},
    {"CMSIS-DAP", OV_IFACE_SWD_CMSIS_DAP, 8},
    {"J-Link", OV_IFACE_SWD_JLINK, 1},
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
    // The chip before the download: its own bytes, blank only where the file goes, so that a download without an
    // erase can program the file.
    static std::vector<uint8_t> ChipBefore(const std::vector<int>& image) {
        std::vector<uint8_t> flash(kFlashBytes);
        for (uint32_t k = 0; k < kFlashBytes; ++k)
            flash[k] = image[k] == kNotInFile ? ChipByte(k) : 0xFF;
        return flash;
    }

    void Load(const File& file) {
        const auto log = [](const fw::Text&, uint32_t) {};
        if (file.hex.empty()) {
            folder.Write("app.bin", std::string(file.bin.begin(), file.bin.end()));
            ASSERT_TRUE(LoadBinFile(folder.Wide("app.bin"), items[0], log));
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

TEST_F(FlashImage, TheFlashIsTheFileAndTheChipBesideItIsKept) {
    for (const File& file : Files()) {
        const std::vector<int> image = FileImage(folder, file);
        std::vector<bool> filePage(kFlashBytes / kPage, false);
        for (uint32_t k = 0; k < kFlashBytes; ++k)
            filePage[k / kPage] = filePage[k / kPage] || image[k] != kNotInFile;
        ASSERT_NE(std::count(filePage.begin(), filePage.end(), true), 0) << file.name;
        const std::vector<uint8_t> before = ChipBefore(image);
        for (const Mode& mode : kModes) {
            for (const Interface& iface : kInterfaces) {
                SCOPED_TRACE(testing::Message() << file.name << ", " << mode.name << ", " << iface.name);
                Fresh();
                ovsim::ChipSpec chip = ChipOfSeries(0);
                chip.flash = before;
                Attach(iface.iface, chip);
                settings.eraseMode = mode.eraseMode;
                settings.frontKeepsPage = mode.front;
                settings.behindKeepsPage = mode.behind;
                Load(file);
                ovsim::ClearCallLog();

                RunOnWorker();

                const std::vector<uint8_t> flash = Flash(kBase, kFlashBytes);
                const bool padded = iface.line > file.wholeLines;
                const bool mustPass =
                    !file.pastTheFlash &&
                    (mode.eraseMode == 1 || (mode.eraseMode == 0 && !mode.front && !mode.behind) || !padded);
                if (g_passCount == 0) {
                    EXPECT_FALSE(mustPass) << "refused";
                    EXPECT_EQ(g_failCount, 1);
                    // Refused before the first change: not one byte differs, nothing was erased.
                    EXPECT_TRUE(flash == chip.flash) << "a refused download changed the chip";
                    EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
                    if (file.pastTheFlash) {
                        EXPECT_TRUE(host->HasLine(u"下载文件过大，下载位置超出范围！", kStatusFailure));
                    }
                    continue;
                }
                EXPECT_FALSE(file.pastTheFlash) << "a file past the flash was downloaded";
                int wrong = 0;
                for (uint32_t k = 0; k < kFlashBytes && wrong < 5; ++k) {
                    bool right;
                    if (image[k] != kNotInFile) {
                        right = flash[k] == image[k];
                    } else if (mode.eraseMode == 1) {
                        right = flash[k] == 0xFF;
                    } else if (mode.eraseMode == 2 || !filePage[k / kPage]) {
                        right = flash[k] == ChipByte(k);  // kept
                    } else if (!mode.front && !mode.behind) {
                        right = flash[k] == 0xFF;  // the file's pages are erased
                    } else {
                        right = flash[k] == 0xFF || flash[k] == ChipByte(k);
                    }
                    if (!right) {
                        ++wrong;
                        ADD_FAILURE() << std::hex << "0x" << kBase + k << " holds 0x" << int(flash[k]);
                    }
                }
            }
        }
    }
}

}  // namespace
