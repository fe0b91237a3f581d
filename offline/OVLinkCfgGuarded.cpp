// The parameter page's settings guarded by the device key: the key change, the burn limit and the factory
// restore, each proving the key by enciphering a fresh challenge; and the burn counter, which needs no key.
#include "app/window/MainWindow.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "offline/HeldParameters.h"
#include "offline/LinkSession.h"
#include "offline/OVLinkCfgDlg.h"
#include "offline/OfflineProjectSettings.h"
#include "offline/UpdateDevKeyDlg.h"

namespace {

fw::Text Hex(std::span<const uint8_t> bytes) { return BytesToHex(bytes); }

// The key change: the challenge and the new key, enciphered under the key in force.
fw::Text KeyChangeRequest(const LinkKey& challenge, const LinkKey& keyInForce, const LinkKey& newKey) {
    std::array<uint8_t, 32> payload{};
    std::copy(challenge.begin(), challenge.end(), payload.begin());
    std::copy(newKey.begin(), newKey.end(), payload.begin() + 16);
    EncipherBlocks(keyInForce, payload);
    return u"A0 0E 00 00 00 20 " + Hex(payload);
}

}  // namespace

bool COVLinkCfgDlg::VersionGate() {
    if (!CheckLinkConnected()) {
        Say(TranslateText(u"设备没有连接！"));
        return false;
    }
    if (RefuseWhileLinkReserved()) return false;
    if (m_versionOrder == 2) {
        Say(TranslateText(u"离线下载器版本过低,请升级至3.1.6或以上版本！"));
        return false;
    }
    return true;
}

bool COVLinkCfgDlg::FetchChallenge(LinkKey& challenge) {
    LinkReply reply;
    // A reply too short to hold the challenge is a failure like a missing one, whatever its status said.
    if (!SendLinkCommand(u"A0 02 00 00 00 00", reply) || reply.Payload().size() < challenge.size()) {
        Say(TranslateText(u"获取随机数失败！"));
        return false;
    }
    std::copy_n(reply.Payload().begin(), challenge.size(), challenge.begin());
    return true;
}

bool COVLinkCfgDlg::KeyFromEdit(int edit, LinkKey& key, bool serial) {
    switch (ParseKeyText(GetDlgItemText(edit), key)) {
        case KeyTextError::None:
            return true;
        case KeyTextError::Empty:
            Say(serial ? TranslateText(u"设备SN不能为空！") : TranslateText(u"设备密钥不能为空！"));
            return false;
        case KeyTextError::NotHex:
            Say(serial ? TranslateText(u"设备SN必须是成对的十六进制字符！")
                       : TranslateText(u"设备密钥必须是成对的十六进制字符！"));
            return false;
        case KeyTextError::TooLong:
            Say(serial ? TranslateText(u"设备SN不能超过16字节！") : TranslateText(u"设备密钥不能超过16字节！"));
            return false;
    }
    return false;
}

LinkOutcome COVLinkCfgDlg::CheckKey(const LinkKey& key) {
    LinkReply reply;
    if (!SendLinkCommand(u"A0 02 00 00 00 00", reply) || reply.Payload().size() < key.size())
        return LinkOutcome::Unknown;
    LinkKey challenge{};
    std::copy_n(reply.Payload().begin(), challenge.size(), challenge.begin());
    return CheckKey(challenge, key);
}

LinkOutcome COVLinkCfgDlg::CheckKey(const LinkKey& challenge, const LinkKey& key) {
    LinkReply reply;
    if (SendLinkCommand(KeyChangeRequest(challenge, key, key), reply)) return LinkOutcome::Done;
    return LinkReplyRefuses(reply) ? LinkOutcome::NotDone : LinkOutcome::Unknown;
}

