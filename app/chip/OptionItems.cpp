/*
 * Builds, encodes and decodes the option items of series-10 chips. Helpers turn editor values into
 * OptionItemValue data and back, and copy items into and out of OptionRwBlock transfers. Two hex
 * forms are read and written: an entry list with a five-byte header per item, and a fixed block of
 * item data. Area items 5 and 6 keep their word least significant byte first in memory but most
 * significant first in both texts, so ReverseAreaWord runs on every path between the two.
 * OptionItemsInWriteOrder checks a whole request with ChipTakesItem before any item reaches the
 * chip.
 */
#include "app/chip/OptionItems.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/HexText.h"
#include "framework/Format.h"

namespace {

// Each list entry is this header plus `length` data bytes, so an RDP entry takes 6 bytes and a WRP
// entry 9.
constexpr size_t kEntryHeader = 5;  // length byte and item word

// Stores the word least significant byte first in data[0..3]; 0x12345678 becomes 78 56 34 12, and
// ItemWord32 reads it back the same way.
void PutWord32(OptionItemValue& v, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        v.data[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsAreaItem(uint8_t item) { return item == kItemSecCfg1 || item == kItemPfoerCfg1; }

// The area words travel most significant byte first in both texts; everything else in block order.
void ReverseAreaWord(OptionItemValue& v) {
    // Only the first four bytes turn, and turning twice restores them, so one helper converts in
    // both directions; non-area items pass through untouched.
    if (IsAreaItem(v.item)) std::reverse(v.data.begin(), v.data.begin() + 4);
}

// The length comes from OptionItemLength, so an unknown item gets length 0. The data stays all
// zero, which for SEC_MODE and CRYPTION is the pair their "off" choices produce.
OptionItemValue Empty(uint8_t item) {
    OptionItemValue v;
    v.item = item;
    v.length = OptionItemLength(item);
    return v;
}

// Unknown items and wrong lengths are refused first. That also guarantees the item number is 1 to
// 8 before OptionItemsInWriteOrder indexes with it. A pair of 0 passes because SecModeItem(false)
// and CryptionItem(2) build exactly that.
bool ChipTakesItem(const OptionItemValue& v) {
    if (OptionItemLength(v.item) == 0 || v.length != OptionItemLength(v.item)) return false;
    const uint16_t pair = ItemPairNumber(v);
    switch (v.item) {
        case kItemRdp:
            return v.data[0] <= 2;
        case kItemSecMode:
            return pair == 0xCEE5 || pair == 0;
        case kItemCryption:
            return pair == 0x0BE0 || pair == 0xEBEB || pair == 0;
        default:
            return true;
    }
}

}  // namespace

uint8_t OptionItemLength(uint8_t item) {
    switch (item) {
        case kItemRdp:
            return 1;
        case kItemWrp:
        case kItemBootAddrM7:
        case kItemBootAddrM4:
        case kItemSecCfg1:
        case kItemPfoerCfg1:
            return 4;
        case kItemSecMode:
        case kItemCryption:
            return 2;
        default:
            return 0;
    }
}

fw::Text OptionItemName(uint8_t item) {
    static const char16_t* const kNames[] = {u"RDP",      u"WRP",        u"BOOTADDR_M7", u"BOOTADDR_M4",
                                             u"SEC_CFG1", u"PFOER_CFG1", u"SEC_MODE",    u"CRYPTION"};
    // kNames is indexed by item - 1; the range check keeps 0 and numbers above 8 out of the array.
    return item >= 1 && item <= kOptionItemCount ? fw::Text(kNames[item - 1]) : fw::Text();
}

OptionRwBlock OptionItemBlockFor(const OptionItemValue& value, uint8_t operation) {
    OptionRwBlock block{};
    block.operation = operation;
    // Capped at 8, the size of OptionItemValue::data, so the memcpy never reads past the value's
    // bytes.
    block.length = std::min<uint8_t>(value.length, 8);
    std::memcpy(block.data, value.data.data(), block.length);
    block.item = value.item;
    block.subIndex = value.subIndex;
    block.reserved = value.reserved;
    block.eraseMode = value.eraseMode;
    return block;
}

OptionItemValue OptionItemFromBlock(const OptionRwBlock& block) {
    OptionItemValue v;
    v.item = block.item;
    v.subIndex = block.subIndex;
    v.reserved = block.reserved;
    v.eraseMode = block.eraseMode;
    // The block's length may claim more than 8; the cap keeps the memcpy inside the 8-byte data
    // array.
    v.length = std::min<uint8_t>(block.length, 8);
    std::memcpy(v.data.data(), block.data, v.length);
    return v;
}

OptionItemValue RdpItem(uint8_t level) {
    OptionItemValue v = Empty(kItemRdp);
    v.data[0] = level;
    return v;
}

OptionItemValue WordItem(uint8_t item, uint32_t value) {
    OptionItemValue v = Empty(item);
    PutWord32(v, value);
    return v;
}

OptionItemValue AreaItem(uint8_t item, uint32_t begin, uint32_t end, bool flag, uint8_t eraseMode) {
    OptionItemValue v = Empty(item);
    v.subIndex = 1;
    v.eraseMode = eraseMode;
    // BEGIN and END are reduced to 13 bits. END goes to bits 16 to 28, BEGIN to bits 0 to 12, and
    // the flag to bit 31. For example, begin 0x10, end 0x20 with the flag set gives 0x80200010,
    // stored as 10 00 20 80.
    PutWord32(v, (flag ? 0x80000000u : 0u) | (end % 0x2000) << 16 | begin % 0x2000);
    return v;
}

OptionItemValue SecModeItem(bool enabled) {
    OptionItemValue v = Empty(kItemSecMode);
    if (enabled) {
        v.data[0] = 0xCE;
        v.data[1] = 0xE5;
    }
    return v;
}

OptionItemValue CryptionItem(int choice) {
    OptionItemValue v = Empty(kItemCryption);
    if (choice == 0) {
        v.data[0] = 0x0B;
        v.data[1] = 0xE0;
    } else if (choice == 1) {
        v.data[0] = 0xEB;
        v.data[1] = 0xEB;
    }
    return v;
}

uint32_t ItemWord32(const OptionItemValue& value) {
    uint32_t word = 0;
    // Walks from data[3] down to data[0], the inverse of PutWord32.
    for (int i = 3; i >= 0; --i)
        word = word << 8 | value.data[static_cast<size_t>(i)];
    return word;
}

AreaWord ItemArea(const OptionItemValue& value) {
    const uint32_t word = ItemWord32(value);
    // Unpacks the same bit positions AreaItem packs; 0x80200010 gives begin 0x10, end 0x20 and the
    // flag set.
    return {word & 0x1FFF, word >> 16 & 0x1FFF, (word & 0x80000000u) != 0};
}

uint16_t ItemPairNumber(const OptionItemValue& value) {
    // data[0] is the high byte, so SecModeItem(true) reads as 0xCEE5.
    return static_cast<uint16_t>(value.data[0] << 8 | value.data[1]);
}

bool SecModeEnabled(uint16_t number) { return number == 0xCEE5; }

int CryptionChoice(uint16_t number) { return number == 0x0BE0 ? 0 : number == 0xEBEB ? 1 : 2; }

bool BootAddressAccepted(uint8_t item, uint32_t address, uint32_t flashAreaLimit) {
    // Both ends of each window are inclusive; when flashAreaLimit lies below 0x15000000, the first
    // window accepts nothing.
    const auto within = [&](uint32_t first, uint32_t last) { return address >= first && address <= last; };
    const bool shared =
        within(0x15000000, flashAreaLimit) || within(0x24000000, 0x2411FFFF) || within(0x30000000, 0x30057FFF);
    if (item == kItemBootAddrM7) return shared || address <= 0xFFFFF;
    if (item == kItemBootAddrM4) return shared;
    return true;
}

std::optional<std::vector<OptionItemValue>> OptionItemsInWriteOrder(std::span<const OptionItemValue> items) {
    // Indexed by item number 1 to 8. A second entry for the same item refuses the whole request,
    // not just the repeat.
    std::array<bool, kOptionItemCount + 1> named{};
    for (const OptionItemValue& v : items) {
        if (!ChipTakesItem(v) || named[v.item]) return std::nullopt;
        named[v.item] = true;
    }
    std::vector<OptionItemValue> ordered(items.begin(), items.end());
    // Moves RDP entries to the end and keeps the others in order; RDP, WRP, SEC_MODE becomes WRP,
    // SEC_MODE, RDP.
    std::stable_partition(ordered.begin(), ordered.end(), [](const OptionItemValue& v) { return v.item != kItemRdp; });
    return ordered;
}

fw::Text OptionItemDataText(const OptionItemValue& value) {
    // Works on a copy so the caller's value keeps its memory order.
    OptionItemValue ordered = value;
    ReverseAreaWord(ordered);
    return BytesToHex(std::span<const uint8_t>(ordered.data.data(), std::min<size_t>(ordered.length, 8)));
}

fw::Text OptionItemListEntry(const OptionItemValue& value) {
    // Each header field is two hex digits, in the order length, item, subIndex, reserved,
    // eraseMode; RdpItem(1) starts "0101000000", followed by the hex of its one data byte.
    return fw::Format(u"%02X%02X%02X%02X%02X", value.length, value.item, value.subIndex, value.reserved,
                      value.eraseMode) +
           OptionItemDataText(value);
}

OptionItemList ReadOptionItemList(std::span<const uint8_t> bytes) {
    OptionItemList list;
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t length = bytes[at];
        // The remaining-size test subtracts rather than adds, so at + header + length cannot
        // overflow; the loop condition keeps at below the size.
        if (length == 0 || length > 8 || bytes.size() - at < kEntryHeader + length) {
            list.complete = false;
            break;
        }
        OptionItemValue v;
        v.length = length;
        v.item = bytes[at + 1];
        v.subIndex = bytes[at + 2];
        v.reserved = bytes[at + 3];
        v.eraseMode = bytes[at + 4];
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + kEntryHeader), length, v.data.begin());
        // Only an entry whose length is its item's own gets its area word turned; any other entry
        // keeps its bytes as read.
        if (length == OptionItemLength(v.item)) ReverseAreaWord(v);
        list.entries.push_back(v);
        at += kEntryHeader + length;
    }
    return list;
}

