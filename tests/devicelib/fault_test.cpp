/*
 * Drives the simulator's fault tools through the library. InjectStatus fails the nth call of a
 * function, optionally on one named device, and InjectLostReply lets the chip act while its caller
 * hears a failure. InjectAfterPackets fails a download partway, and HoldDownloads stops one until
 * ReleaseDownloads or a reset ends the wait. The call log and the overlap detector record what
 * callers did. One test runs eight devices on eight threads while the main thread enumerates.
 * Tests that loop over rows call ovsim::Reset between them so that each row starts with a fresh
 * simulator.
 */
#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/devicelib/SimFixture.h"

namespace {

using FaultTest = SimTest;
using ovsim::Fn;

constexpr uint32_t kBase = 0x08000000;
constexpr StatusCode kUnknownChipError = 0xB009;  // never a natural answer of these calls

// Each call is made three times after the second call is armed, so only the middle one answers the
// injected status.
TEST_F(FaultTest, InjectedStatusHitsTheNthCallOnly) {
    // One table of calls; each is made three times with its second call failing.
    const DeviceHandle h = Usart(0);
    const auto data = Pattern(16);
    const ImageDescriptor image = Image(kBase, data);
    struct Case {
        Fn fn;
        std::function<StatusCode()> call;
    };
    const Case cases[] = {
        {Fn::GetInf,
         [&] {
             ChipInfoBlock i{};
             return OV_CMD_GET_INF(h, &i);
         }},
        {Fn::OptRw,
         [&] {
             OptionRwBlock b{};
             return OV_CMD_OPT_RW(h, &b);
         }},
        {Fn::UserxOp,
         [&] {
             UserPartitionRecord r{};
             return OV_CMD_USERX_OP(h, &r);
         }},
        {Fn::FlashErase, [&] { return OV_CMD_FLASH_ERASE(h, kBase, kBase + 15, nullptr, nullptr); }},
        {Fn::FlashDwnld,
         [&] {
             // The download row erases first on every run, because flash takes no second program
             // without an erase. The erase is a different function, so the download's injection
             // count does not see it.
             OV_CMD_FLASH_ERASE(h, kBase, kBase + 15, nullptr, nullptr);
             return OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr);
         }},
        {Fn::ReadProtect, [&] { return OV_CMD_READ_PROTECT(h, 0, 0); }},
        {Fn::WriteProtect, [&] { return OV_CMD_WRITE_PROTECT(h, 0xFF, 0xFF, 0xFF, 0xFF); }},
        {Fn::RecvData,
         [&] {
             // RecvData takes no handle; it reads the device connected last, which is h's.
             uint8_t b[4];
             uint32_t n = 4;
             return OV_CMD_RECV_DATA(kBase, b, &n);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ovsim::FnName(c.fn));
        // The count starts at the injection, so the second call made from here on is the one that
        // fails.
        ovsim::InjectStatus(c.fn, 2, kUnknownChipError);
        EXPECT_EQ(c.call(), CMD_STATUS_OK);
        EXPECT_EQ(c.call(), kUnknownChipError);
        EXPECT_EQ(c.call(), CMD_STATUS_OK);
    }
}

TEST_F(FaultTest, InjectedLibraryFailureCarriesALastErrorAndConnectionsCanFail) {
    ovsim::Attach(OV_IFACE_USART, "a", Series(0));
    ovsim::Attach(OV_IFACE_USART, "b", Series(0));
    // The rule names device "a", so connecting "b" is untouched. The first connect to "a" fails
    // with a last-error text, and the second connect succeeds.
    ovsim::InjectStatus(Fn::ConnectDev, 1, CMD_STATUS_LAST_ERROR, "a");
    char16_t names[0x400];
    OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
    DeviceHandle h = 0;
    EXPECT_EQ(OV_CMD_CONNECT_DEV(&h, u"b", 9600), 0) << "the rule names device a";
    EXPECT_NE(OV_CMD_CONNECT_DEV(&h, u"a", 9600), 0);
    EXPECT_FALSE(LastError().empty());
    ASSERT_EQ(OV_CMD_CONNECT_DEV(&h, u"a", 9600), 0);

    ovsim::InjectStatus(Fn::SysReset, 1, CMD_STATUS_LAST_ERROR);
    EXPECT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_LAST_ERROR);
    EXPECT_FALSE(LastError().empty());
    ChipInfoBlock info{};
    // The injected reset failure did not reset the chip, so h still answers.
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK) << "the failed reset did not reset";

    ovsim::InjectStatus(Fn::EnumDev, 1, CMD_STATUS_LAST_ERROR);
    // An injected enumeration failure reports 0 devices; the next call finds both.
    EXPECT_EQ(OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400), 0);
    EXPECT_EQ(OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400), 2);
}

