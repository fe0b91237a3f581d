/*
 * Tests user partitions and partition keys through OV_CMD_USERX_OP, OV_CMD_KEY_UPDATE and the
 * partition and key arguments of erase and download. The tests cover size rules, malformed records
 * that change nothing, differences between series, key authentication, sealing, the factory keys,
 * the count of failed key checks, and the debug port, which asks for no key. Configure sends
 * operation 1, Read sends operation 0, and KeyRecord builds key records; each test then compares
 * the library's answers with the simulator's partitions and keys.
 */
#include <functional>
#include <string>

#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "tests/devicelib/SimFixture.h"

namespace {

using PartitionTest = SimTest;

constexpr uint32_t kBase = 0x08000000;
// The device name that Usart attaches.
const std::string kDev = "/dev/ttyUSB0";

StatusCode Configure(DeviceHandle h, uint8_t index, uint8_t size, uint8_t keyId, uint8_t flags) {
    // Record fields are operation, index, size, key id and flags; operation 1 configures.
    UserPartitionRecord record{1, index, size, keyId, flags};
    return OV_CMD_USERX_OP(h, &record);
}

UserPartitionRecord Read(DeviceHandle h, uint8_t index) {
    // Fields are filled with 0xEE, so a field the chip did not write shows up as 0xEE. The status
    // is checked here, but a failure is still reported for the caller's test.
    UserPartitionRecord record{0, index, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(OV_CMD_USERX_OP(h, &record), CMD_STATUS_OK);
    return record;
}

// The old key defaults to all zero bytes when none is given.
KeyUpdateRecord KeyRecord(uint8_t id, const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& old = {}) {
    KeyUpdateRecord record{};
    record.keyId = id;
    std::copy(key.begin(), key.end(), record.key);
    std::copy(old.begin(), old.end(), record.oldKey);
    return record;
}

// Series 0: 256 KB in 16 KB units, 16 units.
TEST_F(PartitionTest, SizesSplitTheFlashAndReadBackAsConfigured) {
    // An unpartitioned chip reads USER1 with size 0.
    const DeviceHandle h = Usart(0);
    EXPECT_EQ(Read(h, 0).size, 0) << "unpartitioned";
    // USER3 takes 4 units on key 5 with flags 0x11, and USER2 takes 2 units with no key (0xFF).
    ASSERT_EQ(Configure(h, 2, 4, 5, 0x11), CMD_STATUS_OK);
    ASSERT_EQ(Configure(h, 1, 2, 0xFF, 0x00), CMD_STATUS_OK);
    EXPECT_EQ(Configure(h, 0, 9, 0xFF, 0), CMD_STATUS_PARTITION_SIZE) << "USER1 must be exactly the rest";
    // USER1 must take exactly the 16 - 4 - 2 = 10 units left, so 9 is refused.
    ASSERT_EQ(Configure(h, 0, 10, 0xFF, 0), CMD_STATUS_OK);

    const UserPartitionRecord user3 = Read(h, 2);
    EXPECT_EQ(user3.size, 4);
    // The simulator still holds key id 5 for USER3, as checked below.
    EXPECT_EQ(user3.keyId, 0) << "a configured key id reads as 0";
    EXPECT_EQ(user3.flags, 0x11);
    EXPECT_EQ(Read(h, 1).keyId, 0xFF);
    EXPECT_EQ(Read(h, 0).size, 10);
    EXPECT_EQ(ovsim::Partition(kDev, 2).keyId, 5);

    // Once configured, a partition refuses a change to its size, key id or flags, each with its
    // own status; resending the identical record answers OK.
    EXPECT_EQ(Configure(h, 2, 5, 0xFF, 0x11), CMD_STATUS_PARTITION_CONFIGURED);
    EXPECT_EQ(Configure(h, 2, 4, 6, 0x11), CMD_STATUS_PARTITION_KEY_ID);
    EXPECT_EQ(Configure(h, 2, 4, 5, 0x10), CMD_STATUS_PARTITION_FLAGS);
    EXPECT_EQ(Configure(h, 2, 4, 5, 0x11), CMD_STATUS_OK) << "the same configuration again is harmless";
    EXPECT_EQ(Configure(h, 1, 12, 0xFF, 0), CMD_STATUS_PARTITION_CONFIGURED);
    // Key id 40 is refused, as is 32 in the next test, whereas 0xFF stands for no key.
    EXPECT_EQ(Configure(h, 1, 0, 40, 0), CMD_STATUS_KEY_ID_RANGE);

    // A partitioned chip keeps read protection level 1.
    ASSERT_EQ(OV_CMD_READ_PROTECT(h, 1, 0), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_READ_PROTECT(h, 0, 0), CMD_STATUS_PARTITIONED_NO_L0);
}

TEST_F(PartitionTest, MalformedRecordsChangeNothing) {
    const DeviceHandle h = Usart(0);
    struct Row {
        UserPartitionRecord record;
        StatusCode status;
    };
    const Row rows[] = {
        {{1, 2, 4, 0xFF, 0x21}, CMD_STATUS_PARTITION_FLAGS},  // an enable is 0 or 1
        {{1, 2, 4, 0xFF, 0x02}, CMD_STATUS_PARTITION_FLAGS},
        {{1, 2, 4, 32, 0x00}, CMD_STATUS_KEY_ID_RANGE},
        {{1, 3, 4, 0xFF, 0x00}, CMD_STATUS_BAD_PARAMETER},
        {{2, 1, 0, 0, 0}, CMD_STATUS_BAD_PARAMETER},  // a seal names nothing else
        {{2, 0, 0, 0, 0x10}, CMD_STATUS_BAD_PARAMETER},
        {{3, 0, 0, 0, 0}, CMD_STATUS_BAD_PARAMETER},
    };
    // Each record is copied because the call takes a non-const pointer.
    for (const Row& r : rows) {
        UserPartitionRecord record = r.record;
        EXPECT_EQ(OV_CMD_USERX_OP(h, &record), r.status) << int(r.record.operation) << "/" << int(r.record.flags);
    }
    // After every refusal USER3 is still unconfigured and no seal is pending.
    EXPECT_EQ(Read(h, 2).size, 0);
    EXPECT_EQ(Read(h, 2).flags, 0);
    EXPECT_FALSE(ovsim::State(kDev).sealPending);
}

TEST_F(PartitionTest, SeriesThreeAnswersUserOneAUnitShort) {
    // Eight units: with USER3 at 2, USER1 reads 5, not the 6 left, and configuring USER1 with 5
    // succeeds.
    const DeviceHandle h = Usart(3);  // 32 KB in 4 KB units: 8 units
    ASSERT_EQ(Configure(h, 2, 2, 0xFF, 0), CMD_STATUS_OK);
    EXPECT_EQ(Read(h, 0).size, 5);
    EXPECT_EQ(Configure(h, 0, 5, 0xFF, 0), CMD_STATUS_OK);
}

TEST_F(PartitionTest, ErasesAndDownloadsStayInTheirPartitionAndShowItsKey) {
    const DeviceHandle h = Usart(0);
    ASSERT_EQ(Configure(h, 2, 4, 3, 0x10), CMD_STATUS_OK);  // USER3: the last 64 KB, key id 3, authenticated
    // USER3's 4 units of 16 KB start at 256 - 64 = 192 KB into the flash.
    const uint32_t user3 = kBase + 192 * 1024;
    const auto key3 = ovsim::ChipKey(kDev, 3);
    const UserPartitionRecord p0{0, 0, 0, 0, 0};
    const UserPartitionRecord p2{0, 2, 0, 0, 0};
    const KeyUpdateRecord right = KeyRecord(3, key3);
    const KeyUpdateRecord wrong = KeyRecord(3, {});

    // The range starts one page before USER3 and ends inside it, so it spans two partitions.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3 - 2048, user3 + 2047, &p0, nullptr), CMD_STATUS_CROSSES_PARTITIONS);
    // With no partition record, an erase into the authenticated USER3 is refused.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 2047, nullptr, nullptr), CMD_STATUS_PARTITION_PROTECTED);
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 2047, &p2, &wrong), CMD_STATUS_KEY_AUTH_FAILED);
    // No key record fails USER3's key check the same way a wrong key does.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 2047, &p2, nullptr), CMD_STATUS_KEY_AUTH_FAILED);
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 2047, &p2, &right), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + 2047, &p0, nullptr), CMD_STATUS_OK) << "USER1 has no key";

    const auto data = Pattern(128);
    const ImageDescriptor image = Image(user3, data);
    // A download into USER3 needs USER3's key just as an erase does.
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, &p2, &wrong, nullptr, nullptr), CMD_STATUS_KEY_AUTH_FAILED);
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, &p2, &right, nullptr, nullptr), CMD_STATUS_OK);
    EXPECT_EQ(ovsim::ReadMemory(kDev, user3, 128), data);
}

