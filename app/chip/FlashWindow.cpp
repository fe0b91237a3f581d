#include "app/chip/FlashWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kSecurityChipFlashBase = 0x15000000;
// The security chip keeps its top flash for itself: a whole erase stops below it.
constexpr double kSecurityChipReservedKB = 128.0;
// Series 7's serial boot loader lives in the first 3 KB of the flash and answers nothing there.
constexpr uint32_t kSeries7UsartBootBytes = 3 * 1024;

// The last byte of `kb` whole kilobytes from base, base - 1 when there are none. Far larger sizes than any chip has
// stay far above every 32-bit address instead of wrapping.
uint64_t LastByte(uint32_t base, double kb) {
    if (!std::isfinite(kb) || kb <= 0.0) return uint64_t{base} - 1;
    const double bytes = std::min(std::trunc(kb * 1024.0), 0x1p40);
    return base + static_cast<uint64_t>(bytes) - 1;
}

}  // namespace

FlashWindow ChipFlashWindow(ChipSeriesCode series, InterfaceIndex iface, double flashSizeKB) {
    const uint32_t base = series == 10 ? kSecurityChipFlashBase : kFlashBase;
    FlashWindow window;
    window.first = base + (series == 7 && iface == kIfaceUsart ? kSeries7UsartBootBytes : 0);
    const uint64_t nothing = uint64_t{window.first} - 1;
    window.last = std::max(LastByte(base, flashSizeKB), nothing);
    const double erasableKB = flashSizeKB - (series == 10 ? kSecurityChipReservedKB : 0.0);
    window.eraseLast = std::max(LastByte(base, erasableKB), nothing);
    return window;
}
