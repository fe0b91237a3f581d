// A series change in the two project dialogs, with the option bytes set for the series before: pairs of series of
// one project option layout and of different ones, typed from the layouts of the chip series, and what a project
// saved afterwards may hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/OptionLayouts.h"
#include "offline/ProjectConfig.h"
#include "resources/ui/option_bytes.h"

namespace series_layouts {

struct Pair {
    const char16_t* from;
    int fromEditor;
    const char16_t* to;
    int toEditor;  // 0: the option box is greyed
    int toSeries;  // -1: none
    bool sameLayout;
};

inline std::vector<Pair> Pairs() {
    const int first = IDD_WRITE_BYTE_LINK;
    const int second = IDD_WRITE_BYTE_LINK2;
    return {
        {u"VK517", first, u"VK615", first, 1, true},     // families 0 and 1: pairs, then FF 00
        {u"VK232", second, u"VK233", second, 12, true},  // 3 and 12: the series-3 layout
        {u"VK230", second, u"VK231", second, 6, true},   // 4 and 6: the same
        {u"VK727", first, u"VK731", first, 9, true},     // 8 and 9: values only
        {u"VK517", first, u"VK727", first, 8, false},
        {u"VK517", first, u"VK425", first, 2, false},  // family 2 has USER2 where family 0 has FF 00
        {u"VK425", first, u"VK420", first, 5, false},
        {u"VK517", first, u"VK232", second, 3, false},
        {u"VK232", second, u"VK203", second, 7, false},
        {u"VK727", first, u"VK266", second, 11, false},
    };
}

// Data0 "12" was typed for the series before. Unless carried to a series of its layout, the project holds neither it
// nor its complement. The job lays the project's fields over the chip's image, here an erased one: only a Data0
// typed for a series of this layout reaches it, and no write protection.
inline void ExpectOnlyOptionBytesOfItsLayout(const ProjectOptionRecord& option, int series, bool carried) {
    if (!carried) {
        EXPECT_EQ(std::ranges::count(option.optionBytes, 0x12), 0);
        EXPECT_EQ(std::ranges::count(option.optionBytes, 0xED), 0);
    }
    if (option.marker.Get() != kProjectMarkerValid || series < 0) return;
    const auto code = static_cast<uint8_t>(series);
    const OptionLayout& device = DeviceLayoutOf(code);
    const std::vector<uint8_t> erased(device.bytes.size(), 0xFF);
    const std::vector<uint8_t> image = DeviceImageFromProject(code, option.optionBytes, code, erased);
    EXPECT_EQ(FieldsFromImage(device, image)[kFieldData0], carried ? u"12" : u"FF");
    for (const std::size_t at : WriteProtectPlaces(code))
        EXPECT_EQ(image.at(at), 0xFF) << "WRP byte " << at;
}

}  // namespace series_layouts
