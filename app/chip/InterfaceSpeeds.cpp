/*
 * Builds the speed choices of each connection interface, turns the chosen text back into the
 * number the device call takes, and reads the stored interface and baud rate texts. SpeedListOf
 * and SpeedArgument must agree on the entry texts: USART entries are bare rates, J-Link texts end
 * in the three-character "kHz", CMSIS-DAP texts in "kHz" or "MHz", and I2C passes its index.
 */
#include "app/chip/InterfaceSpeeds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "framework/Format.h"

namespace {

// The USART list in display order; StoredBaudRate accepts only these rates.
constexpr uint32_t kBaudRates[] = {2400,   4800,   9600,    14400,   19200,   38400,   57600,
                                   115200, 128000, 256000,  921600,  923076,  1000000, 1500000,
                                   2000000, 2250000, 2500000, 3000000, 4000000, 4500000};

// The leading decimal digits of a text, saturating instead of wrapping.
uint64_t LeadingNumber(fw::TextView text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        // Checked after every digit, value stays at most UINT32_MAX before the next multiply, so
        // the uint64_t cannot wrap: "99999999999" gives UINT32_MAX.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return value;
}

// A stored decimal number, whole: nullopt for anything but digits, or for more than a list could hold.
std::optional<uint32_t> WholeNumber(fw::TextView text) {
    // Nine digits keep value below 10^9, so the uint32_t never wraps; "0000000001" is refused by
    // its length although its value is small.
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    return value;
}

uint32_t Clamp32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

// "2000kHz" -> 2000: the number before the unit (the last three characters).
uint64_t NumberBeforeUnit(fw::TextView text) {
    // Texts shorter than three characters give 0; "1MHz" keeps only "1".
    return text.size() < 3 ? 0 : LeadingNumber(text.substr(0, text.size() - 3));
}

}  // namespace

const std::vector<fw::Text>& InterfaceNames() {
    static const std::vector<fw::Text> names = {u"USART", u"USB(DFU)", u"SWD(J-Link)", u"SWD(CMSIS-DAP)",
                                                u"OV-Link-Pro"};
    return names;
}

bool UsesDeviceMutexOnConnect(InterfaceIndex iface) {
    return iface == kIfaceUsart || iface == kIfaceUsbDfu || iface == kIfaceSwdCmsisDap || iface == kIfaceI2c;
}

bool IsSwd(InterfaceIndex iface) { return iface == kIfaceSwdJlink || iface == kIfaceSwdCmsisDap; }

SpeedList SpeedListOf(InterfaceIndex iface, uint32_t baud) {
    SpeedList list;
    switch (iface) {
        case kIfaceUsart: {
            list.baudLabel = true;
            int fallback = 0;
            for (uint32_t rate : kBaudRates) {
                // When baud matches no rate, selection stays below zero and the index of 115200
                // (7) stands.
                if (rate == baud) list.selection = static_cast<int>(list.entries.size());
                if (rate == 115200) fallback = static_cast<int>(list.entries.size());
                list.entries.push_back(fw::Format(u"%u", rate));
            }
            if (list.selection < 0) list.selection = fallback;
            break;
        }
        case kIfaceSwdJlink:
            list = {{u"500kHz", u"1000kHz", u"2000kHz", u"4000kHz"}, 1, false};
            break;
        case kIfaceSwdCmsisDap:
            list = {{u"500kHz", u"1MHz", u"2MHz"}, 1, false};
            break;
        case kIfaceI2c:
            list = {{u"100k", u"200k", u"400k"}, 2, false};
            break;
        default:
            break;
    }
    return list;
}

uint32_t SpeedArgument(InterfaceIndex iface, fw::TextView comboText, int selection) {
    switch (iface) {
        case kIfaceUsart:
            // USART entries are bare digits, so the leading number is the whole rate.
            return Clamp32(LeadingNumber(comboText));
        case kIfaceSwdJlink:
            return Clamp32(NumberBeforeUnit(comboText));
        case kIfaceSwdCmsisDap: {
            const uint64_t number = NumberBeforeUnit(comboText);
            // CMSIS-DAP takes hertz: "500kHz" gives 500 * 1000 = 500000, "2MHz" gives 2 * 1000000
            // = 2000000.
            if (fw::Find(comboText, u"kHz") >= 0) return Clamp32(number * 1000);
            if (fw::Find(comboText, u"MHz") >= 0) return Clamp32(number * 1000000);
            return Clamp32(number);
        }
        case kIfaceI2c:
            // I2C passes the list index, not a rate: "400k" at index 2 gives 2, and no selection
            // gives 0.
            return selection < 0 ? 0 : static_cast<uint32_t>(selection);
        default:
            return 0;
    }
}

bool RefusedInProduction(int iface) {
    return iface == kIfaceSwdJlink || iface == kIfaceOfflineLink || iface == kIfaceI2c;
}

std::optional<InterfaceIndex> StoredInterface(fw::TextView stored) {
    if (stored.empty()) return kIfaceUsart;
    const std::optional<uint32_t> value = WholeNumber(stored);
    // Empty means USART; non-digits or a value above kIfaceI2c give nullopt, so a bad value is
    // told apart from a missing one.
    if (!value || *value > kIfaceI2c) return std::nullopt;
    return static_cast<InterfaceIndex>(*value);
}

std::optional<uint32_t> StoredBaudRate(fw::TextView stored) {
    // A missing rate defaults to 9600, unlike the 115200 the list falls back to.
    if (stored.empty()) return 9600;
    const std::optional<uint32_t> value = WholeNumber(stored);
    if (!value || std::find(std::begin(kBaudRates), std::end(kBaudRates), *value) == std::end(kBaudRates))
        return std::nullopt;
    return value;
}
