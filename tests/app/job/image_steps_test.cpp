#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "tests/app/job/EncipheredFile.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/job/JobFixture.h"

namespace {

using hexfile::Pattern;

int Count(ovsim::Fn fn) {
    int n = 0;
    for (const ovsim::CallRecord& call : ovsim::CallLog())
        n += call.fn == fn ? 1 : 0;
    return n;
}

TEST_F(JobTest, WholeChipEraseRunsOnceForThreeItems) {
    ovsim::ChipSpec chip;
    chip.series = 7;  // no USER partitions to keep the items apart
    Attach(OV_IFACE_SWD_JLINK, chip);
    for (int i = 0; i < 3; ++i) {
        items[i].enabled = 1;
        SetSegment(items[i], 0, Pattern(256, static_cast<uint8_t>(i)), 256);
        items[i].addressText[0] = fw::Format(u"%08X", 0x08000000 + i * 0x2000);
    }
    settings.eraseMode = 1;
    PartitionRecords records{};
    ovsim::ClearCallLog();
    ASSERT_EQ(PlanAndDownloadImages(records), 1);
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 1);
    EXPECT_EQ(Count(ovsim::Fn::FlashDwnld), 3);
    EXPECT_TRUE(host->HasLine(u"USER1 擦除范围：0x08000000-0x080075FF", kStatusPlain));
    EXPECT_EQ(Flash(0x08004000, 256), Pattern(256, 2));
    EXPECT_EQ(records[2].index, 2);
}

// Whole-area erase with a security module: the module's step erases the area once, and the firmware that follows
// into the same area does not erase it again, which would take the module with it.
TEST_F(JobTest, WholeEraseOfTheSecurityAreaKeepsTheModuleForTheFirmware) {
    Attach(OV_IFACE_SWD_CMSIS_DAP, ChipOfSeries(10));
    settings.chipSeries = 10;
    settings.firmwareFile = true;
    settings.downloadArea = 3;
    settings.eraseMode = 1;
    settings.bootSubVersionText = u"V1.1";
    settings.safeModuleAddr = 0x15000000;
    settings.safeModule = true;
    settings.safeModuleData = Pattern(0x1000, 5);
    UseImage(Pattern(0x100, 9), 0x15010000);
    PartitionRecords records{};
    ovsim::ClearCallLog();
    DownloadJob job(*host, settings, slot());
    ASSERT_EQ(job.PlanImage(), 1);
    ASSERT_EQ(job.DownloadSafeModule(), 1);
    ASSERT_EQ(job.DownloadItemImages(records), 1);
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 1);
    EXPECT_EQ(Flash(0x15000000, 0x1000), settings.safeModuleData);
    EXPECT_EQ(Flash(0x15010000, 0x100), Pattern(0x100, 9));
}

TEST_F(JobTest, EncipheredImageReportsTheRangeWithoutItsCrc) {
    Attach(OV_IFACE_USART);
    items[0].enabled = 1;
    items[0].enciphered = 1;
    const auto plain = Pattern(1024);
    const auto cipher = enciphered::Encipher(plain, ovsim::FactoryKey(0));
    SetSegment(items[0], 0, enciphered::EncFile(enciphered::ReferenceCrc(plain), cipher), 1028);
    items[0].addressText[0] = u"08000000";
    PartitionRecords records{};
    ASSERT_EQ(PlanAndDownloadImages(records), 1);
    EXPECT_TRUE(host->HasLine(u"下载范围：0x08000000-0x080003FF", kStatusPlain));
    EXPECT_EQ(Flash(0x08000000, 1024), cipher);
}

