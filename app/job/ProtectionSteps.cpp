/*
 * Lifts the chip's read and write protection and sets its dual-core option bytes before a
 * download, working on the job's slot. LiftProtection first decides whether a lift applies at all,
 * then asks in test mode or fails in production mode, sends the lift commands and reconnects.
 * ConfigureDualCoreOptions reads the cryption item, writes the level that infoPackMode asks for,
 * and in mode 1 also points the M7 boot address at the first item's address before reconnecting.
 * Both answer 1 to go on without a reset, 0 after a reported failure, else ResetAndReconnect's
 * result.
 */
#include <array>
#include <cstring>
#include <optional>

#include "app/chip/InterfaceSpeeds.h"
#include "app/chip/ReadAnswer.h"
#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "core/Translation.h"

using download_steps::IsOneOf;
using download_steps::kRed;

int DownloadJob::LiftProtection() {
    const uint8_t series = m_slot.chipSeries;
    const uint8_t iface = m_settings.iface;
    const bool lowItem = std::any_of(m_items.begin(), m_items.end(), [](const DownloadItem& item) {
        return item.enabled && item.address[0] < 0x08001000;
    });
    bool go;
    // The first matching branch decides. A series outside the list, off interface 3 and with a low
    // item, always goes. Interface 2 always goes. Interface 3 goes unless downloadArea is 1 or 2.
    // Anything else goes only when unlockL1Before is set.
    if (!IsOneOf(series, {5, 8, 9, 10, 11, 12}) && iface != 3 && lowItem)
        go = true;
    else if (iface == 2)
        go = true;
    else if (iface == 3)
        go = m_settings.downloadArea != 1 && m_settings.downloadArea != 2;
    else
        go = m_settings.unlockL1Before;
    if (!go) return 1;

    // In test mode the user decides; in production a protected chip fails its job.
    const auto agreed = [&](const fw::Text& refusal, const fw::Text& question) {
        // Production mode never asks the question, and a "No" in test mode is reported with the
        // same refusal text.
        if (!m_settings.productionMode && m_host.AskYesNo(question)) return true;
        ReportFailure(refusal);
        return false;
    };
    const auto liftWriteProtection = [&] {
        const StatusCode status = OV_CMD_WRITE_PROTECT(m_slot.handle, 0xFF, 0xFF, 0xFF, 0xFF);
        if (status != CMD_STATUS_OK) {
            StatusLineRed(status);
            ReportFailure(TranslateText(u"解除写保护失败！"));
            return false;
        }
        // The slot only follows a successful command, so a failed lift leaves its recorded
        // protection as it was.
        m_slot.writeProtected = 0;
        return true;
    };
    const auto liftReadProtection = [&] {
        const StatusCode status = OV_CMD_READ_PROTECT(m_slot.handle, 0, ProtectionSeries());
        if (status != CMD_STATUS_OK) {
            StatusLineRed(status);
            ReportFailure(TranslateText(u"解除读保护等级L1失败！"));
            return false;
        }
        m_slot.rdpLevel = 0;
        return true;
    };

    // Write protection only counts over SWD; on other interfaces it is left as it is.
    const bool writeProtectedOverSwd = m_slot.writeProtected && IsSwd(iface);
    if (m_slot.rdpLevel == 0) {
        if (!writeProtectedOverSwd) return 1;
        if (!agreed(TranslateText(u"芯片处于写保护状态！"), TranslateText(u"芯片处于写保护状态，是否解除？"))) return 0;
        Report(TranslateText(u"解除写保护..."), kStatusPlain);
        if (!liftWriteProtection()) return 0;
        Report(TranslateText(u"解除写保护成功！"), kStatusSuccess);
    } else if (m_slot.rdpLevel == 1 && writeProtectedOverSwd) {
        if (!agreed(TranslateText(u"芯片处于读保护等级L1及写保护状态！"),
                    TranslateText(u"芯片处于读保护等级L1及写保护状态，是否解除？")))
            return 0;
        Report(TranslateText(u"解除读保护等级L1及写保护..."), kStatusPlain);
        // Write protection goes first; when the read lift then fails, the slot already shows write
        // protection cleared.
        if (!liftWriteProtection() || !liftReadProtection()) return 0;
        Report(TranslateText(u"解除读保护等级L1及写保护成功！"), kStatusSuccess);
    } else if (m_slot.rdpLevel == 1) {
        // With unlockL1Before set, the lift goes ahead without a question, in production mode as
        // well.
        if (!m_settings.unlockL1Before && !agreed(TranslateText(u"芯片处于读保护等级L1状态！"),
                                                  TranslateText(u"芯片处于读保护等级L1状态，是否解除？")))
            return 0;
        Report(TranslateText(u"解除读保护等级L1..."), kStatusPlain);
        if (!liftReadProtection()) return 0;
        Report(TranslateText(u"解除读保护等级L1成功！"), kStatusSuccess);
    } else {
        // Any other protection level is left untouched and the job goes on without a reset.
        return 1;
    }
    return ResetAndReconnect(2000);
}

