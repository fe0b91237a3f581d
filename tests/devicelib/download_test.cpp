/*
 * Checks the flash download and erase paths through simulated devices. The tests cover packet
 * sizes per interface and chip, flash that must be erased before it is programmed again, erases
 * rounded to whole pages with an inclusive last address, the boot loader's 16-byte block rule with
 * enciphered images, and OV_CMD_RECV_DATA reading from the device connected last. Images are built
 * by the fixture's Image from Pattern data, and results are compared with ovsim::ReadMemory.
 */
#include <algorithm>

#include "tests/app/job/EncipheredFile.h"
#include "tests/devicelib/SimFixture.h"

namespace {

using DownloadTest = SimTest;

// The flash start used for every series here except 10, which starts at 0x15000000.
constexpr uint32_t kBase = 0x08000000;

// packets is the expected number of progress callbacks. Worked cases: 1008/128 = 7.875, so 8
// packets; series 3 over SWD has 512-byte pages, so 2048/512 = 4; series 8's 8192-byte page is
// capped at 2048, so 20480/2048 = 10; series 10 with boot 0x11 gives 8192/2048 = 4, and with 0x10
// it gives 1024/128 = 8.
TEST_F(DownloadTest, CallsBackOncePerPacketOfTheProgramsRule) {
    struct Case {
        const char* what;
        uint8_t iface;
        uint8_t series;
        uint8_t bootSub;
        uint32_t length;
        int packets;
    };
    const Case cases[] = {
        {"USART: 128-byte packets, the last one short", OV_IFACE_USART, 0, 0x11, 1008, 8},
        {"DFU: 128-byte packets", OV_IFACE_USB_DFU, 3, 0x11, 4096, 32},
        {"SWD: an image shorter than a page is one packet", OV_IFACE_SWD_CMSIS_DAP, 0, 0x11, 1000, 1},
        {"SWD: the page size when below 2048", OV_IFACE_SWD_CMSIS_DAP, 3, 0x11, 2048, 4},
        {"SWD: at most 2048", OV_IFACE_SWD_JLINK, 8, 0x11, 20480, 10},
        {"security chip: 2048 on its boot loader", OV_IFACE_USART, 10, 0x11, 8192, 4},
        {"security chip with boot V1.0: 128", OV_IFACE_USART, 10, 0x10, 1024, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the simulator so that the single device "dev" is attached fresh on that
        // case's interface.
        ovsim::Reset();
        ovsim::ChipSpec spec = Series(c.series);
        // The boot sub-version is what separates the two series-10 cases.
        spec.bootSubVersion = c.bootSub;
        ovsim::Attach(c.iface, "dev", spec);
        const DeviceHandle h = Connect(c.iface, u"dev");
        ChipInfoBlock info{};
        ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
        const uint32_t base = c.series == 10 ? 0x15000000 : kBase;
        const auto data = Pattern(c.length);
        const ImageDescriptor image = Image(base, data);
        int packets = 0;
        // CountPacket gets &packets as its context and counts one per callback.
        ASSERT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, CountPacket, &packets), CMD_STATUS_OK);
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(ovsim::ReadMemory("dev", base, c.length), data);
    }
}

// Flash is programmed once per erase. A second download of the same data fails, as does an
// all-0xFF image, and the first data stays.
TEST_F(DownloadTest, ProgrammingOverDataThatWasNotErasedFails) {
    const DeviceHandle h = Usart(0);
    const auto first = Pattern(256, 3);
    const ImageDescriptor image = Image(kBase, first);
    ASSERT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_PROGRAM_FAILED);
    // Not even 0xFF: flash sets no bit without an erase, and the data stays.
    const std::vector<uint8_t> blank(256, 0xFF);
    const ImageDescriptor blankImage = Image(kBase, blank);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &blankImage, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_PROGRAM_FAILED);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase, 256), first);

    // The range kBase to kBase+255 lies in page 0, so the whole 2048-byte page is cleared and the
    // same image then programs.
    ASSERT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + 255, nullptr, nullptr), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_OK);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase, 256), first);
}

