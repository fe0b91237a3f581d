#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/job/DownloadCounters.h"
#include "app/job/DownloadJob.h"
#include "app/window/DownloadStart.h"
#include "core/HexText.h"
#include "devicelib/OvMcuSim.h"
#include "framework/Format.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/job/JobFixture.h"

namespace {

using hexfile::Pattern;

// Production mode: a chip on the CMSIS-DAP probe of some channels, found by the device scan, started by the
// Download button through the channel workers.
class ProductionTest : public JobTest {
public:
    static std::string ProbeName(int channel) { return fw::TextToUtf8(fw::Format(u"07000001%02d", channel)); }

    // The channel's device: a CMSIS-DAP probe, or a serial port on a USART line.
    std::string DeviceOf(int channel) const {
        if (settings.iface == OV_IFACE_USART) return "/dev/ttyUSB" + std::to_string(channel);
        return ProbeName(channel);
    }

    void AttachChannels(const std::vector<int>& channels, const ovsim::ChipSpec& chip,
                        uint8_t iface = OV_IFACE_SWD_CMSIS_DAP) {
        host = std::make_unique<SimDownloadHost>(iface, iface == OV_IFACE_USART ? 115200 : 1000000);
        settings.iface = iface;
        settings.productionMode = true;
        for (int n : channels) {
            ovsim::Attach(iface, DeviceOf(n), chip);
            (*slotArray)[n].present = 1;
            (*slotArray)[n].deviceName = fw::Utf8ToText(DeviceOf(n));
        }
    }

    int RunProduction(const std::function<bool(int)>& ticked) {
        DownloadWorkers workers;
        const auto started = workers.Start(*slotArray, true, ticked,
                                           [this](ChannelSlot& s) { RunDownloadJob(*host, settings, s, *slotArray); });
        workers.JoinAll();
        return started.started;
    }
    int RunProduction(const std::set<int>& ticked) {
        return RunProduction([&](int n) { return ticked.count(n) != 0; });
    }

    static int CallsOn(ovsim::Fn fn, const std::string& device) {
        const auto log = ovsim::CallLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const ovsim::CallRecord& call) {
            return call.fn == fn && call.device == device;
        }));
    }

    // Every worker has counted, the last one restored the window and no channel keeps a worker.
    void ExpectAllReleased(int jobs) {
        EXPECT_EQ(g_activeWorkers, 0);
        EXPECT_EQ(host->menuState, 1);
        EXPECT_EQ(host->controls, 1);
        EXPECT_EQ(host->countersUpdated, jobs);
        EXPECT_EQ(host->lastWorkerEnded, 1);
        for (const ChannelSlot& s : *slotArray)
            EXPECT_EQ(s.worker.load(), nullptr) << "channel " << s.number;
        EXPECT_TRUE(ovsim::Overlaps().empty());
    }
};

TEST_F(ProductionTest, EveryTickedChannelProgramsItsOwnChip) {
    struct Row {
        const char* name;
        std::vector<int> chips;
        std::set<int> ticked;
    };
    const Row rows[] = {
        {"two channels", {0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"three channels, not side by side", {1, 3, 6}, {1, 3, 6}},
        {"an unticked chip is left alone", {2, 4, 5}, {2, 5}},
    };
    const auto image = Pattern(0x3000, 7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        AttachChannels(row.chips, {});
        UseImage(image, 0x08000000);

        const int started = RunProduction(row.ticked);

        int programmed = 0;
        std::set<fw::Text> ucids;
        for (int n : row.chips) {
            const ChannelSlot& s = (*slotArray)[n];
            if (row.ticked.count(n) != 0) {
                ++programmed;
                EXPECT_EQ(ovsim::ReadMemory(ProbeName(n), 0x08000000, static_cast<uint32_t>(image.size())), image)
                    << "channel " << n;
                EXPECT_EQ(CallsOn(ovsim::Fn::FlashDwnld, ProbeName(n)), 1) << "channel " << n;
                EXPECT_FALSE(s.ucidNow.empty());
                ucids.insert(s.ucidNow);
            } else {
                EXPECT_EQ(CallsOn(ovsim::Fn::ConnectDev, ProbeName(n)), 0) << "channel " << n;
                EXPECT_EQ(ovsim::ReadMemory(ProbeName(n), 0x08000000, 16), std::vector<uint8_t>(16, 0xFF));
            }
        }
        EXPECT_EQ(started, programmed);
        EXPECT_EQ(static_cast<int>(ucids.size()), programmed);  // each job read its own chip
        EXPECT_EQ(g_passCount, programmed);
        EXPECT_EQ(g_failCount, 0);
        const auto lines = host->Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const auto& l) { return l.text == u"程序下载完成！" && l.kind == kStatusSuccess; }),
                  programmed);
        ExpectAllReleased(programmed);
    }
}

