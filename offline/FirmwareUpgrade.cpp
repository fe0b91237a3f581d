#include "offline/FirmwareUpgrade.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/Format.h"

namespace {

constexpr uint8_t kEnterUpdateProgram[] = {0xA0, 0x03, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kBootIdentity[] = {0xA0, 0x01, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kHeaderPacket = 0x01, kDataPacket = 0x02, kLastPacket = 0x03;
constexpr uint32_t kBarLimit = 0xFFFF;
constexpr size_t kAesBlockBytes = 16;

std::atomic<uint32_t> g_reconnectPauseMs{500};

uint32_t Be32(std::span<const uint8_t> b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

}  // namespace

uint32_t FirmwareReconnectPauseMs() { return g_reconnectPauseMs; }

void SetFirmwareReconnectPauseMs(uint32_t milliseconds) { g_reconnectPauseMs = milliseconds; }

fw::Text LeftInUpdateProgramText() { return TranslateText(u"下载器停留在固件更新程序中，请再次升级固件！"); }

fw::Text FirmwareTooLargeText() {
    return fw::Format(TranslateText(u"固件文件过大，下载器只接受不超过%dKB的固件！"),
                      static_cast<int>(kMaxLinkFirmwareImageBytes / 1024));
}

std::optional<std::vector<uint8_t>> ReadFirmwareFile(fw::TextView path, fw::Text& refusal) {
    fw::ReadResult file = fw::ReadWholeFile(path, kMaxLinkFirmwareFileBytes);
    if (!file) {
        refusal = file.status == fw::ReadStatus::TooLarge ? FirmwareTooLargeText() : TranslateText(u"文件打开失败！");
        return std::nullopt;
    }
    const std::vector<uint8_t>& bytes = file.bytes;
    // The image is AES-128 ciphertext: whole blocks, exactly as many bytes as the header says.
    if (bytes.size() <= kLinkFirmwareImageOffset || Be32(bytes) != bytes.size() - kLinkFirmwareImageOffset ||
        (bytes.size() - kLinkFirmwareImageOffset) % kAesBlockBytes != 0) {
        refusal = TranslateText(u"固件文件格式不正确！");
        return std::nullopt;
    }
    return std::move(file.bytes);
}

FirmwareProgress PlanFirmwareProgress(size_t imageBytes) {
    FirmwareProgress plan;
    plan.packets = static_cast<uint32_t>((imageBytes + kLinkFirmwarePacketBytes - 1) / kLinkFirmwarePacketBytes);
    const uint32_t whole = static_cast<uint32_t>(imageBytes / kLinkFirmwarePacketBytes);
    // The bar's range is 16 bits: beyond that, one step stands for several packets.
    plan.packetsPerStep = std::max<uint32_t>(1, (whole + kBarLimit - 1) / kBarLimit);
    plan.upper = whole / plan.packetsPerStep;
    return plan;
}

fw::Text FirmwareUpgrade::ProgressCaption(uint32_t sent, uint32_t packets) {
    const int percent = packets == 0 ? 100 : static_cast<int>(uint64_t{100} * sent / packets);
    return fw::Format(TranslateText(u" 正在升级固件，请勿关闭窗口... %d%%"), percent);
}

bool FirmwareUpgrade::Fail(const fw::Text& text) {
    m_host.ShowMessage(text);
    return false;
}

bool FirmwareUpgrade::FailInUpdateProgram(const fw::Text& text) {
    return Fail(text + u"\n" + LeftInUpdateProgramText());
}

bool FirmwareUpgrade::Run() {
    if (m_path.empty()) return Fail(TranslateText(u"固件文件不能为空！"));
    // The file is read and checked before the downloader leaves its application: a bad file changes nothing.
    fw::Text refusal;
    const std::optional<std::vector<uint8_t>> file = ReadFirmwareFile(m_path, refusal);
    if (!file) {
        m_host.ShowMessage(refusal);
        return false;
    }
    if (!m_host.OpenLink()) return Fail(TranslateText(u"设备没有连接！"));
    if (!EnterUpdateProgram()) return false;
    // From here on the downloader runs its update program until an image is installed: every failure says so, and
    // a repeated upgrade, which the update program takes, is the way out.
    m_host.SetInUpdateProgram(true);
    if (!m_host.Reconnect()) return FailInUpdateProgram(TranslateText(u"重新连接失败！"));
    LinkReply reply;
    if (!m_host.Exchange(kBootIdentity, reply)) return FailInUpdateProgram(TranslateText(u"获取BOOT信息失败！"));
    const std::vector<uint8_t> updateProgramIdentity(reply.Payload().begin(), reply.Payload().end());

    std::array<uint8_t, 6 + kLinkFirmwareHeaderBytes> header = {
        0xA0, 0x04, 0x00, kHeaderPacket, 0x00, static_cast<uint8_t>(kLinkFirmwareHeaderBytes)};
    std::copy_n(file->begin(), kLinkFirmwareHeaderBytes, header.begin() + 6);
    if (!m_host.Exchange(header, reply)) return FailInUpdateProgram(TranslateText(u"固件更新失败！"));
    const LinkRequestExchangeFn exchange = [this](std::span<const uint8_t> request, LinkReply& answer) {
        return m_host.Exchange(request, answer);
    };
    bool reconnected = false;
    uint32_t packetsSent = 0;
    const LinkOutcome outcome = SettleLinkCommand(
        [&](LinkCommandWatch& watch) { return SendPackets(*file, watch.Watching(exchange), packetsSent); },
        [&] {
            // The update program installs the image and restarts once the last packet completed it: that
            // packet's reply lost says nothing of the install. Before it, no image was whole.
            if (packetsSent < PlanFirmwareProgress(file->size() - kLinkFirmwareImageOffset).packets)
                return LinkOutcome::NotDone;
            reconnected = true;
            return ReadBackInstall(updateProgramIdentity);
        });
    if (outcome == LinkOutcome::Refused || outcome == LinkOutcome::NotDone)
        return FailInUpdateProgram(TranslateText(u"固件更新失败！"));
    if (outcome == LinkOutcome::Unknown) return Fail(TranslateText(u"下载器没有应答，无法确认固件是否已更新！"));

    // Installed: the downloader runs the new application.
    m_host.SetInUpdateProgram(false);
    if (!reconnected && !m_host.Reconnect()) return Fail(TranslateText(u"重新连接失败！"));
    m_host.ReadLinkInfo();
    m_host.ShowMessage(TranslateText(u"固件更新成功！"));
    return true;
}

bool FirmwareUpgrade::EnterUpdateProgram() {
    LinkReply reply;
    // With its answer lost, the downloader may have left its application or not. The update program answers the
    // same request and stays, as a repeated upgrade relies on, so it is asked once more on a new connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && !m_host.Reconnect()) return Fail(TranslateText(u"重新连接失败！"));
        if (m_host.Exchange(kEnterUpdateProgram, reply)) return true;
        if (LinkReplyRefuses(reply)) return Fail(TranslateText(u"跳转Boot更新应用程序失败！"));
    }
    return Fail(TranslateText(u"下载器没有应答，可能已进入固件更新程序，请再次升级固件！"));
}

LinkOutcome FirmwareUpgrade::ReadBackInstall(std::span<const uint8_t> updateProgramIdentity) {
    if (!m_host.Reconnect()) return LinkOutcome::Unknown;
    LinkReply reply;
    if (!m_host.Exchange(kBootIdentity, reply)) return LinkOutcome::Unknown;
    return std::ranges::equal(reply.Payload(), updateProgramIdentity) ? LinkOutcome::NotDone : LinkOutcome::Done;
}

bool FirmwareUpgrade::SendPackets(const std::vector<uint8_t>& file, const LinkRequestExchangeFn& exchange,
                                  uint32_t& sent) {
    const size_t imageBytes = file.size() - kLinkFirmwareImageOffset;
    const FirmwareProgress plan = PlanFirmwareProgress(imageBytes);
    m_host.ProgressRange(plan.upper);
    std::array<uint8_t, 6 + kLinkFirmwarePacketBytes> packet{};
    LinkReply reply;
    for (uint32_t k = 0; k < plan.packets; ++k) {
        const size_t offset = kLinkFirmwareImageOffset + size_t{k} * kLinkFirmwarePacketBytes;
        const size_t length = std::min(kLinkFirmwarePacketBytes, file.size() - offset);
        const bool last = k + 1 == plan.packets;
        packet.fill(0);
        packet[0] = 0xA0;
        packet[1] = 0x04;
        packet[3] = last ? kLastPacket : kDataPacket;
        packet[5] = static_cast<uint8_t>(length);
        std::copy_n(file.begin() + static_cast<long>(offset), length, packet.begin() + 6);
        sent = k + 1;
        if (!exchange(std::span<const uint8_t>(packet.data(), 6 + length), reply)) return false;
        if ((k + 1) % plan.packetsPerStep == 0) m_host.ProgressStep(plan.upper);
        m_host.SetCaption(ProgressCaption(k + 1, plan.packets));
    }
    return true;
}
