/*
 * Checks how ConfigureDualCoreOptions on a series-10 chip sets the encryption level and the M7
 * start address for each info package mode. Each row sets the chip's level first, can make the
 * step's nth option call fail or answer one byte, then runs the step. Afterwards it reads the
 * option image back and checks the level, the M7 address, the reset count and the red log lines.
 * In the rows, mode 0 ends unbound with the default M7, mode 1 ends bound with M7 at the firmware
 * address, and mode 2 changes nothing; a reset follows only a change.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "core/StatusText.h"
#include "devicelib/OvMcuSim.h"
#include "tests/app/job/JobFixture.h"

namespace {

using Bytes2 = std::array<uint8_t, 2>;

constexpr uint32_t kDefaultM7 = 0x15000000;  // a new security chip starts its M7 core there
// The three level byte pairs the rows hold and expect, compared as Cryption returns them.
constexpr Bytes2 kPlain{0x00, 0x00}, kUnbound{0x0B, 0xE0}, kBound{0xEB, 0xEB};

class DualCoreTest : public JobTest {
public:
    // The encryption level (item 8) and the M7 start address (item 3) as the chip holds them.
    Bytes2 Cryption() const {
        // Bytes 23 and 24 of the option image hold item 8.
        const auto image = ovsim::OptionImage(m_name);
        return {image.at(23), image.at(24)};
    }
    uint32_t M7Address() const {
        const auto image = ovsim::OptionImage(m_name);
        // Bytes 5 to 8 hold the address little-endian: 0x15000000 is 00 00 00 15. The cast keeps
        // the top byte's shift by 24 out of a promoted int, where 0x80 or more would overflow.
        return image.at(5) | image.at(6) << 8 | image.at(7) << 16 | static_cast<uint32_t>(image.at(8)) << 24;
    }
    // Writes item 8 straight through the option call, so each row starts from its held level; on
    // failure ASSERT_EQ returns from this helper only.
    void HoldCryption(const Bytes2& bytes) {
        OptionRwBlock block{};
        block.operation = 1;
        block.item = 8;
        block.length = 2;
        block.data[0] = bytes[0];
        block.data[1] = bytes[1];
        ASSERT_EQ(OV_CMD_OPT_RW(slot().handle, &block), CMD_STATUS_OK);
    }
    // Only an exact text in red counts; the same line in another colour does not.
    bool HasRedLog(const fw::Text& text) const {
        for (const auto& [line, colour] : host->log) {
            if (line == text && colour == download_steps::kRed) return true;
        }
        return false;
    }
};

TEST_F(DualCoreTest, EncryptionLevelAndM7AddressByInfoPackageMode) {
    struct Row {
        const char* name;
        uint8_t mode;
        Bytes2 held;
        uint32_t firmware;
        int failingOptionCall;  // 0: none; else the nth option call of the step answers an error
        int shortOptionCall;    // 0: none; else the nth option call of the step answers one byte, with success
        int result;
        Bytes2 cryption;
        uint32_t m7;
        int resets;
        const char16_t* failure;
    };
    const Row rows[] = {
        {"mode 0 encrypts unbound", 0, kPlain, kDefaultM7, 0, 0, 1, kUnbound, kDefaultM7, 1, nullptr},
        {"mode 0 already unbound: nothing, no reset", 0, kUnbound, 0x15001000, 0, 0, 1, kUnbound, kDefaultM7, 0,
         nullptr},
        {"mode 0 turns bound into unbound", 0, kBound, kDefaultM7, 0, 0, 1, kUnbound, kDefaultM7, 1, nullptr},
        {"mode 1 binds and moves M7 to the firmware", 1, kPlain, 0x15001000, 0, 0, 1, kBound, 0x15001000, 1, nullptr},
        {"mode 1 binds, M7 already there", 1, kUnbound, kDefaultM7, 0, 0, 1, kBound, kDefaultM7, 1, nullptr},
        {"mode 1 bound, M7 there: nothing, no reset", 1, kBound, kDefaultM7, 0, 0, 1, kBound, kDefaultM7, 0, nullptr},
        {"mode 1 bound, M7 elsewhere: M7 only", 1, kBound, 0x15002000, 0, 0, 1, kBound, 0x15002000, 1, nullptr},
        {"mode 2 leaves plain", 2, kPlain, 0x15001000, 0, 0, 1, kPlain, kDefaultM7, 0, nullptr},
        {"mode 2 leaves unbound", 2, kUnbound, kDefaultM7, 0, 0, 1, kUnbound, kDefaultM7, 0, nullptr},
        {"mode 2 leaves bound", 2, kBound, kDefaultM7, 0, 0, 1, kBound, kDefaultM7, 0, nullptr},
        {"level read fails", 1, kPlain, 0x15001000, 1, 0, 0, kPlain, kDefaultM7, 0, u"读取加密等级失败！"},
        {"level write fails", 1, kPlain, 0x15001000, 2, 0, 0, kPlain, kDefaultM7, 0, u"修改加密等级失败！"},
        {"M7 read fails", 1, kPlain, 0x15001000, 3, 0, 0, kBound, kDefaultM7, 0, u"读取M7代码执行地址失败！"},
        {"M7 write fails", 1, kPlain, 0x15001000, 4, 0, 0, kBound, kDefaultM7, 0, u"修改M7代码执行地址失败！"},
        {"level read cut short: nothing written", 0, kPlain, kDefaultM7, 0, 1, 0, kPlain, kDefaultM7, 0,
         u"读取加密等级失败！"},
        {"M7 read cut short: M7 left", 1, kBound, 0x15002000, 0, 2, 0, kBound, kDefaultM7, 0,
         u"读取M7代码执行地址失败！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fixture each row, so no level, fault or log carries over.
        Fresh();
        Attach(OV_IFACE_SWD_JLINK, ChipOfSeries(10));
        // Guards that the simulated chip really is series 10, or every row would test the wrong
        // path.
        ASSERT_EQ(slot().chipSeries, 10);
        HoldCryption(row.held);
        // Cleared after HoldCryption, so the reset count and the call log hold only the step's
        // calls.
        ovsim::ClearCallLog();
        if (row.failingOptionCall != 0)
            ovsim::InjectStatus(ovsim::Fn::OptRw, row.failingOptionCall, CMD_STATUS_BAD_PARAMETER);
        if (row.shortOptionCall != 0) ovsim::InjectShortRead(ovsim::Fn::OptRw, row.shortOptionCall, 1);
        settings.chipSeries = 10;
        settings.infoPackMode = row.mode;
        // The first segment's address of item 0, the address that mode 1 moves M7 to.
        items[0].address[0] = row.firmware;

        DownloadJob job(*host, settings, slot());
        EXPECT_EQ(job.ConfigureDualCoreOptions(), row.result);

        EXPECT_EQ(Cryption(), row.cryption);
        EXPECT_EQ(M7Address(), row.m7);
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::SysReset), row.resets);
        if (row.resets != 0) {
            EXPECT_TRUE(host->HasLine(u"重新连接设备成功！", kStatusSuccess));
        }
        // A failing row logs two red lines: the cause, then the step's own message. The cause is
        // the short-read line, or the injected status as text.
        if (row.failure != nullptr) {
            EXPECT_TRUE(HasRedLog(row.shortOptionCall != 0
                                      ? fw::Text(u"读取的选项字节不完整，不能写入芯片！")
                                      : StatusCodeToText(static_cast<int32_t>(CMD_STATUS_BAD_PARAMETER))));
            EXPECT_TRUE(HasRedLog(row.failure));
        }
    }
}

}  // namespace