// A job that ends while the button is still starting the next channels is not the last one: the window is
// restored once, after every chip.
TEST_F(ProductionTest, AJobEndingBeforeTheNextChannelStartsIsNotTheLast) {
    AttachChannels({0, 1}, {});
    UseImage(Pattern(0x400), 0x08000000);
    const auto ticked = [&](int n) {
        // Give channel 0's job, if it already runs, the time to end before channel 1 is looked at.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (n == 1 && host->countersUpdated == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return n <= 1;
    };

    EXPECT_EQ(RunProduction(ticked), 2);

    EXPECT_EQ(g_passCount, 2);
    ExpectAllReleased(2);
}

// The key and JTAG steps of the security chip go to the channel's own chip: a job that used channel 0's handle
// would set channel 0's chip twice and leave the other one as it came.
TEST_F(ProductionTest, SecurityChipKeysAndJtagGoToEachChannelsOwnChip) {
    const std::vector<int> channels{0, 2};
    AttachChannels(channels, ChipOfSeries(10));
    const auto image = Pattern(0x2000, 3);
    UseImage(image, 0x15001000);
    settings.chipSeries = 10;
    settings.downloadArea = 3;
    settings.firmwareFile = true;  // a line writes the firmware, and binds the chip to it, only with its box ticked
    settings.infoPackMode = 1;
    settings.jtagMode = true;
    settings.encOptionSelection = 1;
    settings.jtagKey = 0x11223344;
    for (uint8_t i = 0; i < 16; ++i) {
        settings.rek[i] = static_cast<uint8_t>(0xA0 + i);
        settings.idKey[i] = static_cast<uint8_t>(0x50 + i);
    }

    ASSERT_EQ(RunProduction({0, 2}), 2);

    for (int n : channels) {
        SCOPED_TRACE(ProbeName(n));
        const ovsim::ChipState state = ovsim::State(ProbeName(n));
        EXPECT_EQ(state.rek, settings.rek);
        EXPECT_EQ(state.idKey, settings.idKey);
        EXPECT_EQ(state.jtagKey, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
        EXPECT_EQ(state.jtagMode, 1);
        EXPECT_EQ(CallsOn(ovsim::Fn::SetKey, ProbeName(n)), 3);
        EXPECT_EQ(CallsOn(ovsim::Fn::SetJtagMode, ProbeName(n)), 1);
        // The dual-core step ran on this chip too: bound encryption and the M7 core at the firmware.
        const auto options = ovsim::OptionImage(ProbeName(n));
        EXPECT_EQ(options.at(23), 0xEB);
        EXPECT_EQ(options.at(24), 0xEB);
        EXPECT_EQ(options.at(5) | options.at(6) << 8 | options.at(7) << 16 | options.at(8) << 24, 0x15001000);
        EXPECT_EQ(ovsim::ReadMemory(ProbeName(n), 0x15001000, static_cast<uint32_t>(image.size())), image);
    }
    EXPECT_EQ(g_passCount, 2);
    EXPECT_EQ(g_failCount, 0);
    ExpectAllReleased(2);
}

// Each channel's job sends its own chip's external flash key: the one that chip's record holds, the window's (the
// profile's) only to a chip the record holds none of; a chip whose key it does not know (none anywhere, or the last
// one sent never answered) is refused before anything is sent to it, and the other channels go on.
TEST_F(ProductionTest, EachChannelSendsItsOwnChipsExternalFlashKeyOrNothing) {
    enum class Held { First, Second, None, Unanswered };
    const fw::Text kFirst = u"00112233445566778899AABBCCDDEEFF";
    const fw::Text kSecond = u"F0E1D2C3B4A5968778695A4B3C2D1E0F";
    const fw::Text kWindowKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const struct Row {
        const char* name;
        fw::Text windowKey;
        std::vector<Held> chips;  // by channel
    } rows[] = {
        {"no window key", {}, {Held::First, Held::None, Held::Unanswered, Held::Second}},
        {"a window key", kWindowKey, {Held::None, Held::First, Held::Unanswered}},
        {"a window key that is not one", u"A5A5", {Held::Second, Held::None}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        host = std::make_unique<SimDownloadHost>(OV_IFACE_USART, 115200);
        settings.iface = OV_IFACE_USART;
        settings.productionMode = true;
        settings.chipSeries = 8;
        settings.downloadArea = 4;
        settings.encOption = 1;
        settings.extFlashKey = row.windowKey;
        items[2].enabled = 1;
        SetSegment(items[2], 0, Pattern(0x100), 0x100);
        items[2].addressText[0] = u"00000000";
        std::set<int> channels;
        for (int n = 0; n < static_cast<int>(row.chips.size()); ++n) {
            ovsim::ChipSpec chip = ChipOfSeries(8);
            chip.ucid.assign(16, static_cast<uint8_t>(0x40 + n));
            ovsim::Attach(OV_IFACE_USART, DeviceOf(n), chip);
            (*slotArray)[n].index = n;  // the row the job reports to, as the window numbers them
            (*slotArray)[n].present = 1;
            (*slotArray)[n].deviceName = fw::Utf8ToText(DeviceOf(n));
            channels.insert(n);
            const Held held = row.chips[n];
            if (held == Held::None) continue;
            ASSERT_TRUE(host->ChipRecords().Update(BytesToHex(std::span<const uint8_t>(chip.ucid)), [&](ChipWork& c) {
                c.ExtFlashKeySent(held == Held::Second ? kSecond : kFirst);
                if (held != Held::Unanswered) c.ExtFlashKeyAnswered(true);
            }));
        }
        ovsim::ClearCallLog();

        ASSERT_EQ(RunProduction(channels), static_cast<int>(row.chips.size()));

        int passes = 0;
        const auto lines = host->Lines();
        for (int n = 0; n < static_cast<int>(row.chips.size()); ++n) {
            SCOPED_TRACE(DeviceOf(n));
            const Held held = row.chips[n];
            const fw::Text sent = held == Held::First    ? kFirst
                                  : held == Held::Second ? kSecond
                                  : held == Held::None   ? row.windowKey
                                                         : fw::Text();
            const std::optional<std::array<uint8_t, 16>> onChip = ovsim::State(DeviceOf(n)).extDownloadKey;
            if (sent.size() != 32) {
                EXPECT_EQ(CallsOn(ovsim::Fn::ExtFlashDwnld, DeviceOf(n)), 0) << "nothing sent without a known key";
                EXPECT_EQ(CallsOn(ovsim::Fn::ExtFlashErase, DeviceOf(n)), 0);
                EXPECT_FALSE(onChip.has_value());
                const fw::Text refusal =
                    held == Held::Unanswered
                        ? u"芯片没有回答外设Flash密钥的设置，不知道它持有哪个密钥：请重新设置外设Flash密钥！"
                    : sent.empty() ? u"外设FLASH密钥为空！"
                                   : u"外设FLASH加密密钥不正确，请先设置外设Flash密钥！";
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const SimDownloadHost::Line& l) {
                    return l.channel == n && l.kind == kStatusFailure && l.text == refusal;
                }));
                continue;
            }
            ++passes;
            EXPECT_EQ(CallsOn(ovsim::Fn::ExtFlashDwnld, DeviceOf(n)), 1);
            ASSERT_TRUE(onChip.has_value());
            EXPECT_EQ(BytesToHex(std::span<const uint8_t>(*onChip)), sent);
            EXPECT_EQ(ovsim::ReadExternalFlash(DeviceOf(n), 0, 0, 0x100), Pattern(0x100));
        }
        EXPECT_EQ(g_passCount, passes);
        EXPECT_EQ(g_failCount, static_cast<int>(row.chips.size()) - passes);
        ExpectAllReleased(static_cast<int>(row.chips.size()));
    }
}

