// The page erase windows and the protection-lift rule, typed from the dialog's tables.
#include <gtest/gtest.h>

#include "tools/PageEraseWindow.h"

namespace {

TEST(PageEraseWindow, WindowPerPartitionAndSeries) {
    struct Row {
        const char* what;
        PageEraseLayout layout;
        int partition;
        double start, end;
        uint32_t pageBase;
    };
    // Series 0: 256 KB in 16 KB units, USER1 10 units, USER3 4 units: USER2 from 0x08028000, USER3 from 0x08030000.
    const PageEraseLayout s0{0, kIfaceUsart, 256, 16, 10, 4};
    // Left non-const so its interface can be switched to J-Link further down. It describes 29.5 KB
    // in 4 KB units, with no USER1 or USER3 units given.
    PageEraseLayout s7{7, kIfaceUsart, 29.5, 4, 0, 0};
    // 120 units of 16 KB are 1920 KB, or 0x1E0000, so USER1 of this series ends at 0x151E0000 from
    // its base at 0x15000000.
    const PageEraseLayout s10{10, kIfaceUsart, 2048, 16, 120, 0};
    const PageEraseLayout s11{11, kIfaceUsart, 128, 4, 32, 0};
    // 4096 KB in 16 KB units: 256 units, one more than a byte holds.
    const PageEraseLayout wide{0, kIfaceSwdCmsisDap, 4096, 16, 256, 0};
    // For the wide layout, 256 units of 16 KB are 4096 KB, or 0x400000, so its USER1 window must
    // end at 0x08400000.
    const Row rows[] = {
        {"USER1", s0, kEraseUser1, 0x08000000, 0x08028000, 0x08000000},
        {"USER2", s0, kEraseUser2, 0x08028000, 0x08030000, 0x08000000},
        {"USER3", s0, kEraseUser3, 0x08030000, 0x08040000, 0x08000000},
        {"series 7 USER1 on USART", s7, kEraseUser1, 0x08000C00, 0x080075FF, 0x08000C00},
        {"series 7 whatever the partition", s7, kEraseUser3, 0x08000C00, 0x080075FF, 0x08000C00},
        {"security chip USER1", s10, kEraseUser1, 0x15000000, 0x151E0000, 0x15000000},
        {"data flash", s11, kEraseDataFlash, 0x1FFF1000, 0x1FFF2FFF, 0x1FFF1000},
        {"SRAM", s11, kEraseSram, 0x20001000, 0x20003FFF, 0x20001000},
        {"USER1 of 256 units", wide, kEraseUser1, 0x08000000, 0x08400000, 0x08000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const PageEraseWindow w = PageEraseWindowOf(r.layout, r.partition);
        EXPECT_EQ(w.start, r.start);
        EXPECT_EQ(w.comparedEnd, r.end);
        EXPECT_EQ(w.pageBase, r.pageBase);
    }
    // Over J-Link, series 7 starts its window and its page base at 0x08000000, rather than at the
    // 0x08000C00 it uses over USART.
    s7.iface = kIfaceSwdJlink;
    EXPECT_EQ(PageEraseWindowOf(s7, kEraseUser1).start, 0x08000000);
    EXPECT_EQ(PageEraseWindowOf(s7, kEraseUser1).pageBase, 0x08000000u);
}

TEST(PageEraseWindow, ProtectionIsLiftedOverCmsisDapOrBelowTheBootPagesOfTheOtherSeries) {
    struct Row {
        InterfaceIndex iface;
        uint8_t series;
        int partition;
        uint32_t first;
        bool lift;
    };
    // Over CMSIS-DAP, the user partitions lift protection, while the data flash and SRAM of series
    // 11 do not. Over USART, series 0 lifts only below 0x08001000, as the 0x08000FFF and
    // 0x08001000 rows show. Series 5, 8, 9, 10 and 11 starting at 0x08000000 over USART or DFU do
    // not lift.
    const Row rows[] = {
        {kIfaceSwdCmsisDap, 11, kEraseDataFlash, 0x1FFF1000, false},
        {kIfaceSwdCmsisDap, 11, kEraseSram, 0x20001000, false},
        {kIfaceSwdCmsisDap, 11, kEraseUser1, 0x08010000, true},
        {kIfaceSwdCmsisDap, 5, kEraseUser3, 0x08010000, true},
        {kIfaceUsart, 0, kEraseUser1, 0x08000FFF, true},
        {kIfaceUsart, 0, kEraseUser1, 0x08001000, false},
        {kIfaceSwdJlink, 3, kEraseUser1, 0x08000000, true},
        {kIfaceUsbDfu, 7, kEraseUser1, 0x08000000, true},
        {kIfaceUsart, 5, kEraseUser1, 0x08000000, false},
        {kIfaceUsart, 8, kEraseUser1, 0x08000000, false},
        {kIfaceUsart, 9, kEraseUser1, 0x08000000, false},
        {kIfaceUsbDfu, 10, kEraseUser1, 0x08000000, false},
        {kIfaceUsart, 11, kEraseUser1, 0x08000000, false},
    };
    for (const Row& r : rows) {
        // The int{} casts print the interface and series as numbers rather than characters, and
        // the first address is traced in hex.
        SCOPED_TRACE(testing::Message() << "interface " << int{r.iface} << " series " << int{r.series} << " partition "
                                        << r.partition << " first " << std::hex << r.first);
        EXPECT_EQ(PageEraseLiftsProtection(r.iface, r.series, r.partition, r.first), r.lift);
    }
}

}  // namespace