TEST_F(FaultTest, DownloadFailsAfterTheInjectedNumberOfPackets) {
    const DeviceHandle h = Usart(0);
    const auto data = Pattern(128 * 10);
    const ImageDescriptor image = Image(kBase, data);
    // After three packets the download answers 0xB037. The callbacks counted 3, bytes 0 to 383 are
    // programmed and byte 384 is still erased.
    ovsim::InjectAfterPackets(3, 0xB037);
    int packets = 0;
    EXPECT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, CountPacket, &packets), 0xB037u);
    EXPECT_EQ(packets, 3);
    const auto flash = ovsim::ReadMemory("/dev/ttyUSB0", kBase, 128 * 4);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 384, flash.begin())) << "three packets arrived";
    EXPECT_EQ(flash[384], 0xFF);
}

// A held download stops after the packet that reaches the held byte count, with that packet's progress told and
// its bytes programmed, and goes on to the end once released; a reset ends the wait too, so a test that stops
// halfway cannot leave a worker stuck for the next one.
TEST_F(FaultTest, AHeldDownloadStopsAtItsByteCountUntilReleased) {
    // Runs once ending the hold with a release and once ending it with a reset.
    for (const bool byReset : {false, true}) {
        SCOPED_TRACE(byReset ? "ended by a reset" : "released");
        ovsim::Reset();
        const DeviceHandle h = Usart(0);
        const auto data = Pattern(128 * 10);
        const ImageDescriptor image = Image(kBase, data);
        // 300 lies in the third packet (bytes 256 to 383), so the download stops after that packet
        // has been reported and written.
        ovsim::HoldDownloads(300);  // inside the third packet
        std::atomic<int> packets{0};
        std::atomic<StatusCode> status{0xFFFF};
        // The held download blocks, so it runs on a worker while this thread inspects the device.
        std::thread download([&] {
            status = OV_CMD_FLASH_DWNLD(
                h, &image, nullptr, nullptr,
                [](void* context) {
                    // The context is the atomic counter, which the main thread reads while the
                    // worker may still be running.
                    ++*static_cast<std::atomic<int>*>(context);
                    return 1;
                },
                &packets);
        });
        // Spins until the simulator reports one held download; only then are the packet count and
        // flash contents stable.
        while (ovsim::DownloadsHeld() != 1)
            std::this_thread::yield();
        EXPECT_EQ(packets, 3);
        const auto flash = ovsim::ReadMemory("/dev/ttyUSB0", kBase, 128 * 4);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 384, flash.begin()));
        EXPECT_EQ(flash[384], 0xFF);
        // 0xFFFF is the starting value, so seeing it still means the download call has not
        // returned.
        EXPECT_EQ(status, 0xFFFF) << "still held";
        if (byReset) {
            // The reset path does not check the status, only that the worker ends and nothing is
            // left held.
            ovsim::Reset();
            download.join();
        } else {
            ovsim::ReleaseDownloads();
            download.join();
            EXPECT_EQ(status, CMD_STATUS_OK);
            EXPECT_EQ(packets, 10);
            EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", kBase, 128 * 10), data);
        }
        EXPECT_EQ(ovsim::DownloadsHeld(), 0);
    }
}

TEST_F(FaultTest, CallLogRecordsEveryCallWithItsDeviceAndAnswer) {
    const DeviceHandle h = Usart(0);
    // Clears the calls made by Usart's connection, so the log holds only the two calls below.
    ovsim::ClearCallLog();
    ChipInfoBlock info{};
    OV_CMD_GET_INF(h, &info);
    // First address 1 is above last address 0, so the erase is logged with
    // CMD_STATUS_BAD_PARAMETER.
    OV_CMD_FLASH_ERASE(h, 1, 0, nullptr, nullptr);
    const auto log = ovsim::CallLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].fn, Fn::GetInf);
    EXPECT_EQ(log[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(log[0].status, CMD_STATUS_OK);
    EXPECT_EQ(log[1].fn, Fn::FlashErase);
    EXPECT_EQ(log[1].status, CMD_STATUS_BAD_PARAMETER);
}

TEST_F(FaultTest, OverlapDetectorSeesACallIntoABusyDevice) {
    const DeviceHandle h = Usart(0);
    const auto data = Pattern(256);
    const ImageDescriptor image = Image(kBase, data);
    struct Context {
        DeviceHandle h;
        StatusCode inner = 0;
    } context{h};
    // The progress callback stands for a second thread that does not wait for the device mutex.
    auto callback = [](void* p) {
        auto* c = static_cast<Context*>(p);
        ChipInfoBlock info{};
        // Runs inside FLASH_DWNLD on the same handle. The call answers OK, but the detector
        // records the overlap with the running and entering functions and the device.
        c->inner = OV_CMD_GET_INF(c->h, &info);
        return 1;
    };
    EXPECT_TRUE(ovsim::Overlaps().empty());
    ASSERT_EQ(OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, callback, &context), CMD_STATUS_OK);
    EXPECT_EQ(context.inner, CMD_STATUS_OK);
    const auto overlaps = ovsim::Overlaps();
    ASSERT_FALSE(overlaps.empty());
    EXPECT_EQ(overlaps[0].running, Fn::FlashDwnld);
    EXPECT_EQ(overlaps[0].entering, Fn::GetInf);
    EXPECT_EQ(overlaps[0].device, "/dev/ttyUSB0");
}

