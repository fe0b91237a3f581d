// The security chip's option items: their data encodings, the list and block texts built from them, and the
// bounded reading of both. The expected texts are the byte sequences the firmware packages and projects carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/chip/OptionItems.h"
#include "core/HexText.h"

namespace {

// Returns the brace list as a vector, so table rows can spell their expected bytes inline.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

// Sizes the output at two hex digits a byte, so text of 2n digits yields n bytes and an odd last
// digit is not read.
std::vector<uint8_t> HexBytes(const fw::Text& text) {
    std::vector<uint8_t> out(text.size() / 2);
    HexToBytes(text, out.data(), out.size());
    return out;
}

TEST(OptionItems, DataAndListEntriesOfEachItem) {
    struct Case {
        const char* name;
        OptionItemValue value;
        std::vector<uint8_t> data;  // in the block's order
        fw::Text listEntry;
    };
    // Read from the rows, a list entry is the data length, the item number, three more header
    // bytes and then the data, all in hex. The area items carry 01 in the first of those three
    // bytes and their erase mode in the last, with kEraseNone written as 00.
    const Case cases[] = {
        {"RDP L1", RdpItem(1), Bytes({0x01}), u"010100000001"},
        {"WRP FFFFFFFE", WordItem(kItemWrp, 0xFFFFFFFE), Bytes({0xFE, 0xFF, 0xFF, 0xFF}), u"0402000000FEFFFFFF"},
        {"BOOTADDR_M7", WordItem(kItemBootAddrM7, 0x15000000), Bytes({0x00, 0x00, 0x00, 0x15}), u"040300000000000015"},
        // The area word goes least significant first into the block but most significant first into the text.
        {"SEC_CFG1 10..20 DMES bank erase", AreaItem(kItemSecCfg1, 0x10, 0x20, true, kEraseBank),
         Bytes({0x10, 0x00, 0x20, 0x80}), u"040501000280200010"},
        {"PFOER_CFG1 1FFF..0", AreaItem(kItemPfoerCfg1, 0x1FFF, 0, false, kEraseNone), Bytes({0xFF, 0x1F, 0, 0}),
         u"0406010000"
         u"00001FFF"},
        {"SEC_MODE on", SecModeItem(true), Bytes({0xCE, 0xE5}), u"0207000000CEE5"},
        {"SEC_MODE off", SecModeItem(false), Bytes({0x00, 0x00}), u"02070000000000"},
        {"CRYPTION not bound", CryptionItem(0), Bytes({0x0B, 0xE0}), u"02080000000BE0"},
        {"CRYPTION bound", CryptionItem(1), Bytes({0xEB, 0xEB}), u"0208000000EBEB"},
        {"CRYPTION none", CryptionItem(2), Bytes({0x00, 0x00}), u"02080000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked first so that the slice on the next line stays within the stored length. Only
        // the first length bytes of the buffer are compared.
        ASSERT_EQ(c.value.length, c.data.size());
        EXPECT_EQ(std::vector<uint8_t>(c.value.data.begin(), c.value.data.begin() + c.value.length), c.data);
        EXPECT_EQ(OptionItemListEntry(c.value), c.listEntry);
    }
}

// Builds items with a zero word and then overwrites the raw data, the way bytes read from a chip
// would arrive.
TEST(OptionItems, DisplayFormsFromReadData) {
    OptionItemValue wrp = WordItem(kItemWrp, 0);
    wrp.data = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ItemWord32(wrp), 0xFFFFFFFEu);

    OptionItemValue area = WordItem(kItemSecCfg1, 0);
    area.data = {0x10, 0xE0, 0x20, 0xE0};  // bits 13..15 and 29..30 set: not part of BEGIN or END
    // The data forms the word 0xE020E010. BEGIN is its low 13 bits (0x0010), END is bits 16 to 28
    // (0x0020), and the flag is bit 31.
    const AreaWord word = ItemArea(area);
    EXPECT_EQ(word.begin, 0x10u);
    EXPECT_EQ(word.end, 0x20u);
    EXPECT_TRUE(word.flag);

    // The encoder keeps 13 bits; the editor refuses what is larger before it gets here.
    EXPECT_EQ(ItemArea(AreaItem(kItemSecCfg1, 0x3FFF, 0x2001, false, 0)).begin, 0x1FFFu);
    // 0x3FFF keeps 0x1FFF, and 0x2001 loses bit 13 to become 0x0001.
    EXPECT_EQ(ItemArea(AreaItem(kItemSecCfg1, 0x3FFF, 0x2001, false, 0)).end, 0x0001u);

    // The pair number reads the first stored byte as the high one, so CE E5 gives 0xCEE5.
    EXPECT_EQ(ItemPairNumber(SecModeItem(true)), 0xCEE5);
    EXPECT_TRUE(SecModeEnabled(0xCEE5));
    EXPECT_FALSE(SecModeEnabled(0xE5CE));  // the bytes the other way round are not "enabled"
    // Only 0x0BE0 and 0xEBEB name choices 0 and 1. Zero and the byte-swapped 0xE00B both fall to
    // 2.
    EXPECT_EQ(CryptionChoice(0x0BE0), 0);
    EXPECT_EQ(CryptionChoice(0xEBEB), 1);
    EXPECT_EQ(CryptionChoice(0x0000), 2);
    EXPECT_EQ(CryptionChoice(0xE00B), 2);
}

// From the rows, M7 takes 0x1000 to 0xFFFFF, and the third argument moves its upper bound:
// 0x151E0000 is refused under k2M and taken under k4M. M4 takes 0x24000000 to 0x2411FFFF and up to
// 0x30057FFF, but refuses 0x30058000, 0x1000 and 0x14FFFFFF. A non-boot item is accepted whatever
// the address.
TEST(OptionItems, BootAddressWindows) {
    constexpr uint32_t k2M = 0x151DFFFF, k4M = 0x153DFFFF;
    struct Case {
        uint8_t item;
        uint32_t address;
        uint32_t limit;
        bool accepted;
    };
    const Case cases[] = {
        {kItemBootAddrM7, 0x00001000, k2M, true},  {kItemBootAddrM4, 0x00001000, k2M, false},
        {kItemBootAddrM7, 0x000FFFFF, k2M, true},  {kItemBootAddrM7, 0x00100000, k2M, false},
        {kItemBootAddrM7, 0x151E0000, k2M, false}, {kItemBootAddrM7, 0x151E0000, k4M, true},
        {kItemBootAddrM4, 0x24000000, k2M, true},  {kItemBootAddrM4, 0x2411FFFF, k2M, true},
        {kItemBootAddrM4, 0x24120000, k2M, false}, {kItemBootAddrM4, 0x30057FFF, k2M, true},
        {kItemBootAddrM4, 0x30058000, k2M, false}, {kItemBootAddrM4, 0x14FFFFFF, k2M, false},
        {kItemWrp, 0xDEADBEEF, k2M, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.item) << " " << std::hex << c.address);
        EXPECT_EQ(BootAddressAccepted(c.item, c.address, c.limit), c.accepted);
    }
}

