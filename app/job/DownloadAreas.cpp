/*
 * Judges where a download may go on each chip series: which area codes the series lists or
 * accepts, the start text each area defaults to, and whether a range from start to last lies in an
 * allowed window. CheckDownloadRange first checks the interface's write line, then hands the range
 * to a rule for the series. Series without their own rule check only area 0, against the internal
 * flash window. Every window includes both of its ends, and last is 64-bit so a range running past
 * 32 bits is compared rather than wrapped. ClassifySeries11File counts the separate areas a
 * series-11 file touches.
 */
#include "app/job/DownloadAreas.h"

#include "app/chip/FlashWindow.h"
#include "core/Translation.h"
#include "framework/Format.h"

namespace {

// Both ends are inside: {0, 0xFFFFF} holds 0xFFFFF but not 0x100000.
struct Window {
    uint64_t first;
    uint64_t last;
    bool Holds(uint64_t address) const { return address >= first && address <= last; }
};

// The window depends on series, interface and flash size together, so a change to any of the three
// moves it.
Window InternalFlash(const RangeCheckInput& in) {
    const FlashWindow flash = ChipFlashWindow(in.series, in.iface, in.flashSizeKB);
    return {flash.first, flash.last};
}

fw::Text StartOutOfRange() { return TranslateText(u"下载起始地址超出范围！"); }
fw::Text LastOutOfRange() { return TranslateText(u"下载文件过大，下载位置超出范围！"); }

// Start is checked first, so a range that is wrong at both ends gets the start refusal.
std::optional<fw::Text> InWindow(const Window& window, uint32_t start, uint64_t last) {
    if (!window.Holds(start)) return StartOutOfRange();
    if (!window.Holds(last)) return LastOutOfRange();
    return std::nullopt;
}

// Each end is judged on its own: start must lie in some window and last in some window, not
// necessarily the same one.
std::optional<fw::Text> InAnyWindow(std::initializer_list<Window> windows, uint32_t start, uint64_t last) {
    bool startFits = false, lastFits = false;
    for (const Window& w : windows) {
        startFits = startFits || w.Holds(start);
        lastFits = lastFits || w.Holds(last);
    }
    if (!startFits) return StartOutOfRange();
    if (!lastFits) return LastOutOfRange();
    return std::nullopt;
}

// Series 10: each area code 0 to 3 has one fixed window, except area 3, whose upper end is
// flashAreaLimit. Any other code returns nullopt.
std::optional<fw::Text> SecurityChipRule(const RangeCheckInput& in, uint32_t start, uint64_t last) {
    switch (in.downloadArea) {
        case 0:
            return InWindow({0, 0xFFFFF}, start, last);
        case 1:
            return InWindow({0x24000000, 0x2411FFFF}, start, last);
        case 2:
            return InWindow({0x30000000, 0x30057FFF}, start, last);
        case 3:
            return InWindow({0x15000000, in.flashAreaLimit}, start, last);
        default:
            return std::nullopt;
    }
}

// For the two driver areas the start must be exact, and last + 1 may reach the end bound but not
// pass it. For example, an NVR range starting at 0x1FFFC840 may hold up to 0x800 bytes, so last
// 0x1FFFD03F passes and 0x1FFFD040 is refused. The OPT area also holds 0x800 bytes.
std::optional<fw::Text> ExternalFlashChipRule(const RangeCheckInput& in, uint32_t start, uint64_t last) {
    switch (in.downloadArea) {
        case kAreaInternal:
            return InWindow(InternalFlash(in), start, last);
        case kAreaSram:
            return InWindow({0x2000A000, 0x20030FFF}, start, last);
        case kAreaExternalFlash:
            return InWindow({0, 0x0FFFFFFF}, start, last);
        case kAreaDriverNvr:
            if (start != 0x1FFFC840) return TranslateText(u"下载到外设FLASH驱动(NVR)的起始地址应为0x1FFFC840！");
            if (last + 1 > 0x1FFFD040) return TranslateText(u"下载到外设FLASH驱动(NVR)的位置超出范围！");
            return std::nullopt;
        case kAreaDriverOpt:
            if (start != 0x1FFFE0C0) return TranslateText(u"下载到外设FLASH驱动(OPT)的起始地址应为0x1FFFE0C0！");
            if (last + 1 > 0x1FFFE8C0) return TranslateText(u"下载到外设FLASH驱动(OPT)的位置超出范围！");
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Mirrors the rows of the area list. An area code beyond what a series offers returns false.
bool AreaListHolds(uint8_t series, uint8_t area) {
    switch (series) {
        case 10:
            return area <= kAreaSecurityFlash;
        case 11:
            return area <= 2;
        case 12:
            return area <= 1;
        case 8:
        case 9:
            return area == kAreaInternal || area == kAreaSram;
        default:
            return area == kAreaInternal;
    }
}

bool SeriesTakesArea(uint8_t series, uint8_t area) {
    // For series 8 and 9 this accepts 0, 1, 2, 4 and 5, which excludes 3. Series 11 also takes 3
    // beyond its listed 0 to 2.
    if (series == 8 || series == 9) return area <= kAreaSram && area != kAreaSecurityFlash;
    if (series == 11) return area <= 3;
    return AreaListHolds(series, area);
}

// Returns empty text for an area past a table's end. For series 8 and 9, area 1 (driver NVR) also
// has no default, while area 2 (driver OPT) does.
fw::Text AreaDefaultStartText(uint8_t series, uint8_t area) {
    switch (series) {
        case 10: {
            static const char16_t* const kTexts[] = {u"00000000", u"24000000", u"30000000", u"15000000"};
            return area < 4 ? fw::Text(kTexts[area]) : fw::Text();
        }
        case 11: {
            static const char16_t* const kTexts[] = {u"08000000", u"1FFF1000", u"20001000"};
            return area < 3 ? fw::Text(kTexts[area]) : fw::Text();
        }
        case 12: {
            static const char16_t* const kTexts[] = {u"08000000", u"20000500"};
            return area < 2 ? fw::Text(kTexts[area]) : fw::Text();
        }
        case 8:
        case 9:
            switch (area) {
                case kAreaInternal:
                    return u"08000000";
                case kAreaSram:
                    return u"2000A000";
                case kAreaExternalFlash:
                    return u"00000000";
                case kAreaDriverOpt:
                    return u"1FFFE0C0";
                default:
                    return {};
            }
        default:
            return {};
    }
}

fw::Text StartOffTheLine(uint32_t start, uint32_t line) {
    const fw::Text refusal =
        line == 8 ? TranslateText(u"下载起始地址不是8字节对齐！") : TranslateText(u"下载起始地址不是16字节对齐！");
    return refusal + fw::Format(TranslateText(u"其下最近的对齐起始地址为0x%08X。"), start / line * line);
}

// Alignment comes before any window, so a misaligned start is refused on alignment even when it
// also lies outside. Interfaces 0 and 1 need 16 bytes, interface 3 needs 8, and other interfaces
// skip this check.
std::optional<fw::Text> CheckDownloadRange(const RangeCheckInput& in, uint32_t start, uint64_t last) {
    if ((in.iface == 0 || in.iface == 1) && start % 16 != 0) return StartOffTheLine(start, 16);
    if (in.iface == 3 && start % 8 != 0) return StartOffTheLine(start, 8);

    switch (in.series) {
        // Series 7 over USART gets its own start refusal. Other interfaces fall through to the
        // generic area-0 check at the end.
        case 7:
            if (in.iface == kIfaceUsart) {
                const Window user = InternalFlash(in);
                if (!user.Holds(start))
                    return TranslateText(
                        u"下载起始地址超出范围！VK203系列芯片，前3K为BOOT存储区，用户区下载起始地址为0x08000C00 ！");
                if (!user.Holds(last)) return LastOutOfRange();
                return std::nullopt;
            }
            break;
        case 11:
            return InAnyWindow({{0x08000000, 0x0807FFFF},
                                {0x1FFF0000, 0x1FFF0DFF},
                                {0x1FFF1000, 0x1FFF2FFF},
                                {0x20001000, 0x20003FFF}},
                               start, last);
        case 8:
        case 9:
            return ExternalFlashChipRule(in, start, last);
        case 10:
            return SecurityChipRule(in, start, last);
        case 12:
            return InAnyWindow({InternalFlash(in), {0x20000500, 0x200017FF}}, start, last);
        default:
            break;
    }
    // Series that reach this point check only the internal area; any other area code is let
    // through.
    if (in.downloadArea != kAreaInternal) return std::nullopt;
    return InWindow(InternalFlash(in), start, last);
}

// An area counts at most once, and only for a segment whose first and last bytes both lie in it. A
// segment that straddles two areas counts for none. A zero-length segment is judged by its address
// alone. The loop stops at 260 even if segmentCount is larger. For example, segments in main flash
// and SRAM give count 2 and first 2.
FileAreas ClassifySeries11File(const std::array<uint32_t, 260>& addresses, const std::array<uint32_t, 260>& lengths,
                               uint32_t segmentCount) {
    static constexpr Window kAreas[] = {
        {0x08000000, 0x0807FFFF}, {0x1FFF1000, 0x1FFF2FFF}, {0x20001000, 0x20003FFF}, {0x1FFF0000, 0x1FFF0DFF}};
    bool counted[4] = {};
    FileAreas result;
    for (uint32_t j = 0; j < segmentCount && j < addresses.size(); ++j) {
        const uint64_t last = static_cast<uint64_t>(addresses[j]) + (lengths[j] == 0 ? 0 : lengths[j] - 1);
        for (int a = 0; a < 4; ++a) {
            if (counted[a] || !kAreas[a].Holds(addresses[j]) || !kAreas[a].Holds(last)) continue;
            counted[a] = true;
            ++result.count;
            result.first = a;
            break;
        }
    }
    return result;
}