TEST_F(JobTest, ExternalFlashGetsTheSegmentWithItsCrcAndIsErasedPerSegment) {
    ovsim::ChipSpec chip;
    chip.series = 8;
    Attach(OV_IFACE_USART, chip);
    settings.downloadArea = 4;
    settings.extId = 1;
    items[2].enabled = 1;
    items[2].segmentCount = 2;
    SetSegment(items[2], 0, Pattern(48), 48);
    SetSegment(items[2], 1, Pattern(32, 9), 32);
    items[2].addressText[0] = u"00001000";
    items[2].addressText[1] = u"00002000";
    PartitionRecords records{};
    ovsim::ClearCallLog();
    ASSERT_EQ(PlanAndDownloadImages(records), 1);
    EXPECT_EQ(Count(ovsim::Fn::ExtFlashErase), 2);
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 0);
    EXPECT_EQ(ovsim::ReadExternalFlash(m_name, 1, 0x1000, 48), Pattern(48));
    const auto crc = ovsim::ReadExternalFlash(m_name, 1, 0x1000 + 48, 4);
    const uint32_t expected = items[2].crc[0];
    EXPECT_EQ(crc, (std::vector<uint8_t>{uint8_t(expected >> 24), uint8_t(expected >> 16), uint8_t(expected >> 8),
                                         uint8_t(expected)}));
}

TEST_F(JobTest, ExternalFlashPastItsTopIsRefused) {
    ovsim::ChipSpec chip;
    chip.series = 9;
    Attach(OV_IFACE_USART, chip);
    settings.downloadArea = 4;
    items[2].enabled = 1;
    SetSegment(items[2], 0, Pattern(32), 32);
    items[2].addressText[0] = u"0FFFFFE0";
    PartitionRecords records{};
    EXPECT_EQ(PlanAndDownloadImages(records), 0);
    // The item downloads alone as the external flash's item, so its lines carry its partition name.
    EXPECT_TRUE(host->HasLine(u"USER3 外设FLASH下载位置超出范围！", kStatusFailure));
}

TEST_F(JobTest, SramOfTheExternalMemoryChipsGoesThroughTheExternalApi) {
    ovsim::ChipSpec chip;
    chip.series = 8;
    Attach(OV_IFACE_USART, chip);
    settings.downloadArea = 5;
    UseImage(Pattern(64), 0x2000A000);
    PartitionRecords records{};
    ovsim::ClearCallLog();
    ASSERT_EQ(PlanAndDownloadImages(records), 1);
    EXPECT_EQ(Count(ovsim::Fn::ExtApiDwnld), 1);
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 0);
    EXPECT_EQ(Flash(0x2000A000, 64), Pattern(64));
}

TEST_F(JobTest, OutOfRangeSegmentFailsBeforeAnyErase) {
    Attach(OV_IFACE_USART);
    UseImage(Pattern(64), 0x0803FFF0);  // runs past the 256 KB flash
    PartitionRecords records{};
    ovsim::ClearCallLog();
    EXPECT_EQ(PlanAndDownloadImages(records), 0);
    EXPECT_TRUE(host->HasLine(u"下载文件过大，下载位置超出范围！", kStatusFailure));
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 0);
}

TEST_F(JobTest, ReadBackFlashCrcCoversTheWholeFlashAndRefusesShortReads) {
    Attach(OV_IFACE_SWD_CMSIS_DAP);
    slot().packetSize = 2048;
    EXPECT_EQ(DownloadJob(*host, settings, slot()).ReadBackFlashCrc(), 1);
    const auto lines = host->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text.rfind(u"整个FLASH校验码：0x", 0), 0u);

    ovsim::InjectStatus(ovsim::Fn::RecvData, 3, CMD_STATUS_BAD_FRAME);
    ovsim::InjectStatus(ovsim::Fn::RecvData, 3, CMD_STATUS_BAD_FRAME);  // the retry: the first rule is gone by then
    EXPECT_EQ(DownloadJob(*host, settings, slot()).ReadBackFlashCrc(), 0);
    EXPECT_TRUE(host->HasLine(u"读取下载数据失败", kStatusFailure));
}