TEST_F(PartitionTest, KeyUpdateNeedsTheOldKeyAndTheNewKeyThenAuthenticates) {
    const DeviceHandle h = Usart(8);                           // key id k starts as factory entry 28 + k
    ASSERT_EQ(Configure(h, 2, 4, 0xFF, 0x10), CMD_STATUS_OK);  // no id given: USER3 uses key id 2
    const std::array<uint8_t, 16> fresh{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Key id 2 on series 8 starts as factory entry 28 + 2 = 30.
    const auto factory = ovsim::FactoryKey(30);
    ASSERT_EQ(ovsim::ChipKey("/dev/ttyUSB0", 2), factory);

    // Entry 29 is key id 1's starting key, so as the old key for id 2 it fails the check.
    EXPECT_EQ(OV_CMD_KEY_UPDATE(h, KeyRecord(2, fresh, ovsim::FactoryKey(29))), CMD_STATUS_KEY_AUTH_FAILED);
    EXPECT_EQ(OV_CMD_KEY_UPDATE(h, KeyRecord(32, fresh, factory)), CMD_STATUS_KEY_ID_RANGE);
    ASSERT_EQ(OV_CMD_KEY_UPDATE(h, KeyRecord(2, fresh, factory)), CMD_STATUS_OK);
    EXPECT_EQ(ovsim::ChipKey("/dev/ttyUSB0", 2), fresh);

    // Series 8 has 512 KB, so USER3's 64 KB start at 448 KB. An 8192-byte erase is one series-8
    // page.
    const uint32_t user3 = kBase + (512 - 64) * 1024;
    const UserPartitionRecord p2{0, 2, 0, 0, 0};
    const KeyUpdateRecord oldKey = KeyRecord(2, factory);
    const KeyUpdateRecord newKey = KeyRecord(2, fresh);
    // After the update the factory key no longer opens USER3, and the new key does.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 8191, &p2, &oldKey), CMD_STATUS_KEY_AUTH_FAILED);
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, user3, user3 + 8191, &p2, &newKey), CMD_STATUS_OK);
}

