/*
 * Checks that DecodeChipInfo turns a raw chip info block into text and numbers. Only the bytes
 * that each length field counts are used, a length past its field is cut to the field, and a flash
 * size that is NaN, infinite or negative reads as zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/chip/ChipIdentity.h"

namespace {

// A well-formed block for a series 3 chip; every field not set here stays zero, including the UID
// length.
ChipInfoBlock Block() {
    ChipInfoBlock b{};
    b.seriesCode = 3;
    std::memcpy(b.model, "VK232C8", 7);
    b.modelLength = 7;
    b.ucidLength = 2;
    b.ucid[0] = 0xAB;
    b.ucid[1] = 0x01;
    b.bootVersion = 0x21;
    b.bootSubVersion = 0x10;
    b.flashSizeKB = 64.0;
    b.partitionUnitKB = 2;
    b.pageSize = 512;
    return b;
}

TEST(DecodeChipInfo, TakesTheUsedBytesOfEveryField) {
    const ChipIdentity id = DecodeChipInfo(Block());
    EXPECT_EQ(id.series, 3);
    EXPECT_EQ(id.model, u"VK232C8");
    // Each nibble of a boot version byte becomes one digit, so 0x21 reads V2.1 and 0x10 reads
    // V1.0; the UCID bytes AB and 01 give "AB01".
    EXPECT_EQ(id.bootVersionText, u"V2.1");
    EXPECT_EQ(id.bootSubVersionText, u"V1.0");
    EXPECT_EQ(id.ucid, u"AB01");
    EXPECT_EQ(id.uid, u"");  // no UID on this chip
    EXPECT_EQ(id.flashSizeKB, 64.0);
    EXPECT_EQ(id.partitionUnitKB, 2u);
    EXPECT_EQ(id.pageSize, 512u);
}

TEST(DecodeChipInfo, LengthBytesAreClampedToTheirFields) {
    ChipInfoBlock b = Block();
    std::memset(b.model, 'A', sizeof b.model);
    b.modelLength = 200;
    std::memset(b.ucid, 0x11, sizeof b.ucid);
    b.ucidLength = 255;
    std::memset(b.uid, 0x22, sizeof b.uid);
    b.uidLength = 13;
    const ChipIdentity id = DecodeChipInfo(b);
    // Lengths of 200, 255 and 13 are cut to the field limits of 16 model characters, 32 UCID
    // characters and 24 UID characters. At two hex digits per byte, the UCID's 32 characters are
    // 16 bytes.
    EXPECT_EQ(id.model.size(), 16u);
    EXPECT_EQ(id.ucid.size(), 32u);
    EXPECT_EQ(id.uid.size(), 24u);
}

TEST(DecodeChipInfo, AFlashSizeThatIsNoSizeReadsAsZero) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -4.0}) {
        ChipInfoBlock b = Block();
        b.flashSizeKB = bad;
        EXPECT_EQ(DecodeChipInfo(b).flashSizeKB, 0.0) << bad;
    }
}

}  // namespace