fw::Text OptionItemBlockText(std::span<const OptionItemValue> items) {
    // Item i must be number i + 1 with its own length. That fixes every position in the text: 1 +
    // 4 × 3 = 13 bytes for four items, 25 for eight.
    if (items.size() != 4 && items.size() != kOptionItemCount) return {};
    fw::Text text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].item != i + 1 || items[i].length != OptionItemLength(items[i].item)) return {};
        text += OptionItemDataText(items[i]);
    }
    return text;
}

std::optional<std::vector<OptionItemValue>> ReadOptionItemBlock(std::span<const uint8_t> bytes) {
    if (bytes.size() < kItemBlockShortBytes) return std::nullopt;
    // Inputs of 13 to 24 bytes give four items; any bytes beyond the last item read are ignored.
    const int count = bytes.size() >= kItemBlockFullBytes ? kOptionItemCount : 4;
    std::vector<OptionItemValue> items;
    size_t at = 0;
    for (uint8_t item = 1; item <= count; ++item) {
        OptionItemValue v = Empty(item);
        // Area items get the sub-index AreaItem gives. The block carries no erase mode, so that
        // field stays 0.
        if (IsAreaItem(item)) v.subIndex = 1;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), v.length, v.data.begin());
        ReverseAreaWord(v);
        at += v.length;
        items.push_back(v);
    }
    return items;
}