// A partitioned chip refuses an erase that crosses its partitions, and the whole chip crosses all of them. A project
// that configures partitions is refused in that mode before anything is configured or erased, on every series with
// USER partitions; erased by file size it downloads.
TEST_F(JobTest, WholeChipEraseWithAProjectThatConfiguresPartitionsIsRefusedFirst) {
    struct Row {
        uint8_t series;
        uint8_t eraseMode;
        bool passes;
    };
    const Row rows[] = {{0, 1, false}, {5, 1, false}, {8, 1, false}, {9, 1, false}, {0, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "series " << int(row.series) << " erase mode " << int(row.eraseMode));
        Fresh();
        Attach(OV_IFACE_USART, ChipOfSeries(row.series));
        settings.chipSeries = row.series;
        settings.eraseMode = row.eraseMode;
        UseImage(Pattern(0x300), 0x08000000);
        WantUser1AndUser3WithANewKey();
        // A layout this chip takes, under the ids its series opens, so that the erase mode is the only refusal.
        items[0].wantedKeyId = FixedPartitionKeyId(row.series, 0).value_or(0);
        items[2].wantedKeyId = FixedPartitionKeyId(row.series, 2).value_or(2);
        items[0].wantedSize = static_cast<uint8_t>(slot().flashSizeKB / slot().partitionUnitKB - items[2].wantedSize);
        const auto key = ovsim::ChipKey(m_name, 0);
        ovsim::ClearCallLog();

        RunOnWorker();

        EXPECT_EQ(g_passCount, row.passes ? 1 : 0);
        if (row.passes) continue;
        EXPECT_TRUE(host->HasLine(u"配置分区的项目不能全片擦除，请选择按文件大小擦除！", kStatusFailure));
        EXPECT_EQ(host->Lines().size(), 1u) << "refused for another reason as well";
        EXPECT_EQ(Count(ovsim::Fn::UserxOp), 0);
        EXPECT_EQ(Count(ovsim::Fn::KeyUpdate), 0);
        EXPECT_EQ(Count(ovsim::Fn::FlashErase), 0);
        EXPECT_EQ(ovsim::Partition(m_name, 2).sizeUnits, 0);
        EXPECT_EQ(ovsim::ChipKey(m_name, 0), key);
    }
}

// On a line of chips of several series each job judges by its own chip: the series-12 CRC word goes to a series-12
// chip whatever series the window shows, and never to a chip of another series.
TEST_F(JobTest, TheSeries12CrcWordFollowsTheChipNotTheWindow) {
    struct Row {
        uint8_t windowSeries, chipSeries;
        bool written;
    };
    const Row rows[] = {{12, 12, true}, {0, 12, true}, {12, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "window " << int(row.windowSeries) << " chip " << int(row.chipSeries));
        Fresh();
        Attach(OV_IFACE_SWD_CMSIS_DAP, ChipOfSeries(row.chipSeries));
        settings.chipSeries = row.windowSeries;
        settings.writeCrc32 = true;
        const std::vector<uint8_t> image = Pattern(0x200, 6);
        UseImage(image, 0x08000000);
        const std::vector<uint8_t> before = ovsim::OptionImage(m_name);
        PartitionRecords records{};
        ovsim::ClearCallLog();

        ASSERT_EQ(PlanAndDownloadImages(records), 1);

        EXPECT_EQ(Count(ovsim::Fn::OptRw), row.written ? 2 : 0);  // a read, then the write
        EXPECT_EQ(ovsim::OptionImage(m_name) != before, row.written);
    }
}

