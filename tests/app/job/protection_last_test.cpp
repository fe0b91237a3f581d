// What a job that protects its chip leaves behind when any of its writes after the download fails, in test mode and
// on one channel of two in production: a chip at read protection level 2 holds everything the job was asked to
// give it (keys, JTAG, option bytes, the download flag), since nothing can be added once level 2 is in force; a chip
// counted good holds all of it and the protection asked for; a failing write is never counted good.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/chip/OptionItems.h"
#include "app/window/DownloadStart.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/job/JobFixture.h"

namespace {

using hexfile::Pattern;
using ovsim::Fn;

constexpr uint32_t kJtagKey = 0x11223344;

std::vector<uint8_t> ListBytes(std::initializer_list<OptionItemValue> items) {
    fw::Text hex;
    for (const OptionItemValue& item : items)
        hex += OptionItemListEntry(item);
    std::vector<uint8_t> bytes(hex.size() / 2);
    HexToBytes(hex, bytes.data(), bytes.size());
    return bytes;
}

uint32_t Word(const std::vector<uint8_t>& image, size_t at) {
    return image.at(at) | image.at(at + 1) << 8 | image.at(at + 2) << 16 |
           static_cast<uint32_t>(image.at(at + 3)) << 24;
}

struct Request {
    const char* name;
    uint8_t series;
    uint8_t testModeIface;
    int level;  // the read protection the job is asked to leave pending
    // The window's settings for a chip on the named device, which holds its factory option bytes.
    std::function<void(DownloadJobSettings&, DownloadItems&, const std::string& device)> arrange;
    // What the request asked for that the chip does not hold, protection aside.
    std::function<std::vector<std::string>(const std::string& device)> missing;
};

void SecurityChipImage(DownloadItems& items) {
    items[0].enabled = 1;
    items[0].segmentCount = 1;
    const auto image = Pattern(0x800, 3);
    SetSegment(items[0], 0, image, static_cast<uint32_t>(image.size()));
    items[0].addressText[0] = u"15001000";
    items[0].address[0] = 0x15001000;
}

void FlashImage(DownloadItems& items) {
    items[0].enabled = 1;
    items[0].segmentCount = 1;
    const auto image = Pattern(0x100, 5);
    SetSegment(items[0], 0, image, static_cast<uint32_t>(image.size()));
    items[0].addressText[0] = u"08002000";
    items[0].address[0] = 0x08002000;
}

std::vector<Request> Requests() {
    const auto securityChip = [](DownloadJobSettings& s, DownloadItems& items) {
        s.chipSeries = 10;
        s.downloadArea = 3;
        s.firmwareFile = true;
        s.infoPackMode = 2;
        SecurityChipImage(items);
    };
    const auto listItems = [](const std::string& device) {
        std::vector<std::string> missing;
        const auto image = ovsim::OptionImage(device);
        if (Word(image, 1) != 0xFFFFFF00) missing.push_back("WRP");
        if (Word(image, 5) != 0x00002000) missing.push_back("BOOTADDR_M7");
        return missing;
    };
    return {
        {"security chip: keys and JTAG, then L2", 10, OV_IFACE_SWD_CMSIS_DAP, 2,
         [=](DownloadJobSettings& s, DownloadItems& items, const std::string&) {
             securityChip(s, items);
             s.infoPackMode = 1;
             s.jtagMode = true;
             s.encOptionSelection = 1;
             s.jtagKey = kJtagKey;
             s.rek.fill(0xA5);
             s.idKey.fill(0x5A);
             s.l2AfterDownload = true;
         },
         [](const std::string& device) {
             std::vector<std::string> missing;
             const ovsim::ChipState chip = ovsim::State(device);
             std::array<uint8_t, 16> rek, idKey;
             rek.fill(0xA5);
             idKey.fill(0x5A);
             if (chip.rek != rek) missing.push_back("REK");
             if (chip.idKey != idKey) missing.push_back("IDKey");
             if (chip.jtagMode != 1) missing.push_back("JTAG mode");
             if (chip.jtagKey != std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}) missing.push_back("JTAG key");
             return missing;
         }},
        {"security chip: an item list with RDP L2 first, then WRP and BOOTADDR_M7", 10, OV_IFACE_SWD_CMSIS_DAP, 2,
         [=](DownloadJobSettings& s, DownloadItems& items, const std::string&) {
             securityChip(s, items);
             s.writeOptionBytes = true;
             s.optionTable = ListBytes({RdpItem(2), WordItem(kItemWrp, 0xFFFFFF00), WordItem(kItemBootAddrM7, 0x2000)});
         },
         listItems},
        {"security chip: the item list sets L2 and the L2 box is ticked too", 10, OV_IFACE_SWD_CMSIS_DAP, 2,
         [=](DownloadJobSettings& s, DownloadItems& items, const std::string&) {
             securityChip(s, items);
             s.writeOptionBytes = true;
             s.optionTable = ListBytes({WordItem(kItemWrp, 0xFFFFFF00), RdpItem(2), WordItem(kItemBootAddrM7, 0x2000)});
             s.l2AfterDownload = true;
         },
         listItems},
        {"series 0: the file's option bytes, then L1 and L2", 0, OV_IFACE_USART, 2,
         [](DownloadJobSettings& s, DownloadItems& items, const std::string& device) {
             FlashImage(items);
             s.writeOptionBytes = true;
             s.fileExt = u"hex";
             const auto image = ovsim::OptionImage(device);
             s.fileOptionBytes.operation = 1;
             s.fileOptionBytes.length = static_cast<uint8_t>(image.size());
             std::copy(image.begin(), image.end(), s.fileOptionBytes.data);
             s.fileOptionBytes.data[4] = 0x12;  // a user data byte and its complement
             s.fileOptionBytes.data[5] = 0xED;
             s.l1AfterDownload = s.l2AfterDownload = true;
         },
         [](const std::string& device) {
             const auto image = ovsim::OptionImage(device);
             return image.at(4) == 0x12 && image.at(5) == 0xED ? std::vector<std::string>{}
                                                               : std::vector<std::string>{"option bytes"};
         }},
        {"series 7: the download flag, then L1", 7, OV_IFACE_USART, 1,
         [](DownloadJobSettings& s, DownloadItems& items, const std::string&) {
             s.chipSeries = 7;
             FlashImage(items);
             s.writeDownloadFlag = true;
             s.l1AfterDownload = true;
         },
         [](const std::string& device) {
             return ovsim::State(device).downloadFlag ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"download flag"};
         }},
    };
}

