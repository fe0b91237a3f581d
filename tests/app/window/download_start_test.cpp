/*
 * Tests how a download request is judged before any worker starts, and how workers are started per
 * channel. CheckDownloadSettings takes a DownloadSettingsInput and DownloadItems, and either
 * refuses with one message or accepts, writing the typed start address into the items and
 * reporting whether to save it. SelectMainDownloadItem picks which items a plain file downloads.
 * DownloadWorkers.Start launches one job per channel slot and counts it in g_activeWorkers, which
 * each job must decrement under g_csCounters before it ends, so later tests find the counter where
 * they left it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/job/DownloadCounters.h"
#include "app/window/DownloadStart.h"

namespace {

// A test-mode bin download on a connected device; each case below changes only the fields its
// refusal depends on, so the first check that fails is the one under test.
DownloadSettingsInput Connected() {
    DownloadSettingsInput in;
    in.connected = true;
    in.deviceName = u"/dev/ttyUSB0";
    in.fileExt = u"bin";
    in.downloadFile = u"/tmp/a.bin";
    in.startAddress = u"08000000";
    return in;
}

// A fresh set as ResetDownloadItems leaves it; the start-address test builds a second one to
// compare against, so every call must give the same items.
DownloadItems MainItem() {
    DownloadItems items;
    ResetDownloadItems(items);
    return items;
}

TEST(CheckDownloadSettings, RefusalTable) {
    struct Case {
        const char* what;
        std::function<void(DownloadSettingsInput&)> change;
        const char16_t* refusal;
        // Defaults to changing nothing; only the HEX case needs segments of its own.
        std::function<void(DownloadItems&)> changeItems = [](DownloadItems&) {};
    };
    const Case cases[] = {
        {"not connected", [](auto& in) { in.connected = false; }, u"请先连接设备！"},
        {"no device", [](auto& in) { in.deviceName.clear(); }, u"无可用设备！"},
        {"external flash without key",
         [](auto& in) {
             // Series 8 with area 4 asks for a key when encOption is set, and none is given here.
             in.series = 8;
             in.downloadArea = 4;
             in.encOption = 1;
         },
         u"外设FLASH密钥为空！"},
        {"enc on series 3",
         [](auto& in) {
             in.series = 3;
             in.fileExt = u"enc";
         },
         u"当前芯片不支持下载加密文件！"},
        {"enc over swd",
         [](auto& in) {
             in.iface = 3;
             in.fileExt = u"ENC";
         },
         u"当前接口不支持下载加密文件！"},
        {"series 10 nothing ticked",
         [](auto& in) {
             // Series 10 with neither the module nor the firmware ticked refuses before any file
             // is looked at.
             in.series = 10;
             in.jtagMode = true;
         },
         u"请选择下载的项目！"},
        {"series 10 no module", [](auto& in) { in.series = 10, in.safeModule = true; }, u"请选择安全模块！"},
        {"series 10 no module address",
         [](auto& in) {
             in.series = 10, in.safeModule = true;
             in.safeModuleFile = u"m.bin";
         },
         u"请输入安全模块起始地址！"},
        {"series 10 module address low",
         [](auto& in) {
             in.series = 10, in.safeModule = true;
             in.safeModuleFile = u"m.bin";
             // One byte below 0x15000000, the firmware start the area-3 cases use, so the module's
             // lower bound is checked at its edge.
             in.safeModuleAddress = u"14FFFFFF";
         },
         u"安全模块起始地址不正确！"},
        {"series 10 no firmware",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true;
             // The download file is cleared, yet the series-10 firmware refusal comes rather than
             // the generic "no file" one, so the series-10 checks run first.
             in.downloadFile.clear();
         },
         u"请选择固件文件！"},
        {"series 10 no firmware address",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true;
             in.startAddress.clear();
         },
         u"请输入固件下载起始地址！"},
        {"series 10 firmware outside itcm",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true;
             // 00100000 is refused as a firmware start, while 00001000 passes further down and
             // reaches the JTAG key check.
             in.startAddress = u"00100000";
         },
         u"固件下载起始地址不正确！"},
        {"series 10 no info package",
         [](auto& in) {
             // Mode 0 with no package file set.
             in.series = 10, in.firmwareFile = true, in.downloadArea = 3, in.infoPackMode = 0;
             in.startAddress = u"15000000";
         },
         u"请选择安全信息包！"},
        {"series 10 info package fails",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true, in.downloadArea = 3, in.infoPackMode = 0;
             in.startAddress = u"15000000";
             in.infoPackageFile = u"p.bin";
             // The verifier is injected and always fails, so the integrity refusal is reached
             // without reading any package.
             in.verifyInfoPackage = [](const DownloadItem&) { return false; };
         },
         u"安全固件程序完整性校验不通过！"},
        // Production judges the security chip's choice as test mode does, before any channel starts.
        {"series 10 module address low in production",
         [](auto& in) {
             in.productionMode = true;
             in.series = 10, in.safeModule = true;
             in.safeModuleFile = u"m.bin";
             in.safeModuleAddress = u"14FFFFFF";
         },
         u"安全模块起始地址不正确！"},
        {"series 10 info package fails in production",
         [](auto& in) {
             in.productionMode = true;
             // Production with mode 1 still verifies the package before any channel starts.
             in.series = 10, in.firmwareFile = true, in.downloadArea = 3, in.infoPackMode = 1;
             in.startAddress = u"15000000";
             in.infoPackageFile = u"p.bin";
             in.verifyInfoPackage = [](const DownloadItem&) { return false; };
         },
         u"安全固件程序完整性校验不通过！"},
        {"series 10 hex whose later segment lies outside the area",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true, in.downloadArea = 3;
             in.fileExt = u"hex";
         },
         u"下载文件的地址不在所选下载区域内！",
         [](DownloadItems& items) {
             // The first segment lies in the area and the second does not: every segment is
             // judged, not only the first.
             items[0].segmentCount = 2;
             items[0].addressText[0] = u"15000000";
             items[0].addressText[1] = u"00001000";
         }},
        {"series 10 no jtag key",
         [](auto& in) {
             in.series = 10, in.firmwareFile = true, in.jtagMode = true;
             in.startAddress = u"00001000";
         },
         u"请选择JTAG Key文件！"},
        {"no file", [](auto& in) { in.downloadFile.clear(); }, u"请选择下载文件！"},
        {"no start address", [](auto& in) { in.startAddress.clear(); }, u"未填写程序下载起始地址！"},
        {"flash read-back in production",
         [](auto& in) {
             // Production over interface 3 with read-back of the whole FLASH is the one
             // combination refused in the read-back test below.
             in.productionMode = true;
             in.iface = 3;
             in.crcAfterDownload = true;
         },
         u"量产模式不支持下载后整个FLASH校验！"},
    };
    // Each case gets its own input and items, so no change carries into the next case.
    for (const Case& c : cases) {
        DownloadSettingsInput in = Connected();
        c.change(in);
        DownloadItems items = MainItem();
        c.changeItems(items);
        const DownloadSettingsResult result = CheckDownloadSettings(in, items);
        EXPECT_FALSE(result.accepted) << c.what;
        EXPECT_EQ(result.refusal, c.refusal) << c.what;
    }
}

// A start address that is not 1 to 8 hex digits would be cut or read as another number: every road that takes a
// typed address refuses it, leaves the items alone and saves nothing.
TEST(CheckDownloadSettings, StartAddressOfMoreThanEightDigitsOrNotHexIsRefused) {
    struct Road {
        const char* what;
        std::function<void(DownloadSettingsInput&)> change;
        int item;
        // Chooses which field receives the bad address: the start address unless a road names the
        // module's.
        fw::Text DownloadSettingsInput::*typed = &DownloadSettingsInput::startAddress;
    };
    const Road roads[] = {
        {"internal flash", [](auto&) {}, 0},
        {"external flash",
         [](auto& in) {
             in.series = 8;
             in.downloadArea = 4;
         },
         2},
        {"security chip firmware",
         [](auto& in) {
             in.series = 10;
             in.firmwareFile = true;
         },
         0},
        {"security module",
         [](auto& in) {
             in.series = 10;
             in.safeModule = true;
             in.safeModuleFile = u"m.bin";
         },
         0, &DownloadSettingsInput::safeModuleAddress},
    };
    for (const Road& road : roads) {
        // Two of nine digits, a non-hex digit, a "0x" prefix and a minus sign; each must be
        // refused rather than cut or read as another number.
        for (const char16_t* address : {u"108000000", u"115000000", u"0800G000", u"0x8000000", u"-1000"}) {
            SCOPED_TRACE(testing::Message() << road.what << " " << fw::TextToUtf8(address));
            DownloadSettingsInput in = Connected();
            road.change(in);
            in.*road.typed = address;
            DownloadItems items = MainItem();
            const DownloadSettingsResult result = CheckDownloadSettings(in, items);
            EXPECT_FALSE(result.accepted);
            EXPECT_FALSE(result.saveStartAddress);
            EXPECT_FALSE(result.safeModuleAddr.has_value());
            EXPECT_EQ(result.refusal, u"下载起始地址无效，请输入不超过8位的十六进制数！");
            // A refusal leaves the item's address as the reset set holds it.
            EXPECT_EQ(items[road.item].addressText[0], MainItem()[road.item].addressText[0]);
        }
    }
    DownloadSettingsInput in = Connected();
    // With the space gone, "8000400" is seven digits and reads as 0x8000400, which is 0x08000400.
    in.startAddress = u"8000 400";  // fewer digits and spaces are still one address
    DownloadItems items = MainItem();
    ASSERT_TRUE(CheckDownloadSettings(in, items).accepted);
    EXPECT_EQ(items[0].address[0], 0x08000400u);
}

// The module is programmed first and the firmware's erase follows: a firmware on any page of the module would erase
// it, so the two must not share a page (the module's 0x1000 bytes at 0x15002000, pages of 0x800).
TEST(CheckDownloadSettings, SecurityModuleAndFirmwareMayNotSharePages) {
    struct Case {
        const char16_t* start;
        uint32_t length;
        bool accepted;
    };
    // The module covers 0x15002000 to 0x15002FFF, pages 0x15002000 and 0x15002800; a firmware is
    // refused when any byte of it falls on either page, e.g. 0x15001FF0 plus 0x20 ends at
    // 0x1500200F, inside the first.
    const Case cases[] = {
        {u"15002000", 0x100, false},   // the module's first byte
        {u"15000000", 0x2001, false},  // ends on the module's first byte
        {u"15002F00", 0x100, false},   // its last page
        {u"15003000", 0x100, true},    // the page after it
        {u"15001F00", 0x100, true},    // ends on the page before it
        {u"15000000", 0x2000, true},   // ends on the byte before it
        {u"15001FF0", 0x20, false},    // reaches into its first page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fw::TextToUtf8(c.start));
        DownloadSettingsInput in = Connected();
        in.series = 10, in.downloadArea = 3, in.infoPackMode = 2;
        in.safeModule = true, in.firmwareFile = true;
        in.safeModuleFile = u"m.bin";
        in.safeModuleAddress = u"15002000";
        in.safeModuleSize = 0x1000;
        // Module size and page size are given explicitly, so the page ranges above follow from
        // these numbers alone.
        in.pageSize = 0x800;
        in.startAddress = c.start;
        DownloadItems items = MainItem();
        // The firmware's length comes from the item's segment data, not from the input.
        SetSegment(items[0], 0, std::vector<uint8_t>(c.length, 0x11), c.length);
        const DownloadSettingsResult result = CheckDownloadSettings(in, items);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(result.refusal, c.accepted ? fw::Text() : fw::Text(u"安全模块与固件的地址范围重叠！"));
    }
}

TEST(CheckDownloadSettings, AcceptedBinGetsItsStartAddress) {
    DownloadSettingsInput in = Connected();
    in.startAddress = u"08000400";
    DownloadItems items = MainItem();
    const DownloadSettingsResult result = CheckDownloadSettings(in, items);
    ASSERT_TRUE(result.accepted);
    // An accepted typed address is also marked to be saved.
    EXPECT_TRUE(result.saveStartAddress);
    EXPECT_EQ(items[0].address[0], 0x08000400u);
    EXPECT_EQ(items[0].addressText[0], u"08000400");
}

// The read-back names no channel's chip; test mode has one chip connected, a production line several.
TEST(CheckDownloadSettings, FlashReadBackIsRefusedOnlyWhereAnotherChipCouldAnswer) {
    struct Case {
        bool production;
        uint8_t iface;
        bool readBack;
        bool accepted;
    };
    // Only the last case, production over interface 3 with read-back, is refused; interface 0
    // keeps it in production.
    for (const Case c : {Case{false, 3, true, true}, Case{true, 3, false, true}, Case{true, 0, true, true},
                         Case{true, 3, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.production << " " << int(c.iface) << " " << c.readBack);
        DownloadSettingsInput in = Connected();
        in.productionMode = c.production;
        in.iface = c.iface;
        in.crcAfterDownload = c.readBack;
        DownloadItems items = MainItem();
        EXPECT_EQ(CheckDownloadSettings(in, items).accepted, c.accepted);
    }
}

TEST(CheckDownloadSettings, HexInProductionNeedsNoStartAddress) {
    DownloadSettingsInput in = Connected();
    in.productionMode = true;
    // Production needs no test-mode connection, and a HEX file brings its own addresses.
    in.connected = false;
    in.fileExt = u"hex";
    in.startAddress.clear();
    DownloadItems items = MainItem();
    EXPECT_TRUE(CheckDownloadSettings(in, items).accepted);
}

TEST(CheckDownloadSettings, ExternalFlashFileGoesToItem2AtTheTypedAddress) {
    DownloadSettingsInput in = Connected();
    in.series = 9;
    in.downloadArea = 4;
    in.startAddress = u"00100000";
    DownloadItems items = MainItem();
    // Series 9 with area 4 sends the file through item 2 instead of item 0.
    ASSERT_TRUE(CheckDownloadSettings(in, items).accepted);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(items[2].enabled);
    EXPECT_EQ(items[2].addressText[0], u"00100000");
}

TEST(CheckDownloadSettings, DriverThatDoesNotLoadStopsSilently) {
    DownloadSettingsInput in = Connected();
    in.series = 8;
    in.downloadArea = 2;
    // The driver loader is injected and fails; the refusal is empty, so there is no message to
    // show.
    in.loadExternalFlashDriver = [](DownloadItem&) { return false; };
    DownloadItems items = MainItem();
    const DownloadSettingsResult result = CheckDownloadSettings(in, items);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(result.refusal.empty());
}

TEST(SelectMainDownloadItem, AProjectKeepsItsItems) {
    DownloadItems items = MainItem();
    items[1].enabled = 1;
    // A project keeps the items it enabled and the call returns false; a bin returns true and
    // leaves item 0 alone enabled.
    EXPECT_FALSE(SelectMainDownloadItem(items, u"DLPF"));
    EXPECT_TRUE(items[1].enabled);
    EXPECT_TRUE(SelectMainDownloadItem(items, u"bin"));
    EXPECT_FALSE(items[1].enabled);
    EXPECT_TRUE(items[0].enabled);
}

TEST(DownloadWorkers, ASecondStartWhileChannel0RunsIsRefused) {
    {
        fw::ScopedLock lock(g_csCounters);
        // The counter is global and shared with other tests, so it is reset under its lock before
        // counting starts.
        g_activeWorkers = 0;
    }
    std::array<ChannelSlot, 8> slots;
    std::atomic<bool> release{false};
    std::atomic<int> jobs{0};
    DownloadWorkers workers;
    // The job spins until released so channel 0 stays busy, then does what Start expects of every
    // job: decrement the counter and clear its slot's worker.
    const auto job = [&](ChannelSlot& slot) {
        ++jobs;
        while (!release)
            std::this_thread::yield();
        fw::ScopedLock lock(g_csCounters);
        --g_activeWorkers;
        slot.worker = nullptr;
    };
    const auto none = [](int) { return false; };
    // Test mode starts channel 0 alone; the predicate that ticks no channel does not stop it.
    EXPECT_EQ(workers.Start(slots, false, none, job).started, 1);
    const auto second = workers.Start(slots, false, none, job);
    // While channel 0's worker runs, a second start reports busy and starts nothing.
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.started, 0);
    release = true;
    workers.JoinAll();
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(g_activeWorkers, 0);
    // Once the job has ended and cleared its slot, channel 0 can be started again.
    EXPECT_EQ(workers.Start(slots, false, none, job).started, 1);  // free again once it ended
    workers.JoinAll();
}

TEST(DownloadWorkers, ProductionStartsTickedPresentChannelsOnly) {
    {
        fw::ScopedLock lock(g_csCounters);
        g_activeWorkers = 0;
    }
    std::array<ChannelSlot, 8> slots;
    // Channels 2, 5 and 6 are present; the predicate below ticks all but 6, so only 2 and 5 should
    // run.
    slots[2].present = slots[5].present = slots[6].present = 1;
    std::atomic<int> mask{0};
    DownloadWorkers workers;
    // Workers run at once, so the mask of channel numbers is atomic.
    const auto job = [&](ChannelSlot& slot) {
        mask |= 1 << slot.number;
        fw::ScopedLock lock(g_csCounters);
        --g_activeWorkers;
    };
    EXPECT_EQ(workers
                  .Start(
                      slots, true, [](int n) { return n != 6; }, job)
                  .started,
              2);
    workers.JoinAll();
    EXPECT_EQ(mask, (1 << 2) | (1 << 5));
    DownloadWorkers none;
    // In production, with no channel ticked, nothing starts even though channels are present.
    EXPECT_EQ(none.Start(
                      slots, true, [](int) { return false; }, job)
                  .started,
              0);
}

}  // namespace