// A project's enciphered row goes to USER1 after a plain row. Where the program holds the key the chip will decipher
// the row with (a new chip's key at the id the project gives, the key the project updates to, the key the chip
// record holds), it checks the row's CRC under that key before anything changes on the chip, and refuses a row the
// chip would refuse, naming the row and the key id. Where it does not know the key (a USER1 without an id, one
// configured elsewhere), it says so before the first erase and leaves the check to the chip. The CRC may be the
// plaintext's or, as a project states it, that of the page holding the plaintext.
TEST_F(JobTest, AnEncipheredRowIsCheckedUnderTheKeyTheChipWillHoldBeforeAnythingChanges) {
    const fw::Text kNewKey = u"00112233445566778899AABBCCDDEEFF";
    const std::array<uint8_t, 16> recordedKey = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    enum class Road { NewChipKeyAtTheProjectsId, KeyTheProjectUpdatesTo, RecordedKey, NoKeyId, ConfiguredElsewhere };
    struct Case {
        const char* name;
        Road road;
        bool keyKnown;
    };
    const Case cases[] = {
        {"a new chip's key at the id the project gives", Road::NewChipKeyAtTheProjectsId, true},
        {"the key the project updates to", Road::KeyTheProjectUpdatesTo, true},
        {"the key the chip record holds", Road::RecordedKey, true},
        {"a USER1 without a key id", Road::NoKeyId, false},
        {"a USER1 configured elsewhere", Road::ConfiguredElsewhere, false},
    };
    enum class Crc { Plaintext, Page, Wrong };
    constexpr uint32_t kPlainRow = 0x08000000, kEncRow = 0x08004000;
    const std::vector<uint8_t> plainRow = Pattern(0x200, 3);
    const std::vector<uint8_t> plain = Pattern(0x400, 21);
    for (const Case& c : cases) {
        for (const Crc crcKind : {Crc::Plaintext, Crc::Page, Crc::Wrong}) {
            SCOPED_TRACE(testing::Message() << c.name << ", CRC "
                                            << (crcKind == Crc::Plaintext ? "of the plaintext"
                                                : crcKind == Crc::Page    ? "of its page"
                                                                          : "wrong"));
            Fresh();
            Attach(OV_IFACE_USART);
            std::array<uint8_t, 16> key{};
            DownloadItem& item = items[0];
            switch (c.road) {
                case Road::NewChipKeyAtTheProjectsId:
                    item.configure = 1;
                    item.wantedKeyId = 5;
                    key = ovsim::ChipKey(m_name, 5);
                    break;
                case Road::KeyTheProjectUpdatesTo: {
                    item.configure = 1;
                    item.wantedKeyId = 5;
                    item.keyUpdate = 1;
                    const auto old = ovsim::ChipKey(m_name, 5);
                    item.oldKeyHex = BytesToHex(std::span<const uint8_t>(old));
                    item.newKeyHex = kNewKey;
                    ASSERT_TRUE(HexToBytes(kNewKey, key.data(), key.size()));
                    break;
                }
                case Road::RecordedKey: {
                    // This program gave USER1 id 5 and replaced its key, and recorded both.
                    GivePartition(0, 0, 5, 0);
                    KeyUpdateRecord update{};
                    update.keyId = 5;
                    const auto old = ovsim::ChipKey(m_name, 5);
                    std::copy(old.begin(), old.end(), update.oldKey);
                    std::copy(recordedKey.begin(), recordedKey.end(), update.key);
                    ASSERT_EQ(OV_CMD_KEY_UPDATE(slot().handle, update), CMD_STATUS_OK);
                    host->chipRecords.Update(slot().ucidNow, [&](ChipWork& chip) {
                        chip.KeyHeld(5, BytesToHex(std::span<const uint8_t>(recordedKey)));
                    });
                    key = recordedKey;
                    break;
                }
                case Road::NoKeyId:
                    key = ovsim::ChipKey(m_name, 0);  // what the chip deciphers with, unknown to the program
                    break;
                case Road::ConfiguredElsewhere: {
                    UserPartitionRecord record{1, 0, 0, 5, 0};
                    ASSERT_EQ(OV_CMD_USERX_OP(slot().handle, &record), CMD_STATUS_OK);
                    ASSERT_TRUE(host->ReadPartitions(settings.partitions, settings.partitionRead, &slot()));
                    item.configure = 1;
                    item.wantedKeyId = 5;
                    key = ovsim::ChipKey(m_name, 5);
                    break;
                }
            }
            const std::vector<uint8_t> cipher = enciphered::Encipher(plain, key);
            std::vector<uint8_t> page = plain;
            page.resize(slot().pageSize, 0xFF);
            uint32_t crc = enciphered::ReferenceCrc(crcKind == Crc::Plaintext ? plain : page);
            if (crcKind == Crc::Wrong)
                crc = (crc >> 24) | ((crc >> 8) & 0xFF00) | ((crc << 8) & 0xFF0000) | (crc << 24);
            // The rows as a project's reach the job: a plain row, then the enciphered one behind its CRC.
            item.enabled = 1;
            item.segmentCount = 2;
            SetSegment(item, 0, plainRow, static_cast<uint32_t>(plainRow.size()));
            item.addressText[0] = fw::Format(u"%08X", kPlainRow);
            const std::vector<uint8_t> encRow = enciphered::EncFile(crc, cipher);
            SetSegment(item, 1, encRow, static_cast<uint32_t>(encRow.size()));
            item.encipheredSegment[1] = 1;
            item.addressText[1] = fw::Format(u"%08X", kEncRow);
            TakeSegmentAddresses(items);
            const auto partitionBefore = ovsim::Partition(m_name, 0);
            const auto keyBefore = ovsim::ChipKey(m_name, 5);
            ovsim::ClearCallLog();

            RunOnWorker();

            if (c.keyKnown && crcKind == Crc::Wrong) {
                EXPECT_EQ(g_failCount, 1);
                // clang-format off
                const fw::Text refusal = fw::Format(
                    u"USER%d中0x%08X处的加密文件用密钥ID %d的密钥解密后CRC校验不正确，芯片会拒绝写入，下载已停止！", 1, kEncRow, 5);
                // clang-format on
                EXPECT_TRUE(host->HasLine(refusal, kStatusFailure));
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashErase), 0);
                EXPECT_EQ(ovsim::CallCount(ovsim::Fn::FlashDwnld), 0);
                EXPECT_EQ(ovsim::Partition(m_name, 0).keyId, partitionBefore.keyId) << "configured before refusing";
                EXPECT_EQ(ovsim::ChipKey(m_name, 5), keyBefore) << "the key replaced before refusing";
                EXPECT_EQ(Flash(kPlainRow, plainRow.size()), std::vector<uint8_t>(plainRow.size(), 0xFF));
                continue;
            }
            if (!c.keyKnown) {
                // Said before the first erase.
                // clang-format off
                const fw::Text unknown = fw::Format(
                    u"USER%d中0x%08X处的加密文件：不能确认芯片解密用的密钥，下载前不检查其CRC，由芯片检查。", 1, kEncRow);
                // clang-format on
                const auto lines = host->Lines();
                const auto said = std::find_if(lines.begin(), lines.end(),
                                               [&](const SimDownloadHost::Line& l) { return l.text == unknown; });
                const auto erased = std::find_if(lines.begin(), lines.end(), [](const SimDownloadHost::Line& l) {
                    return l.text.ends_with(u"擦除Flash...");
                });
                EXPECT_TRUE(said != lines.end() && said < erased) << "not said before the first erase";
            }
            if (crcKind == Crc::Wrong) {
                EXPECT_EQ(g_failCount, 1);
                EXPECT_TRUE(host->HasLine(u"B038:CRC校验失败！", kStatusFailure));
                continue;
            }
            ASSERT_EQ(g_passCount, 1) << "refused";
            EXPECT_EQ(Flash(kPlainRow, plainRow.size()), plainRow);
            EXPECT_EQ(Flash(kEncRow, cipher.size()), cipher);
        }
    }
}

