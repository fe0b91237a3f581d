/*
 * Works out the flash an erase covers. RoundToPages moves a segment's ends to page bounds by the
 * two cross-page flags. WholeChipRange takes the fixed window holding the segment for series 11,
 * the security flash for series 10 in area 3, or else the chip's flash window.
 */
#include "app/job/EraseRange.h"

#include <algorithm>

#include "app/chip/FlashWindow.h"

std::optional<EraseRange> RoundToPages(uint32_t start, uint32_t last, uint32_t pageSize, bool frontKeepsPage,
                                       bool behindKeepsPage) {
    // Held in 64 bits so that an end rounded up past 0xFFFFFFFF is caught below rather than
    // wrapping.
    uint64_t first = start;
    uint64_t end = last;
    if (pageSize != 0) {
        const uint64_t p = pageSize;
        // With a 0x800 page, a start of 0x1100 goes down to 0x1000, or up to 0x1800 when
        // frontKeepsPage is set.
        if (first % p != 0) first = (first / p + (frontKeepsPage ? 1 : 0)) * p;
        if ((end + 1) % p != 0) {
            const uint64_t q = end / p * p;
            if (behindKeepsPage) {
                // The end's page is the one the rounded start begins, so keeping it leaves nothing
                // to erase.
                if (first == q) return std::nullopt;
                end = q - 1;
            } else {
                end = q + p - 1;
            }
        }
    }
    if (first >= end || end > 0xFFFFFFFFu) return std::nullopt;
    return EraseRange{static_cast<uint32_t>(first), static_cast<uint32_t>(end)};
}

uint32_t SecurityFlashEraseEnd(double flashSizeKB) { return flashSizeKB == 2048.0 ? 0x151DFFFF : 0x153DFFFF; }

EraseRange WholeChipRange(const WholeEraseInput& in) {
    if (in.series == 11) {
        static constexpr EraseRange kWindows[] = {
            {0x1FFF0000, 0x1FFF0DFF}, {0x1FFF1000, 0x1FFF2FFF}, {0x20001000, 0x20003FFF}};
        for (const EraseRange& w : kWindows) {
            if (in.segmentStart >= w.first && in.segmentStart <= w.last) return w;
        }
    }
    if (in.series == 10 && in.downloadArea == 3) return {0x15000000, SecurityFlashEraseEnd(in.flashSizeKB)};
    // An empty window leaves its first byte as the whole range; an end past 32 bits stops at the last address.
    const FlashWindow flash = ChipFlashWindow(in.series, in.iface, in.flashSizeKB);
    if (flash.Empty()) return {flash.first, flash.first};
    return {flash.first, static_cast<uint32_t>(std::min<uint64_t>(flash.last, 0xFFFFFFFF))};
}