// A call that changes the chip after its image is in: the nth call of fn on the device.
struct LateWrite {
    Fn fn;
    int nth;
};

std::vector<LateWrite> LateWrites(const std::string& device) {
    const std::set<Fn> writes{Fn::OptRw, Fn::ReadProtect, Fn::SetKey, Fn::SetJtagMode, Fn::SendCommand};
    std::vector<ovsim::CallRecord> calls;
    for (const ovsim::CallRecord& call : ovsim::CallLog())
        if (call.device == device) calls.push_back(call);
    size_t first = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].fn == Fn::FlashDwnld) first = i + 1;
    std::vector<LateWrite> late;
    for (size_t i = first; i < calls.size(); ++i) {
        if (writes.count(calls[i].fn) == 0) continue;
        int nth = 0;
        for (size_t j = 0; j <= i; ++j)
            nth += calls[j].fn == calls[i].fn;
        late.push_back({calls[i].fn, nth});
    }
    return late;
}

class ProtectionLast : public JobTest {
public:
    static std::string ProbeName(int channel) { return fw::TextToUtf8(fw::Format(u"07000001%02d", channel)); }

    // Test mode: the chip connected as the window leaves it; production: two channels, each job on its own chip.
    std::vector<std::string> Arrange(const Request& request, bool production) {
        if (!production) {
            Attach(request.testModeIface, ChipOfSeries(request.series));
            request.arrange(settings, items, m_name);
            return {m_name};
        }
        host = std::make_unique<SimDownloadHost>(OV_IFACE_SWD_CMSIS_DAP, 1000000);
        settings.iface = OV_IFACE_SWD_CMSIS_DAP;
        settings.productionMode = true;
        for (int n : {0, 1}) {
            ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, ProbeName(n), ChipOfSeries(request.series));
            (*slotArray)[n].present = 1;
            (*slotArray)[n].deviceName = fw::Utf8ToText(ProbeName(n));
        }
        request.arrange(settings, items, ProbeName(0));
        return {ProbeName(0), ProbeName(1)};
    }

    void Run(bool production) {
        if (!production) {
            RunOnWorker();
            return;
        }
        DownloadWorkers workers;
        workers.Start(
            *slotArray, true, [](int n) { return n <= 1; },
            [this](ChannelSlot& s) { RunDownloadJob(*host, settings, s, *slotArray); });
        workers.JoinAll();
    }

    // What must hold of a chip whatever failed: at level 2 it lacks nothing the request asked for; counted good,
    // it lacks nothing and holds the protection asked for.
    static void ExpectNeverLockedShort(const Request& request, const std::string& device, bool countedGood) {
        SCOPED_TRACE(device);
        const std::vector<std::string> missing = request.missing(device);
        const int pending = ovsim::State(device).pendingLevel;
        if (pending == 2) {
            EXPECT_TRUE(missing.empty()) << "locked at L2 without " << missing.front();
        }
        if (countedGood) {
            EXPECT_TRUE(missing.empty()) << "counted good without " << missing.front();
            EXPECT_EQ(pending, request.level) << "counted good without the protection asked for";
        }
    }
};