// The read-protection steps name the layout of the channel's own chip: a line whose window shows another series
// (the one chosen in the series combo) still protects or unlocks every chip as asked, and counts it good. A chip at
// level 1 answers only its serial boot loader, so the unlock row runs on a USART line.
TEST_F(ProductionTest, ReadProtectionStepsNameEachChipsOwnSeries) {
    struct Row {
        const char* name;
        uint8_t iface;
        int levelBefore;
        std::function<void(DownloadJobSettings&)> boxes;
        int levelAfter;  // in force after the next reset
    };
    const Row rows[] = {
        {"L1 after the download", OV_IFACE_SWD_CMSIS_DAP, 0, [](DownloadJobSettings& s) { s.l1AfterDownload = true; },
         1},
        {"L2 after the download", OV_IFACE_SWD_CMSIS_DAP, 0, [](DownloadJobSettings& s) { s.l2AfterDownload = true; },
         2},
        {"L1 unlocked before the download", OV_IFACE_USART, 1, [](DownloadJobSettings& s) { s.unlockL1Before = true; },
         0},
    };
    const std::vector<int> channels{1, 3};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fresh();
        AttachChannels(channels, ChipOfSeries(0), r.iface);
        for (int n : channels) {
            if (r.levelBefore != 0) ovsim::MakeProtected(DeviceOf(n), r.levelBefore);
        }
        const auto image = Pattern(0x800, 5);
        UseImage(image, 0x08002000);
        settings.chipSeries = 2;  // the series the window shows
        r.boxes(settings);

        ASSERT_EQ(RunProduction({1, 3}), 2);
        EXPECT_EQ(g_passCount, 2);
        EXPECT_EQ(g_failCount, 0);
        for (int n : channels) {
            SCOPED_TRACE(DeviceOf(n));
            EXPECT_EQ(ovsim::State(DeviceOf(n)).pendingLevel, r.levelAfter);
            EXPECT_EQ(ovsim::ReadMemory(DeviceOf(n), 0x08002000, static_cast<uint32_t>(image.size())), image);
        }
        ExpectAllReleased(2);
    }
}

}  // namespace