void COVLinkCfgDlg::OnBnClickedModifyDeviceKey() {
    CUpdateDevKeyDlg dialog;
    if (dialog.DoModal() != fw::IDOK) return;
    if (!CheckLinkConnected()) {
        Say(TranslateText(u"设备没有连接！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    const OfflineProjectSettings& settings = ProjectSettings();
    // Whether the downloader holds the old key, asked before the change: after a lost answer, a downloader holding
    // the new key shows a change only when it held the old one before. One that held the new key already (the old
    // key typed wrong) refused the change and looks the same afterwards.
    LinkKey challenge{};
    if (!FetchChallenge(challenge)) return;
    const LinkOutcome oldKeyHeld = CheckKey(challenge, settings.deviceKeyOld);
    if (!FetchChallenge(challenge)) return;
    const LinkOutcome outcome =
        SettleLinkRequest(Exchange(), KeyChangeRequest(challenge, settings.deviceKeyOld, settings.deviceKeyNew), [&] {
            const LinkOutcome newKeyHeld = CheckKey(settings.deviceKeyNew);
            if (newKeyHeld != LinkOutcome::Done) return newKeyHeld;
            // A downloader that refused the old key refuses a change made under it.
            if (oldKeyHeld == LinkOutcome::NotDone) return LinkOutcome::NotDone;
            const bool changeShows = oldKeyHeld == LinkOutcome::Done && settings.deviceKeyOld != settings.deviceKeyNew;
            return changeShows ? LinkOutcome::Done : LinkOutcome::Unknown;
        });
    Tell(outcome,
         {TranslateText(u"修改设备密钥成功！"), TranslateText(u"修改设备密钥失败！"),
          TranslateText(u"修改设备密钥失败！"), TranslateText(u"下载器没有应答，无法确认设备密钥是否已修改！")});
}

void COVLinkCfgDlg::OnBnClickedModifyBurningTimes() {
    if (!VersionGate()) return;
    if (WriteBurnLimit()) ReadBurnCount();
}

bool COVLinkCfgDlg::WriteBurnLimit() {
    // What the downloader held before: a write asking for just that leaves nothing a read afterwards could tell
    // from a refusal.
    const std::optional<BurnCounter> before = ReadBurnCounter(Exchange());
    LinkKey challenge{};
    if (!FetchChallenge(challenge)) return false;
    const bool limitOn = IsDlgButtonChecked(IDC_OVPARAM_LIMIT_ON) != 0;
    const uint32_t flags = (limitOn ? 1u : 0u) | (IsDlgButtonChecked(IDC_OVPARAM_LOCK_SN) ? 2u : 0u);
    uint32_t maximum = 0xFFFFFFFF;
    if (limitOn) {
        const fw::Text text = GetDlgItemText(IDC_OVPARAM_LIMIT_MAX);
        if (text.empty()) {
            Say(TranslateText(u"烧录次数不能为空！"));
            return false;
        }
        if (!ParseBurnCount(text, maximum)) {
            Say(TranslateText(u"烧录次数超出范围！"));
            return false;
        }
    }
    LinkKey key{};
    if (!KeyFromEdit(IDC_OVPARAM_DEVICE_KEY, key, false)) return false;
    std::array<uint8_t, 48> block = BurnLimitBlock(challenge, flags, maximum);
    EncipherBlocks(key, block);
    const LinkOutcome outcome = SettleLinkRequest(Exchange(), u"A0 18 01 00 00 30 " + Hex(block), [&] {
        // A write that took fills the remaining count up to the limit: that tells it from a refused one when the
        // downloader held the same limit before and counted runs since.
        const auto holdsAsked = [&](const BurnCounter& c) {
            return c.flags == flags && c.maximum == maximum && c.remaining == maximum;
        };
        const std::optional<BurnCounter> counter = ReadBurnCount();
        if (!counter) return LinkOutcome::Unknown;
        if (!holdsAsked(*counter)) return LinkOutcome::NotDone;
        if (before && !holdsAsked(*before)) return LinkOutcome::Done;
        // It held this before (no limit, the common case), or what it held is not known: only the key tells. A
        // downloader that refuses the key refused the write; under its key, a write taken or not looks the same.
        return CheckKey(key) == LinkOutcome::NotDone ? LinkOutcome::NotDone : LinkOutcome::Unknown;
    });
    Tell(outcome,
         {TranslateText(u"修改烧录次数成功！"), TranslateText(u"修改烧录次数失败！"),
          TranslateText(u"修改烧录次数失败！"), TranslateText(u"下载器没有应答，无法确认烧录次数是否已修改！")});
    return outcome == LinkOutcome::Done;
}

std::optional<BurnCounter> COVLinkCfgDlg::ReadBurnCount() {
    const std::optional<BurnCounter> counter = ReadBurnCounter(Exchange());
    if (!counter) return std::nullopt;
    CheckDlgButton(IDC_OVPARAM_LIMIT_ON, counter->LimitOn() ? 1 : 0);
    GetDlgItem(IDC_OVPARAM_LIMIT_MAX).EnableWindow(counter->LimitOn());
    SetDlgItemText(IDC_OVPARAM_LIMIT_MAX, fw::Format(u"%u", counter->maximum));
    SetDlgItemText(IDC_OVPARAM_REMAINING, fw::Format(u"%u", counter->remaining));
    return counter;
}

void COVLinkCfgDlg::OnBnClickedQueryBurningTimes() {
    if (!VersionGate()) return;
    ReadBurnCount();
}

void COVLinkCfgDlg::OnBnClickedRestoreFactorySettings() {
    if (!VersionGate()) return;
    // What the restore would change, read before the challenge is asked for: after a lost answer, what changed
    // tells a restore from a refusal.
    const std::optional<BurnCounter> counterBefore = ReadBurnCounter(Exchange());
    const std::optional<std::vector<uint8_t>> parametersBefore = ReadHeldParameters(Exchange());
    LinkKey challenge{};
    if (!FetchChallenge(challenge)) return;
    LinkKey serial{};
    if (!KeyFromEdit(IDC_OVPARAM_SERIAL, serial, true)) return;
    LinkKey key{};
    if (!KeyFromEdit(IDC_OVPARAM_DEVICE_KEY, key, false)) return;
    EncipherBlocks(key, challenge);
    const LinkOutcome outcome =
        SettleLinkRequest(Exchange(), u"A0 19 01 00 00 20 " + Hex(challenge) + Hex(serial), [&] {
            // A restored downloader holds its factory key, the serial number the page offers as the key when it
            // opens, no burn limit and its factory parameters.
            const LinkOutcome factoryKey = CheckKey(serial);
            if (factoryKey != LinkOutcome::Done) return factoryKey;
            const std::optional<BurnCounter> counter = ReadBurnCount();
            if (!counter) return LinkOutcome::Unknown;
            if (counter->LimitOn()) return LinkOutcome::NotDone;
            if (counterBefore && counterBefore->LimitOn()) return LinkOutcome::Done;
            // It may have held its factory key and no limit before. The factory parameters are the downloader's
            // own, not known here: only parameters that changed show the restore.
            const std::optional<std::vector<uint8_t>> parameters = ReadHeldParameters(Exchange());
            if (!parameters || !parametersBefore || *parameters == *parametersBefore) return LinkOutcome::Unknown;
            return LinkOutcome::Done;
        });
    if (outcome == LinkOutcome::Done) {
        // The page shows what the restore left: the factory key, no limit and the factory parameters.
        SetDlgItemText(IDC_OVPARAM_DEVICE_KEY, GetDlgItemText(IDC_OVPARAM_SERIAL));
        ReadBurnCount();
        ReadParameters();
    }
    Tell(outcome, {TranslateText(u"设备已恢复出厂设置！"), TranslateText(u"设备恢复出厂设置失败！"),
                   TranslateText(u"设备恢复出厂设置失败！"),
                   TranslateText(u"下载器没有应答，无法确认设备是否已恢复出厂设置！")});
}
void COVLinkCfgDlg::OnBnClickedMaxBurningTimes() {
    GetDlgItem(IDC_OVPARAM_LIMIT_MAX).EnableWindow(IsDlgButtonChecked(IDC_OVPARAM_LIMIT_ON) != 0);
}

void COVLinkCfgDlg::OnBnClickedLockSn() {
    GetDlgItem(IDC_OVPARAM_SERIAL).EnableWindow(IsDlgButtonChecked(IDC_OVPARAM_LOCK_SN) != 0);
}

void COVLinkCfgDlg::OnBnClickedDisplayDeviceKey() {
    fw::Control edit = GetDlgItem(IDC_OVPARAM_DEVICE_KEY);
    edit.SetPasswordChar(IsDlgButtonChecked(IDC_OVPARAM_SHOW_KEY) ? u'\0' : u'*');
    edit.SetFocus();
}