TEST_F(DownloadTest, EraseTakesWholePagesAndTheLastAddressIsInclusive) {
    const DeviceHandle h = Usart(0);  // 2048-byte pages
    const auto data = Pattern(4 * 2048);
    const ImageDescriptor image = Image(kBase, data);
    ASSERT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_OK);

    // 0x...0900 to 0x...1000 touches pages 1 and 2: the last address is the first byte of page 2.
    ASSERT_EQ(OV_CMD_FLASH_ERASE(h, kBase + 0x900, kBase + 0x1000, nullptr, nullptr), CMD_STATUS_OK);
    const auto after = ovsim::ReadMemory("/dev/ttyUSB0", kBase, 4 * 2048);
    auto expected = data;
    // Bytes 2048 to 6143 are pages 1 and 2, the pages the erase above touched.
    std::fill(expected.begin() + 2048, expected.begin() + 3 * 2048, 0xFF);
    EXPECT_TRUE(after == expected);

    // A last address below the first is refused. kBase plus 256 KB is one byte past series 0's
    // flash, so that range is out of range.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase + 0x800, kBase + 0x7FF, nullptr, nullptr), CMD_STATUS_BAD_PARAMETER);
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + 256 * 1024, nullptr, nullptr), CMD_STATUS_OUT_OF_RANGE);
}

TEST_F(DownloadTest, BootLoaderTakesWhole16ByteBlocksAndEncipheredImagesSkipTheirCrc) {
    const DeviceHandle h = Usart(0);
    const auto odd = Pattern(20);
    const ImageDescriptor oddImage = Image(kBase, odd);
    // 20 bytes is not a whole number of 16-byte blocks, and a start 8 bytes past the base is not
    // on a block boundary.
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &oddImage, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_LENGTH_NOT_16);
    const auto block = Pattern(16);
    const ImageDescriptor misplaced = Image(kBase + 8, block);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &misplaced, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_BAD_START_ADDRESS);

    // 4 CRC bytes, then 32 bytes of cipher text: the chip writes the 32 bytes from the start address, once the CRC
    // (most significant byte first) is the one of the plaintext under USER1's key.
    const auto plain = Pattern(32, 7);
    const auto cipher = enciphered::Encipher(plain, ovsim::FactoryKey(0));
    const uint32_t crc = enciphered::ReferenceCrc(plain);
    // Reverses the CRC's byte order, turning 0x11223344 into 0x44332211, so the file carries the
    // wrong CRC.
    const uint32_t swapped = (crc >> 24) | ((crc >> 8) & 0xFF00) | ((crc << 8) & 0xFF0000) | (crc << 24);
    const auto wrong = enciphered::EncFile(swapped, cipher);
    // The extra argument 1 builds the image as an enciphered file.
    const ImageDescriptor wrongImage = Image(kBase, wrong, 1);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &wrongImage, nullptr, nullptr, nullptr, nullptr), 0xB038u);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase, 32), std::vector<uint8_t>(32, 0xFF)) << "nothing programmed";
    const auto enc = enciphered::EncFile(crc, cipher);
    const ImageDescriptor encImage = Image(kBase, enc, 1);
    int packets = 0;
    ASSERT_EQ(OV_CMD_FLASH_DWNLD(h, &encImage, nullptr, nullptr, CountPacket, &packets), CMD_STATUS_OK);
    // The 36-byte file goes as one packet. The chip writes the 32 cipher bytes, and byte 32 stays
    // 0xFF, so the 4 CRC bytes are not programmed.
    EXPECT_EQ(packets, 1);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase, 32), cipher);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase + 32, 1)[0], 0xFF);
}

// OV_CMD_RECV_DATA takes no handle, so it reads whichever device was connected last. After "b"
// connects, the same read sees b's erased flash.
TEST_F(DownloadTest, ReadBackComesFromTheDeviceConnectedLast) {
    ovsim::Attach(OV_IFACE_USART, "a", Series(0));
    ovsim::Attach(OV_IFACE_USART, "b", Series(0));
    const DeviceHandle a = Connect(OV_IFACE_USART, u"a");
    const auto data = Pattern(64, 9);
    const ImageDescriptor image = Image(kBase, data);
    ASSERT_EQ(OV_CMD_FLASH_DWNLD(a, &image, nullptr, nullptr, nullptr, nullptr), CMD_STATUS_OK);

    std::vector<uint8_t> buffer(64);
    uint32_t length = 64;
    ASSERT_EQ(OV_CMD_RECV_DATA(kBase, buffer.data(), &length), CMD_STATUS_OK);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(buffer, data);

    Connect(OV_IFACE_USART, u"b");
    length = 64;
    ASSERT_EQ(OV_CMD_RECV_DATA(kBase, buffer.data(), &length), CMD_STATUS_OK);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xFF));

    // A read that runs past the end of the flash answers what is there.
    length = 64;
    // The read starts 16 bytes before the end of series 0's 256 KB, so only 16 of the 64 bytes
    // asked for come back, and length is lowered to 16.
    ASSERT_EQ(OV_CMD_RECV_DATA(kBase + 256 * 1024 - 16, buffer.data(), &length), CMD_STATUS_OK);
    EXPECT_EQ(length, 16u);
}

}  // namespace