StatusCode DownloadJob::OptionItem(OptionRwBlock& block, uint8_t operation, uint8_t item, uint8_t length,
                                   const uint8_t* data) {
    // The block is cleared first, so a read request (null data) carries zeroed data and no bytes
    // from an earlier answer; length must fit block.data.
    block = OptionRwBlock{};
    block.operation = operation;
    block.length = length;
    block.item = item;
    if (data != nullptr) std::memcpy(block.data, data, length);
    return OV_CMD_OPT_RW(m_slot.handle, &block);
}

int DownloadJob::ConfigureDualCoreOptions() {
    constexpr uint8_t kCryption = 8, kBootAddressM7 = 3;
    // A failed step shows the status and its own line in red in the log.
    const auto failed = [&](StatusCode status, const fw::Text& line) {
        StatusLineRed(status);
        LogRed(line);
        return 0;
    };
    // The library may answer an item read with success and fewer bytes than the item holds; what it did not bring
    // is not the chip's, and deciding a write from it could bind or move a core nobody chose to.
    const auto cutShort = [&](const fw::Text& line) {
        LogRed(TranslateText(u"读取的选项字节不完整，不能写入芯片！"));
        LogRed(line);
        return 0;
    };
    OptionRwBlock block;
    StatusCode status = OptionItem(block, 0, kCryption, 2);
    if (status != CMD_STATUS_OK) return failed(status, TranslateText(u"读取加密等级失败！"));
    if (!OptionAnswerIsWhole(block, m_slot.chipSeries)) return cutShort(TranslateText(u"读取加密等级失败！"));
    const uint8_t held[2] = {block.data[0], block.data[1]};
    const auto holds = [&](uint8_t a, uint8_t b) { return held[0] == a && held[1] == b; };
    std::optional<std::array<uint8_t, 2>> wanted;
    // Mode 0 stops with 1 when 0B E0 is already held. Mode 1 goes on to the boot address even when
    // nothing is written. Mode 2 writes 00 00 only over 0B EB or EB E0. Any other mode changes
    // nothing.
    switch (m_settings.infoPackMode) {
        case 0:
            if (holds(0x0B, 0xE0)) return 1;
            wanted = {0x0B, 0xE0};
            break;
        case 1:
            if (!holds(0xEB, 0xEB)) wanted = {0xEB, 0xEB};
            break;
        case 2:
            if (!holds(0x0B, 0xEB) && !holds(0xEB, 0xE0)) return 1;
            wanted = {0x00, 0x00};
            break;
        default:
            return 1;
    }

    bool wrote = false;
    if (wanted) {
        Report(TranslateText(u"修改加密等级..."), kStatusPlain);
        status = OptionItem(block, 1, kCryption, 2, wanted->data());
        if (status != CMD_STATUS_OK) return failed(status, TranslateText(u"修改加密等级失败！"));
        Report(TranslateText(u"修改加密等级成功！"), kStatusSuccess);
        wrote = true;
    }

    if (m_settings.infoPackMode == 1) {
        // This read asks for length 0, so only OptionAnswerIsWhole shows whether all the bytes
        // came back.
        status = OptionItem(block, 0, kBootAddressM7, 0);
        if (status != CMD_STATUS_OK) return failed(status, TranslateText(u"读取M7代码执行地址失败！"));
        if (!OptionAnswerIsWhole(block, m_slot.chipSeries)) return cutShort(TranslateText(u"读取M7代码执行地址失败！"));
        // The bytes are little-endian; the cast keeps the top byte's shift in unsigned arithmetic.
        const uint32_t held32 =
            block.data[0] | block.data[1] << 8 | block.data[2] << 16 | static_cast<uint32_t>(block.data[3]) << 24;
        // This needs at least one item; the first item's first address is taken as the firmware
        // start.
        const uint32_t firmware = m_items[0].address[0];
        // With nothing written and the address already matching, there is no reset. A cryption
        // write alone still falls through to the reset.
        if (held32 == firmware && !wrote) return 1;
        if (held32 != firmware) {
            uint8_t address[4];
            for (int i = 0; i < 4; ++i)
                address[i] = static_cast<uint8_t>(firmware >> (8 * i));
            Report(TranslateText(u"修改M7代码执行地址..."), kStatusPlain);
            status = OptionItem(block, 1, kBootAddressM7, 4, address);
            if (status != CMD_STATUS_OK) return failed(status, TranslateText(u"修改M7代码执行地址失败！"));
            Report(TranslateText(u"修改M7代码执行地址成功！"), kStatusSuccess);
        }
    }
    // Reached only after at least one write, so the chip restarts with its new option bytes.
    return ResetAndReconnect(3000);
}