TEST_F(ProtectionLast, AFailingWriteNeverLeavesALockedChipShortOfTheRequestNorCountsItGood) {
    for (const Request& request : Requests()) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(std::string(request.name) + (production ? ", production" : ", test mode"));
            Fresh();
            const std::vector<std::string> devices = Arrange(request, production);
            ovsim::ClearCallLog();
            Run(production);
            EXPECT_EQ(g_passCount, static_cast<int>(devices.size())) << "the request cannot be carried out at all";
            EXPECT_EQ(g_failCount, 0);
            for (const std::string& device : devices)
                ExpectNeverLockedShort(request, device, true);
            const std::vector<LateWrite> late = LateWrites(devices[0]);
            EXPECT_FALSE(late.empty());

            for (const LateWrite& fault : late) {
                SCOPED_TRACE(std::string(ovsim::FnName(fault.fn)) + " #" + std::to_string(fault.nth) + " fails");
                Fresh();
                Arrange(request, production);
                ovsim::InjectStatus(fault.fn, fault.nth, CMD_STATUS_BAD_FRAME, devices[0]);

                Run(production);

                // Only the first device's job met the failure; in production the other chip is done whole.
                const int others = static_cast<int>(devices.size()) - 1;
                EXPECT_EQ(g_failCount, 1);
                EXPECT_EQ(g_passCount, others);
                ExpectNeverLockedShort(request, devices[0], false);
                for (int n = 1; n <= others; ++n)
                    ExpectNeverLockedShort(request, devices[static_cast<size_t>(n)], true);
                const auto lines = host->Lines();
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [](const auto& l) { return l.text == u"程序下载完成！"; }),
                          others);
            }
        }
    }
}

// What the security chip cannot take is refused whole before the chip is touched: a list the chip would refuse part
// of, an empty list that would write nothing and tell success, option bytes the file brings (its items come from
// the information package alone), and a download area this chip has no road for.
TEST_F(ProtectionLast, WhatTheSecurityChipCannotTakeStopsTheJobBeforeAnyWrite) {
    const fw::Text badList = u"安全信息包中的选项字节不正确，下载已停止！";
    struct Row {
        const char* name;
        std::function<void(DownloadJobSettings&)> arrange;
        fw::Text refusal;
    };
    std::vector<uint8_t> cut = ListBytes({WordItem(kItemWrp, 0xFFFFFF00), RdpItem(2)});
    cut.pop_back();
    std::vector<uint8_t> badLevel = ListBytes({WordItem(kItemBootAddrM7, 0x2000), RdpItem(1)});
    badLevel.back() = 3;
    const auto list = [](std::vector<uint8_t> bytes) {
        return [bytes](DownloadJobSettings& s) { s.optionTable = bytes; };
    };
    const std::vector<uint8_t> wrp = ListBytes({WordItem(kItemWrp, 0xFFFFFF00)});
    const Row rows[] = {
        {"the last entry cut short", list(cut), badList},
        {"RDP level 3 after BOOTADDR_M7", list(badLevel), badList},
        {"CRYPTION neither of its choices", list(ListBytes({RdpItem(2), WordItem(kItemCryption, 0x1234)})), badList},
        {"BOOTADDR_M7 twice", list(ListBytes({WordItem(kItemBootAddrM7, 0x2000), WordItem(kItemBootAddrM7, 0x3000)})),
         badList},
        {"no item at all", list({}), u"没有可写入的选项字节，下载已停止！"},
        {"the file's option bytes beside the package's items",
         [&](DownloadJobSettings& s) {
             s.optionTable = wrp;
             s.fileOptionBytes.operation = 1;
             s.fileOptionBytes.length = 20;  // whatever they hold
         },
         u"该芯片系列的选项字节不能由下载文件写入，请使用安全信息包！"},
        {"an area this chip has no road for",
         [&](DownloadJobSettings& s) {
             s.optionTable = wrp;
             s.downloadArea = 7;
         },
         u"所选下载区域不适用于当前芯片！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        Attach(OV_IFACE_SWD_CMSIS_DAP, ChipOfSeries(10));
        settings.chipSeries = 10;
        settings.downloadArea = 3;
        settings.firmwareFile = true;
        SecurityChipImage(items);
        settings.writeOptionBytes = true;
        row.arrange(settings);
        const auto before = ovsim::OptionImage(m_name);
        const auto flashBefore = ovsim::ReadMemory(m_name, 0x15001000, 0x800);
        ovsim::ClearCallLog();

        RunOnWorker();

        EXPECT_EQ(g_failCount, 1);
        EXPECT_TRUE(host->HasLine(row.refusal, kStatusFailure));
        EXPECT_EQ(ovsim::OptionImage(m_name), before);
        EXPECT_EQ(ovsim::ReadMemory(m_name, 0x15001000, 0x800), flashBefore);
        EXPECT_EQ(ovsim::CallCount(Fn::FlashDwnld), 0);
        EXPECT_EQ(ovsim::CallCount(Fn::OptRw), 0);
    }
}

}  // namespace