// A project's enciphered row whose ciphertext is not whole cipher blocks is one the chip refuses by its length: it is
// refused before anything changes, whatever the program knows of the key.
TEST_F(JobTest, AnEncipheredRowOfBrokenBlocksIsRefusedBeforeAnythingChanges) {
    Attach(OV_IFACE_USART);
    std::vector<uint8_t> row = enciphered::EncFile(0x12345678, Pattern(0x3F8, 5));
    items[0].enabled = 1;
    items[0].segmentCount = 2;
    SetSegment(items[0], 0, Pattern(0x200, 3), 0x200);
    items[0].addressText[0] = u"08000000";
    SetSegment(items[0], 1, row, static_cast<uint32_t>(row.size()));
    items[0].encipheredSegment[1] = 1;
    items[0].addressText[1] = u"08004000";
    TakeSegmentAddresses(items);
    ovsim::ClearCallLog();

    RunOnWorker();

    EXPECT_EQ(g_failCount, 1);
    EXPECT_TRUE(host->HasLine(u"加密文件长度不是16的倍数！", kStatusFailure));
    EXPECT_EQ(Count(ovsim::Fn::FlashErase), 0);
    EXPECT_EQ(Count(ovsim::Fn::FlashDwnld), 0);
    EXPECT_EQ(Flash(0x08000000, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

}  // namespace