// Three entries written by OptionItemListEntry are converted from hex to bytes and must read back
// as the same three values, with nothing left over.
TEST(OptionItemList, ReadsTheEntriesItsWriterMade) {
    const fw::Text text = OptionItemListEntry(RdpItem(2)) +
                          OptionItemListEntry(AreaItem(kItemSecCfg1, 0x10, 0x20, true, kEraseBank)) +
                          OptionItemListEntry(CryptionItem(1));
    const OptionItemList list = ReadOptionItemList(HexBytes(text));
    ASSERT_TRUE(list.complete);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0], RdpItem(2));
    // The list keeps the area word most significant first; the chip takes it in block order.
    EXPECT_EQ(list.entries[1], AreaItem(kItemSecCfg1, 0x10, 0x20, true, kEraseBank));
    EXPECT_EQ(std::vector<uint8_t>(list.entries[1].data.begin(), list.entries[1].data.begin() + 4),
              Bytes({0x10, 0x00, 0x20, 0x80}));
    EXPECT_EQ(list.entries[2], CryptionItem(1));
}

// complete is true only when the last entry ends on the last byte. A length of 0 or above 8 stops
// the reading, as does an entry whose header or data runs out. Bytes left after whole entries,
// whether 0xFF or 0x00, keep those entries but mark the list incomplete.
TEST(OptionItemList, IsWholeOnlyWhenItsEntriesFillIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t entries;
        bool complete;
    };
    const Case cases[] = {
        {"empty", {}, 0, true},
        {"two whole entries", Bytes({0x01, 0x01, 0, 0, 0, 0x01, 0x02, 0x07, 0, 0, 0, 0xCE, 0xE5}), 2, true},
        // A damaged length byte would drop every entry after it, read protection among them.
        {"length 0 before an entry", Bytes({0x01, 0x07, 0, 0, 0, 0x01, 0x00, 0x01, 0x01, 0, 0, 0, 0x02}), 1, false},
        {"length 9 first", Bytes({0x09, 0x01, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, false},
        {"padding after the entries", Bytes({0x01, 0x01, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF}), 1, false},
        {"a zero after the entries", Bytes({0x01, 0x01, 0, 0, 0, 0x01, 0x00}), 1, false},
        {"data cut short", Bytes({0x01, 0x01, 0, 0, 0, 0x01, 0x04, 0x02, 0, 0, 0, 0xFE, 0xFF}), 1, false},
        {"item word cut short", Bytes({0x02, 0x07, 0}), 0, false},
        {"only a length", Bytes({0x04}), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionItemList list = ReadOptionItemList(c.bytes);
        EXPECT_EQ(list.entries.size(), c.entries);
        EXPECT_EQ(list.complete, c.complete);
    }
}

// The order one write sends its items in, and the requests refused whole before any of them is sent.
TEST(OptionItems, WriteOrderPutsReadProtectionLastAndRefusesWhatTheChipWouldNot) {
    // An RDP item claiming four data bytes and a word item relabelled as item 9, used by the
    // refusal rows.
    OptionItemValue longRdp = RdpItem(1);
    longRdp.length = 4;
    OptionItemValue unknown = WordItem(kItemWrp, 0);
    unknown.item = 9;
    struct Case {
        const char* name;
        std::vector<OptionItemValue> items;
        std::optional<std::vector<uint8_t>> order;  // item numbers as sent; nothing: refused
    };
    // The rows show RDP moved to the end while the others keep their given order. One bad item
    // refuses the whole list: RDP level 3, RDP of four bytes, item 9, a SEC_MODE word other than
    // its on or off pattern, a CRYPTION word of no choice, or a second RDP or CRYPTION.
    const Case cases[] = {
        {"empty", {}, std::vector<uint8_t>{}},
        {"RDP alone", {RdpItem(2)}, std::vector<uint8_t>{1}},
        {"RDP first goes last, the rest keep their order",
         {RdpItem(2), WordItem(kItemBootAddrM7, 0x2000), WordItem(kItemWrp, 0), SecModeItem(true)},
         std::vector<uint8_t>{3, 2, 7, 1}},
        {"RDP in the middle", {WordItem(kItemWrp, 0), RdpItem(1), CryptionItem(0)}, std::vector<uint8_t>{2, 8, 1}},
        {"RDP level 3", {WordItem(kItemWrp, 0), RdpItem(3)}, std::nullopt},
        {"RDP with four bytes", {longRdp}, std::nullopt},
        {"item 9", {unknown}, std::nullopt},
        {"SEC_MODE neither on nor off", {WordItem(kItemSecMode, 0x0001)}, std::nullopt},
        {"CRYPTION of no choice", {RdpItem(2), WordItem(kItemCryption, 0x0B0B)}, std::nullopt},
        {"RDP twice", {RdpItem(0), RdpItem(2)}, std::nullopt},
        {"CRYPTION twice", {SecModeItem(false), CryptionItem(1), CryptionItem(2)}, std::nullopt},
        {"the area items with their erase modes",
         {AreaItem(kItemSecCfg1, 1, 2, true, kEraseBank), RdpItem(1), AreaItem(kItemPfoerCfg1, 3, 4, false, 1)},
         std::vector<uint8_t>{5, 6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ordered = OptionItemsInWriteOrder(c.items);
        // This check is fatal, so a row whose refusal disagrees stops here instead of comparing an
        // order against a missing expected order.
        ASSERT_EQ(ordered.has_value(), c.order.has_value());
        if (!ordered) continue;
        std::vector<uint8_t> order;
        for (const OptionItemValue& v : *ordered)
            order.push_back(v.item);
        EXPECT_EQ(order, c.order);
        // Items travel unchanged, item words included.
        for (const OptionItemValue& v : *ordered)
            EXPECT_NE(std::find(c.items.begin(), c.items.end(), v), c.items.end());
    }
}

// Each item has a fixed place in the block: one RDP byte, then the WRP word and the two boot
// address words, then the two area words and the two two-byte pairs. In the text the area words
// read most significant first, while WRP and the boot addresses keep their stored byte order.
TEST(OptionItemBlock, FixedPlacesForFourOrEightItems) {
    const std::vector<OptionItemValue> items = {
        RdpItem(1),
        WordItem(kItemWrp, 0xFFFFFFFE),
        WordItem(kItemBootAddrM7, 0x15000000),
        WordItem(kItemBootAddrM4, 0x30000000),
        AreaItem(kItemSecCfg1, 0x10, 0x20, true, kEraseBank),
        AreaItem(kItemPfoerCfg1, 0x1FFF, 0x0000, false, kEraseNone),
        SecModeItem(true),
        CryptionItem(0),
    };
    const fw::Text full = OptionItemBlockText(items);
    EXPECT_EQ(full,
              u"01"
              u"FEFFFFFF"
              u"00000015"
              u"00000030"
              u"80200010"
              u"00001FFF"
              u"CEE5"
              u"0BE0");
    const fw::Text shortText = OptionItemBlockText(std::span(items).first(4));
    // Four items fill 1 + 4 + 4 + 4 = 13 bytes, which is 26 hex digits and the prefix of the
    // eight-item text.
    EXPECT_EQ(shortText, full.substr(0, 26));  // nothing from hex digit 26 on

    // Reading the eight-item block gives back every item except its erase mode, and the four-item
    // block gives four items.
    const auto back = ReadOptionItemBlock(HexBytes(full));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        OptionItemValue expected = items[i];
        expected.eraseMode = 0;  // the block keeps no erase mode
        EXPECT_EQ((*back)[i], expected);
    }
    const auto four = ReadOptionItemBlock(HexBytes(shortText));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->size(), 4u);
    // 24 digits are 12 bytes, which end one byte inside the M4 boot address word, so no block is
    // read.
    EXPECT_FALSE(ReadOptionItemBlock(HexBytes(full.substr(0, 24))));

    // Items out of order or a list of another size make no block.
    EXPECT_EQ(OptionItemBlockText(std::span(items).first(5)), u"");
    std::vector<OptionItemValue> swapped = items;
    // Swapping RDP and WRP breaks the fixed order, so no text is built even though eight items are
    // given.
    std::swap(swapped[0], swapped[1]);
    EXPECT_EQ(OptionItemBlockText(swapped), u"");
}

TEST(OptionItems, TransferBlockCarriesTheItemWord) {
    // Operation 1 and sub-index 1 are passed through, and the item's length, number and erase mode
    // fill the rest. Converting back restores the erase mode, which the block text does not keep.
    const OptionRwBlock block = OptionItemBlockFor(AreaItem(kItemPfoerCfg1, 1, 2, true, kEraseRdpDowngrade), 1);
    EXPECT_EQ(block.operation, 1);
    EXPECT_EQ(block.length, 4);
    EXPECT_EQ(block.item, kItemPfoerCfg1);
    EXPECT_EQ(block.subIndex, 1);
    EXPECT_EQ(block.reserved, 0);
    EXPECT_EQ(block.eraseMode, kEraseRdpDowngrade);
    EXPECT_EQ(OptionItemFromBlock(block), AreaItem(kItemPfoerCfg1, 1, 2, true, kEraseRdpDowngrade));

    OptionRwBlock oversized{};
    oversized.length = 64;  // a reply that claims more than an item holds
    // The claimed 64 is cut to 8, the most data an item holds.
    EXPECT_EQ(OptionItemFromBlock(oversized).length, 8);
}

}  // namespace
