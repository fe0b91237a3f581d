/*
 * Turns a chip's layout into the address window of each erase partition. The flash window comes
 * from ChipFlashWindow. USER1 runs up from its start, USER3 runs down from its end, and USER2 lies
 * between them. Data flash and SRAM are fixed ranges that count pages from their own starts.
 * Bounds stay in double, as the unit sizes they are built from do.
 */
#include "tools/PageEraseWindow.h"

#include <cmath>

#include "app/chip/ChipSeries.h"
#include "app/chip/FlashWindow.h"

namespace {

constexpr uint32_t kDataFlashStart = 0x1FFF1000, kDataFlashEnd = 0x1FFF2FFF;
constexpr uint32_t kSramStart = 0x20001000, kSramEnd = 0x20003FFF;
// Below this address the series that lift protection by address keep their boot configuration.
constexpr uint32_t kLiftBelow = 0x08001000;

FlashWindow WindowOf(const PageEraseLayout& l) { return ChipFlashWindow(l.series, l.iface, l.flashKB); }

}  // namespace

uint32_t FlashStart(const PageEraseLayout& l) { return WindowOf(l).first; }

double User1End(const PageEraseLayout& l) {
    // For example, a start of 0x08000000 with 4 units of 2 KB gives 0x08000000 + 8192 =
    // 0x08002000, which is also where USER2 begins.
    return FlashStart(l) + static_cast<double>(l.user1Units) * l.unitKB * 1024.0;
}

double User3Start(const PageEraseLayout& l) {
    return FlashEnd(l) - static_cast<double>(l.user3Units) * l.unitKB * 1024.0;
}

// This is one past the window's last byte, so USER3 ends here and User3Start subtracts from the
// same point.
double FlashEnd(const PageEraseLayout& l) { return static_cast<double>(WindowOf(l).last) + 1.0; }

PageEraseWindow PageEraseWindowOf(const PageEraseLayout& l, int partition) {
    const uint32_t base = FlashStart(l);
    // Series 7 has no partitions: the whole window is the user's, whichever entry the list shows.
    if (l.series == 7) return {static_cast<double>(base), static_cast<double>(WindowOf(l).last), base};
    switch (partition) {
        case kEraseUser2:
            return {User1End(l), User3Start(l), base};
        case kEraseUser3:
            return {User3Start(l), FlashEnd(l), base};
        case kEraseDataFlash:
            return {kDataFlashStart, kDataFlashEnd, kDataFlashStart};
        case kEraseSram:
            return {kSramStart, kSramEnd, kSramStart};
        default:
            return {static_cast<double>(base), User1End(l), base};
    }
}

uint32_t FirstPageOf(const PageEraseWindow& window, uint32_t pageSize) {
    // A window that starts mid-page begins at the next whole page. For example, an offset of 4608
    // with 1024-byte pages gives 4.5, rounded up to page 5. Negative offsets clamp to 0.
    const double pages = std::ceil((window.start - window.pageBase) / pageSize);
    return pages > 0 ? static_cast<uint32_t>(pages) : 0;
}

bool PageEraseLiftsProtection(InterfaceIndex iface, uint8_t series, int partition, uint32_t first) {
    // Over SWD CMSIS-DAP only the flash partitions lift protection. Other interfaces lift it only
    // below kLiftBelow and outside the listed series.
    if (iface == kIfaceSwdCmsisDap) return partition != kEraseDataFlash && partition != kEraseSram;
    return !IsOneOf(series, {5, 8, 9, 10, 11}) && first < kLiftBelow;
}