// Each worker owns one device of series i % 3. Every round reads the information and options,
// erases 16 KB and downloads 16 KB, which is 16384/128 = 128 USART packets.
TEST_F(FaultTest, EightThreadsOnEightDevicesRunCleanly) {
    constexpr int kDevices = 8;
    for (int i = 0; i < kDevices; ++i)
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB" + std::to_string(i), Series(i % 3));
    char16_t names[0x400];
    ASSERT_EQ(OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400), kDevices);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kDevices; ++i) {
        workers.emplace_back([i, &failures] {
            // Builds the digit as one character, which works for devices 0 to 9.
            const std::u16string name = u"/dev/ttyUSB" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            DeviceHandle h = 0;
            // void(++failures) counts the failure and returns from the void lambda.
            if (OV_CMD_CONNECT_DEV(&h, name.c_str(), 115200) != 0) return void(++failures);
            const auto data = Pattern(16 * 1024, static_cast<uint8_t>(i));
            for (int round = 0; round < 3; ++round) {
                ChipInfoBlock info{};
                OptionRwBlock options{};
                const ImageDescriptor image = Image(kBase, data);
                int packets = 0;
                if (OV_CMD_GET_INF(h, &info) != CMD_STATUS_OK || OV_CMD_OPT_RW(h, &options) != CMD_STATUS_OK ||
                    OV_CMD_FLASH_ERASE(h, kBase, kBase + 16 * 1024 - 1, nullptr, nullptr) != CMD_STATUS_OK ||
                    OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, CountPacket, &packets) != CMD_STATUS_OK ||
                    packets != 128) {
                    ++failures;
                }
            }
            // Frees the device so the threads leave no handle open.
            OV_CMD_DISCONNECT_DEV(&h);
        });
    }
    // Meanwhile the user-interface thread enumerates and reads the last-error text.
    for (int i = 0; i < 50; ++i) {
        OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
        GET_LAST_ERROR();
    }
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(failures, 0);
    // Threads on separate devices never enter a device that is busy, so no overlap is recorded.
    EXPECT_TRUE(ovsim::Overlaps().empty());
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB" + std::to_string(i), kBase, 16 * 1024),
                  Pattern(16 * 1024, static_cast<uint8_t>(i)));
    }
}

}  // namespace

namespace {

// A lost reply: the chip carries the command out, and its caller hears a failure. Each row's effect is on the chip
// although the call failed; only the named call loses its reply.
TEST_F(FaultTest, ALostReplyFollowsTheCommandTheChipCarriedOut) {
    // Each row arms a lost reply on the first call of its function on /dev/ttyUSB0. It then checks
    // the caller's status, the chip's changed state, the call log's last status, and that the next
    // call on the same handle answers.
    const std::string dev = "/dev/ttyUSB0";
    struct Row {
        const char* name;
        Fn fn;
        StatusCode status;
        std::function<StatusCode(DeviceHandle)> call;
        std::function<bool()> done;
    };
    const std::array<uint8_t, 16> fresh{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const auto data = Pattern(16);
    const ImageDescriptor image = Image(kBase, data);
    const Row rows[] = {
        {"partition configuration", Fn::UserxOp, CMD_STATUS_LAST_ERROR,
         [](DeviceHandle h) {
             // Configures USER1 (index 0) on key id 5 with flags 0x10; done checks that the chip
             // holds key id 5.
             UserPartitionRecord r{1, 0, 0, 5, 0x10};
             return OV_CMD_USERX_OP(h, &r);
         },
         [&] { return ovsim::Partition(dev, 0).keyId == 5; }},
        {"key update", Fn::KeyUpdate, CMD_STATUS_BAD_FRAME,
         [&](DeviceHandle h) {
             KeyUpdateRecord r{};
             r.keyId = 5;
             std::copy(fresh.begin(), fresh.end(), r.key);
             // The old key is read from the simulator, so the update passes the chip's key check
             // and changes the key.
             const auto old = ovsim::ChipKey(dev, 5);
             std::copy(old.begin(), old.end(), r.oldKey);
             return OV_CMD_KEY_UPDATE(h, r);
         },
         [&] { return ovsim::ChipKey(dev, 5) == fresh; }},
        {"download", Fn::FlashDwnld, CMD_STATUS_LAST_ERROR,
         [&](DeviceHandle h) { return OV_CMD_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, nullptr); },
         [&] { return ovsim::ReadMemory(dev, kBase, 16) == data; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ovsim::Reset();
        const DeviceHandle h = Usart(0);
        ovsim::InjectLostReply(row.fn, 1, row.status, dev);
        const StatusCode status = row.call(h);
        EXPECT_EQ(status, row.status);
        // Only rows answering CMD_STATUS_LAST_ERROR have a last-error text to check; the
        // key-update row answers CMD_STATUS_BAD_FRAME.
        if (row.status == CMD_STATUS_LAST_ERROR) {
            EXPECT_EQ(LastError(), u"设备无响应！");
        }
        EXPECT_TRUE(row.done()) << "the chip carried the command out";
        EXPECT_EQ(ovsim::CallLog().back().status, row.status);
        ChipInfoBlock info{};
        EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK) << "the next call answers";
    }
}

}  // namespace
