/*
 * Checks the start and end addresses typed for a flash read-out against the chip's flash window
 * and size, gives the whole-window range, and plans how a range is split into reads.
 * CheckReadRange runs its checks in a fixed order and stops at the first refusal, keeping whatever
 * it parsed so far. FlashGeometryOf bundles the window with the size and series that
 * CheckReadRange needs. PlanRead aligns the range outwards, picks the chunk size from the page
 * size, and may add a short head read so that later reads start on page boundaries.
 */
#include "tools/ReadFlashRange.h"

#include <algorithm>
#include <span>

#include "core/HexText.h"
#include "core/Translation.h"

namespace {

// An inclusive address range: both first and last belong to it.
struct Window {
    uint32_t first, last;
};

// System memory that some series let the read-out reach besides the flash.
std::span<const Window> SystemWindows(uint8_t series) {
    // The tables are static, so the spans returned from them stay valid after the function
    // returns.
    static constexpr Window kSeries8And9[] = {{0x2000A000, 0x20030FFF}};
    static constexpr Window kSeries11[] = {
        {0x1FFF0000, 0x1FFF0DFF}, {0x1FFF1000, 0x1FFF2FFF}, {0x20001000, 0x20003FFF}};
    static constexpr Window kSeries12[] = {{0x20000500, 0x200017FF}};
    // Series 8 and 9 share one table. Any series not tested here gets an empty span, so no address
    // lies in a system window for it.
    if (series == 8 || series == 9) return kSeries8And9;
    if (series == 11) return kSeries11;
    if (series == 12) return kSeries12;
    return {};
}

// True when the address lies inside one of the series' windows, bounds included; for series 12,
// 0x200017FF is in and 0x20001800 is out.
bool InSystemWindow(uint8_t series, uint32_t address) {
    const auto windows = SystemWindows(series);
    return std::any_of(windows.begin(), windows.end(),
                       [&](const Window& w) { return address >= w.first && address <= w.last; });
}

// Up to eight hex digits, "0x" before them or not; anything else would otherwise read as some unrelated address.
std::optional<uint32_t> ParseAddress(fw::TextView text) {
    // The prefix is stripped only when something follows it, so a bare "0x" is left for the checks
    // below.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
    // Up to eight digits fit 32 bits: "0x12345678" is accepted and "123456789" is refused.
    if (text.empty() || text.size() > 8 || !IsHexText(text)) return std::nullopt;
    return HexToUInt32(text);
}

}  // namespace

// The start is checked first for presence, parsing, being non-zero and range, then the end for the
// same plus lying above the start and a size within the flash. The first failure sets refusal and
// returns. start and end take value_or(0), so text that does not parse leaves 0 there, not an
// empty optional.
ReadRangeCheck CheckReadRange(fw::TextView startText, fw::TextView endText, const FlashGeometry& flash) {
    ReadRangeCheck check;
    if (startText.empty()) {
        check.refusal = TranslateText(u"读取起始地址不能为空！");
        return check;
    }
    const std::optional<uint32_t> start = ParseAddress(startText);
    check.start = start.value_or(0);
    if (!start) {
        check.refusal = TranslateText(u"起始地址无效，请输入不超过8位的十六进制数！");
        return check;
    }
    const uint32_t s = *start;
    if (s == 0) {
        check.refusal = TranslateText(u"起始地址不能小于或等于0！");
        return check;
    }
    // A start below the window is refused, and one above its last address passes only inside a
    // system window. With series 12 and a window ending at 0x0801FFFF, 0x20000600 passes and
    // 0x20002000 does not.
    if (s < flash.window.first || (s > flash.window.last && !InSystemWindow(flash.series, s))) {
        check.refusal = TranslateText(u"起始地址超出范围！");
        return check;
    }
    // Set before the end is examined, so a refusal about the end still lets the start text be
    // kept.
    check.startAccepted = true;
    if (endText.empty()) {
        check.refusal = TranslateText(u"读取结束地址不能为空！");
        return check;
    }
    const std::optional<uint32_t> end = ParseAddress(endText);
    check.end = end.value_or(0);
    if (!end) {
        check.refusal = TranslateText(u"结束地址无效，请输入不超过8位的十六进制数！");
        return check;
    }
    const uint32_t e = *end;
    if (e == 0) {
        check.refusal = TranslateText(u"结束地址不能小于或等于0！");
        return check;
    }
    if (e <= s) {
        check.refusal = TranslateText(u"结束地址不能小于或等于起始地址！");
        return check;
    }
    // With sizeKB 128 the limit is 131072 bytes, so 0x08000000 to 0x0801FFFF (131072 bytes) passes
    // and one byte more is refused.
    if (static_cast<double>(e - s) + 1.0 > flash.sizeKB * 1024.0) {
        check.refusal = TranslateText(u"读取大小不能大于FLASH大小！");
        return check;
    }
    // The end needs no lower-bound check: it lies above the start, which is at least window.first.
    if (e > flash.window.last && !InSystemWindow(flash.series, e)) {
        check.refusal = TranslateText(u"结束地址超出范围！");
        return check;
    }
    return check;
}