TEST_F(PartitionTest, SealedFlashRefusesErasesAfterTheReset) {
    DeviceHandle h = Usart(0);
    UserPartitionRecord seal{2, 0, 0, 0, 0};
    ASSERT_EQ(OV_CMD_USERX_OP(h, &seal), CMD_STATUS_OK);
    // The seal takes effect only after a reset, so this erase still succeeds.
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + 2047, nullptr, nullptr), CMD_STATUS_OK);
    ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
    // The handle is stale after the reset; disconnecting it frees the device for the new
    // connection.
    OV_CMD_DISCONNECT_DEV(&h);
    h = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
    EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + 2047, nullptr, nullptr), CMD_STATUS_FLASH_SEALED);
    EXPECT_TRUE(ovsim::State(kDev).sealed);
}

TEST_F(PartitionTest, NewChipsHoldTheProgramsDefaultKeys) {
    // The program takes these as the old key of a first key update.
    for (int entry = 0; entry < 32; ++entry) {
        std::array<uint8_t, 16> expected{};
        // Each of the 32 entries is parsed from its hex text and compared with the simulator's
        // factory key.
        HexToBytes(g_defaultChipKeys[entry], expected.data(), expected.size());
        EXPECT_EQ(ovsim::FactoryKey(entry), expected) << entry;
    }
    Usart(5);
    // Series 5 starts its key ids 0 and 1 at factory entries 30 and 31.
    EXPECT_EQ(ovsim::ChipKey(kDev, 0), ovsim::FactoryKey(30)) << "series 5 keeps its two partition keys at the end";
    EXPECT_EQ(ovsim::ChipKey(kDev, 1), ovsim::FactoryKey(31));
}