FlashGeometry FlashGeometryOf(uint8_t series, InterfaceIndex iface, double sizeKB) {
    return {ChipFlashWindow(series, iface, sizeKB), sizeKB, series};
}

// A last address above 32 bits, or an empty window, gives end 0 and keeps the window's first as
// the start.
ReadRange EntireChipRange(const FlashWindow& window) {
    if (window.Empty() || window.last > 0xFFFFFFFF) return {window.first, 0};
    return {window.first, static_cast<uint32_t>(window.last)};
}

// Nullopt when end is below start, or when a series other than 7 has page size 0. steps counts
// every read, the head included.
std::optional<ReadPlan> PlanRead(uint32_t start, uint32_t end, uint32_t pageSize, uint8_t series,
                                 InterfaceIndex iface) {
    if (end < start) return std::nullopt;
    // Pages larger than 0x800 bytes are read 0x800 at a time.
    const uint32_t page = std::min<uint32_t>(pageSize, 0x800);
    ReadPlan plan;
    plan.rawCommand = series == 7 && iface == kIfaceUsart;
    if (series == 7) {
        // Whole 16-byte rows, the one holding the end included, so that the table and its CRC cover the range.
        plan.chunk = 0x80;
        // Start 0x1003 and end 0x1021 give first 0x1000 and length 0x102F - 0x1000 + 1 = 0x30,
        // read in chunks of 0x80.
        plan.first = start & ~0xFu;
        plan.length = (end | 0xFu) - plan.first + 1;
    } else {
        // Checked before page becomes the chunk, because a zero chunk would divide by zero in the
        // step count.
        if (page == 0) return std::nullopt;
        plan.chunk = page;
        // Both ends are rounded down to 4-byte words, and the end's word is included: start 0x1002
        // and end 0x1009 give first 0x1000 and length 0x1008 - 0x1000 + 4 = 0xC.
        plan.first = start & ~3u;
        plan.length = (end & ~3u) - plan.first + 4;
    }
    // A range that fits one chunk and ends on a page's last byte is read in a single read of
    // exactly length bytes; end + 1 is taken in 64 bits, so 0xFFFFFFFF does not wrap. Otherwise,
    // off USART, a page-crossing range that starts inside a page gets a head read: page 0x800,
    // first 0x1100 and end 0x1A00 give head (0x800 - 0x1100) & 0x7FF = 0x700.
    if (plan.length <= plan.chunk && page != 0 && (uint64_t{end} + 1) % page == 0) {
        plan.chunk = plan.length;
    } else if (iface != kIfaceUsart && page != 0 && plan.first % page != 0 && plan.first / page != end / page) {
        // The following reads then start on page boundaries.
        plan.head = std::min(plan.length, (page - plan.first) & (page - 1));
    }
    const uint32_t rest = plan.length - plan.head;
    // Length 0x1000, head 0x700 and chunk 0x800 give 1 + (0x900 + 0x7FF) / 0x800 = 3 steps.
    plan.steps = (plan.head != 0 ? 1 : 0) + (rest + plan.chunk - 1) / plan.chunk;
    return plan;
}