TEST_F(PartitionTest, SeriesWithoutPartitionsDoNotKnowTheCommands) {
    // Series 4 answers both partition commands with CMD_STATUS_UNKNOWN_COMMAND.
    const DeviceHandle h = Usart(4);
    UserPartitionRecord record{0, 0, 0, 0, 0};
    EXPECT_EQ(OV_CMD_USERX_OP(h, &record), CMD_STATUS_UNKNOWN_COMMAND);
    EXPECT_EQ(OV_CMD_KEY_UPDATE(h, KeyRecord(0, {})), CMD_STATUS_UNKNOWN_COMMAND);
}

}  // namespace

namespace {

// The chip counts failed key checks of every kind: the limit-th failure answers 0xB021, and from then on every key
// check answers 0xB022, the right key included, and does nothing. A check that passes before the limit starts the
// count again, and a reset does not.
TEST_F(PartitionTest, FailedKeyChecksAreCountedUntilTheChipRefusesEveryKey) {
    // Each row is a key check that uses USER3's key id 3, either with the right key or with all
    // zero bytes.
    struct Row {
        const char* name;
        std::function<StatusCode(DeviceHandle, bool right)> check;
    };
    constexpr uint32_t user3 = kBase + 192 * 1024;
    const Row rows[] = {
        {"key update",
         [](DeviceHandle h, bool right) {
             const auto held = ovsim::ChipKey(kDev, 3);
             // The update writes the key already held, so a passing check leaves the key the later
             // checks expect. The wrong case sends zeros as the old key.
             return OV_CMD_KEY_UPDATE(h, KeyRecord(3, held, right ? held : std::array<uint8_t, 16>{}));
         }},
        {"erase of an authenticated partition",
         [](DeviceHandle h, bool right) {
             const UserPartitionRecord p2{0, 2, 0, 0, 0};
             const KeyUpdateRecord key = KeyRecord(3, right ? ovsim::ChipKey(kDev, 3) : std::array<uint8_t, 16>{});
             return OV_CMD_FLASH_ERASE(h, user3, user3 + 2047, &p2, &key);
         }},
        {"download into it",
         [](DeviceHandle h, bool right) {
             const UserPartitionRecord p2{0, 2, 0, 0, 0};
             const KeyUpdateRecord key = KeyRecord(3, right ? ovsim::ChipKey(kDev, 3) : std::array<uint8_t, 16>{});
             const auto data = Pattern(16);
             const ImageDescriptor image = Image(user3, data);
             return OV_CMD_FLASH_DWNLD(h, &image, &p2, &key, nullptr, nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ovsim::Reset();
        const DeviceHandle h = Usart(0);
        ASSERT_EQ(Configure(h, 2, 4, 3, 0x10), CMD_STATUS_OK);

        // Failures below the limit, then a pass: the count starts again.
        for (int n = 1; n < ovsim::kKeyAuthenticationLimit; ++n)
            EXPECT_EQ(row.check(h, false), CMD_STATUS_KEY_AUTH_FAILED);
        // limit - 1 failures are counted, and the pass that follows sets the count back to 0.
        EXPECT_EQ(ovsim::FailedKeyAuthentications(kDev), ovsim::kKeyAuthenticationLimit - 1);
        EXPECT_EQ(row.check(h, true), CMD_STATUS_OK);
        EXPECT_EQ(ovsim::FailedKeyAuthentications(kDev), 0);

        for (int n = 1; n < ovsim::kKeyAuthenticationLimit; ++n)
            EXPECT_EQ(row.check(h, false), CMD_STATUS_KEY_AUTH_FAILED);
        // The limit-th failure answers the limit status. After it even the right key is refused,
        // and the reset that follows does not clear the count.
        EXPECT_EQ(row.check(h, false), CMD_STATUS_KEY_AUTH_LIMIT);
        EXPECT_EQ(row.check(h, true), CMD_STATUS_KEY_AUTH_LOCKED) << "the right key no longer opens it";
        ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
        const DeviceHandle again = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
        EXPECT_EQ(row.check(again, true), CMD_STATUS_KEY_AUTH_LOCKED) << "a reset does not end the count";
        // The locked answers leave the count at the limit; it does not grow past it.
        EXPECT_EQ(ovsim::FailedKeyAuthentications(kDev), ovsim::kKeyAuthenticationLimit);
    }
}

}  // namespace

namespace {

// The partitions' keys are the boot loaders': over the debug port (both SWD probes) a partition under authentication
// asks no key of an erase, a download or the external flash key, whatever key comes with them, the key table has no
// update, and the chip's count of failed key tries never moves, however often.
TEST_F(PartitionTest, OverTheDebugPortNoPartitionKeyIsAskedOrCounted) {
    // Series 8 on each SWD probe with USER1 and USER3 both authenticated. Every check runs limit +
    // 1 times, which would reach the chip's limit if any of them were counted.
    const struct Row {
        const char* name;
        uint8_t iface;
        std::string device;
        std::u16string deviceText;
    } rows[] = {{"CMSIS-DAP", OV_IFACE_SWD_CMSIS_DAP, "0700000110", u"0700000110"},
                {"J-Link", OV_IFACE_SWD_JLINK, "VK8", u"VK8"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ovsim::Reset();
        const std::string& device = row.device;
        ovsim::Attach(row.iface, device, Series(8));
        const DeviceHandle h = Connect(row.iface, row.deviceText);
        ASSERT_EQ(Configure(h, 2, 4, 2, 0x10), CMD_STATUS_OK);  // USER3 on key 2, authenticated
        ASSERT_EQ(Configure(h, 0, 0, 5, 0x10), CMD_STATUS_OK);  // USER1 on key 5, authenticated
        ChipInfoBlock info{};
        ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
        const UserPartitionRecord p0{0, 0, 0, 0, 0};
        const KeyUpdateRecord wrong = KeyRecord(5, {});
        const auto data = Pattern(16, 9);
        const ImageDescriptor image = Image(kBase, data);
        OvKey128 extKey{};
        const auto key5 = ovsim::ChipKey(device, 5);
        for (int time = 0; time < ovsim::kKeyAuthenticationLimit + 1; ++time) {
            SCOPED_TRACE(time);
            // The page size comes from GET_INF, so the erase covers exactly page 0 of USER1.
            EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + info.pageSize - 1, &p0, &wrong), CMD_STATUS_OK);
            EXPECT_EQ(OV_CMD_FLASH_ERASE(h, kBase, kBase + info.pageSize - 1, nullptr, nullptr), CMD_STATUS_OK);
            EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, &p0, &wrong, nullptr, nullptr), CMD_STATUS_OK);
            // The first byte of the external key changes each time, so the final check shows every
            // configuration call was applied; the last value is the limit.
            extKey.bytes[0] = static_cast<uint8_t>(time);
            EXPECT_EQ(OV_CMD_EXT_KEY_CFG(h, extKey, nullptr, &wrong), CMD_STATUS_OK);
            // Over the debug port the key update is not a known command.
            EXPECT_EQ(OV_CMD_KEY_UPDATE(h, KeyRecord(5, {}, {})), CMD_STATUS_UNKNOWN_COMMAND);
            EXPECT_EQ(ovsim::FailedKeyAuthentications(device), 0);
        }
        EXPECT_EQ(ovsim::ReadMemory(device, kBase, 16), data);
        EXPECT_EQ(ovsim::State(device).extFlashKey[0], ovsim::kKeyAuthenticationLimit);
        EXPECT_EQ(ovsim::ChipKey(device, 5), key5) << "no key replaced";
    }
}

}  // namespace
