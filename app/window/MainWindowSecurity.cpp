// The security chip's side of the main window: its files (module, information package, JTAG key), the check of the
// firmware against its package, the secure-mode token, the external API loads and the external flash key.
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipKeyStore.h"
#include "app/chip/ChipSeries.h"
#include "app/chip/ExternalFlashKey.h"
#include "app/chip/OptionItems.h"
#include "app/job/DownloadFiles.h"
#include "app/window/ChipCommand.h"
#include "app/window/ChipDialogHooks.h"
#include "app/window/ChipWorkScope.h"
#include "app/window/MainWindow.h"
#include "core/Aes.h"
#include "core/BuiltinKeys.h"
#include "core/Des.h"
#include "core/EncipheredFileName.h"
#include "core/FileFilters.h"
#include "core/FileServices.h"
#include "core/HexText.h"
#include "core/SecureModeToken.h"
#include "core/SecurityFiles.h"
#include "core/StatusText.h"
#include "core/TextMatching.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Profile.h"

using fw::Text;

namespace {

constexpr uint32_t kBrowseFlags = fw::OFN_HIDEREADONLY | fw::OFN_NOCHANGEDIR | fw::OFN_OVERWRITEPROMPT;

constexpr uint8_t kRandomChallengeCommand = 0x20;
constexpr uint32_t kRandomChallengeReplyBytes = 22;
constexpr uint8_t kLoadExternalApiCommand = 0x49;
constexpr uint8_t kApiFromNvr = 1, kApiFromOptionBytes = 2, kApiAutoload = 0;

}  // namespace

fw::Text CQXDownloadToolDlg::BrowseForOpen(fw::TextView filter) {
    fw::FileDialog dialog(true, {}, {}, kBrowseFlags, filter, this);
    if (dialog.DoModal() != fw::IDOK) return {};
    return dialog.GetPathName();
}

void CQXDownloadToolDlg::OnBnClickedBrowseSafeModule() {
    const Text path = BrowseForOpen(BinFilesEntry());
    if (path.empty()) return;
    std::vector<uint8_t> data;
    uint32_t size = 0;
    if (!ReadFileToBuffer(data, size, path, true)) {
        m_msgBox.MessageBox(this, TranslateText(u"无法读取文件！"), fw::MB_OK);
        return;
    }
    if (size == 0) {
        m_msgBox.MessageBox(this, TranslateText(u"文件大小为0！"), fw::MB_OK);
        return;
    }
    AppendLog(FileSizeLine(size), kLogBlack);
    DownloadChoice choice = m_choice;
    choice.module.path = path;
    choice.module.size = size;
    choice.module.data = std::move(data);
    TakeDownloadChoice(std::move(choice));
    AppendLog(TranslateText(u"安全模块文件加载成功！"), kLogBlack);
    SetDlgItemText(IDC_EDIT_SAFE_MODULE, path);
}

void CQXDownloadToolDlg::OnBnClickedBrowseInfoPackage() {
    const Text path = BrowseForOpen(BinFilesEntry() + u"|");
    if (path.empty()) return;
    std::vector<uint8_t> data;
    uint32_t size = 0;
    if (!ReadFileToBuffer(data, size, path, false)) {
        m_msgBox.MessageBox(this, TranslateText(u"加载安全信息包失败！"), fw::MB_OK);
        return;
    }
    const std::optional<SecurityInfoPack> pack = DecodeSecurityInfoPack(data);
    if (!pack) {
        m_msgBox.MessageBox(this, TranslateText(u"安全信息包长度不正确！"), fw::MB_OK);
        return;
    }
    // The item list is judged before anything of the package is taken: a damaged length byte would drop every
    // entry after it, and the job would write the rest as if it were the whole list.
    if (!ReadOptionItemList(pack->options).complete) {
        m_msgBox.MessageBox(this, TranslateText(u"安全信息包中的选项字节不正确！"), fw::MB_OK);
        return;
    }
    AppendLog(FileSizeLine(size), kLogBlack);
    // The package is taken whole: its mode, keys and items go together, and go together when it is dropped.
    SecurityPackageChoice package;
    package.path = path;
    package.mode = pack->mode == kInfoPackBound ? 1 : pack->mode == kInfoPackNotBound ? 0 : 2;
    std::copy_n(pack->nonce.begin(), package.nonce.size(), package.nonce.begin());
    package.rek = pack->rek;
    package.idKey = pack->idKey;
    // The items belong to the package, not to the file chosen with it: they stay until the package goes.
    package.optionItems = pack->options;
    DownloadChoice choice = m_choice;
    choice.package = std::move(package);
    TakeDownloadChoice(std::move(choice));
    AppendLog(TranslateText(u"安全信息包文件加载成功！"), kLogBlack);
    SetDlgItemText(IDC_EDIT_INFO_PACKAGE, path);
}

void CQXDownloadToolDlg::DropInfoPackage() {
    const bool loaded =
        !GetDlgItemText(IDC_EDIT_INFO_PACKAGE).empty() || !m_choice.package.path.empty() || !m_optionTable.empty();
    SetDlgItemText(IDC_EDIT_INFO_PACKAGE, u"");
    // Its mode and keys go with its name and items: a package the window no longer shows binds no chip.
    DownloadChoice choice = m_choice;
    DropPackage(choice);
    TakeDownloadChoice(std::move(choice));
    if (loaded) AppendLog(TranslateText(u"已清除安全信息包及其选项字节！"), kLogBlack);
}

void CQXDownloadToolDlg::OnBnClickedBrowseJtagKey() {
    const Text path = BrowseForOpen(BinOrEncFilesEntry() + u"|");
    if (path.empty()) return;
    const bool enciphered = IsEncipheredFilePath(path);
    std::vector<uint8_t> data;
    uint32_t size = 0;
    if (!ReadFileToBuffer(data, size, path, false)) return;
    const std::optional<uint32_t> key = ReadJtagKeyFile(data, enciphered, m_builtinKey);
    if (!key) {
        m_msgBox.MessageBox(this, TranslateText(u"文件长度不正确！"), fw::MB_OK);
        return;
    }
    m_jtagKey = *key;
    AppendLog(TranslateText(u"JTAG密钥文件加载成功！"), kLogBlack);
    SetDlgItemText(IDC_EDIT_JTAG_KEY, path);
}

void CQXDownloadToolDlg::OnBnClickedJtagMode() {
    GetDlgItem(IDC_BTN_BROWSE_JTAG_KEY).EnableWindow(IsDlgButtonChecked(IDC_CHECK_JTAG_MODE) != 0);
}

void CQXDownloadToolDlg::OnBnClickedSafeModule() {
    const bool ticked = IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE) != 0;
    GetDlgItem(IDC_BTN_BROWSE_SAFE_MODULE).EnableWindow(ticked);
    GetDlgItem(IDC_EDIT_SAFE_MODULE_ADDR).EnableWindow(ticked);
}

void CQXDownloadToolDlg::OnBnClickedFirmwareFile() {
    const bool ticked = IsDlgButtonChecked(IDC_CHECK_FIRMWARE_FILE) != 0;
    for (int id : {IDC_BTN_BROWSE, IDC_EDIT_START_ADDR, IDC_COMBO_DOWNLOAD_AREA})
        GetDlgItem(id).EnableWindow(ticked);
}

int CQXDownloadToolDlg::VerifyInfoPackage() const { return VerifyInfoPackage(m_items[0], m_choice.package); }

int CQXDownloadToolDlg::VerifyInfoPackage(const DownloadItem& firmware, const SecurityPackageChoice& package) const {
    const std::vector<uint8_t>& data = firmware.data[0];
    const size_t length = std::min<size_t>(firmware.length[0], data.size());
    SecurityInfoPack pack;
    pack.mode = package.mode == 1 ? kInfoPackBound : kInfoPackNotBound;
    std::copy(package.nonce.begin(), package.nonce.end(), pack.nonce.begin());
    pack.rek = package.rek;
    pack.idKey = package.idKey;
    // An image shorter than its header (or none at all) cannot carry a digest to compare.
    return VerifySecurityFirmware(std::span<const uint8_t>(data.data(), length), firmware.address[0], pack,
                                  m_builtinKey)
               ? 1
               : 0;
}

StatusCode CQXDownloadToolDlg::RequestRandomChallenge(std::array<uint8_t, 16>& challenge) {
    const uint8_t command[8] = {kRandomChallengeCommand, 0, 0, 0, 0, 0, 0, 0};
    uint8_t reply[256] = {};
    uint32_t replyLength = kRandomChallengeReplyBytes;
    const StatusCode status = OV_CMD_SEND_COMMAND(m_hDevice, command, sizeof command, reply, &replyLength);
    if (status != CMD_STATUS_OK) return status;
    std::copy_n(reply + 4, challenge.size(), challenge.begin());
    return CMD_STATUS_OK;
}

StatusCode CQXDownloadToolDlg::MakeSecureModeToken(uint8_t out[32]) {
    std::array<uint8_t, 16> challenge{};
    const StatusCode status = RequestRandomChallenge(challenge);
    if (status != CMD_STATUS_OK) {
        AppendLog(TranslateText(u"获取随机数失败！"), kLogRed);
        return status;
    }
    uint8_t ucid[kSecureModeUcidMaxBytes] = {};
    HexToBytes(m_ucid, ucid, sizeof ucid);
    const size_t n = std::min(m_ucid.size() / 2, kSecureModeUcidMaxBytes);
    const auto token = MakeSecureModeTokenBytes(std::span<const uint8_t>(ucid, n), challenge, m_builtinKey);
    std::copy(token.begin(), token.end(), out);
    return CMD_STATUS_OK;
}

int CQXDownloadToolDlg::LoadExternalApi(uint8_t source, fw::Text failureLine, fw::Text successLine) {
    uint8_t command[24] = {};
    uint8_t reply[256] = {};
    const bool authenticated = (m_partitions[2].flags >> 4) == 1;
    if (authenticated) {
        const std::optional<std::array<uint8_t, 16>> key = ExternalFlashKeyBytes(ExternalFlashKeyOfChip().key);
        if (!key) {
            AppendLog(TranslateText(u"外设FLASH加密密钥不正确，请先设置外设Flash密钥！"), kLogRed);
            return 0;
        }
        std::array<uint8_t, 16> challenge{};
        const StatusCode status = RequestRandomChallenge(challenge);
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            AppendLog(TranslateText(u"获取随机数失败！"), kLogRed);
            return 0;
        }
        AES(key->data()).EncryptBlock(challenge.data());
        std::copy(challenge.begin(), challenge.end(), command + 8);
    }
    command[0] = kLoadExternalApiCommand;
    command[1] = source;
    command[2] = 0x10;
    uint32_t replyLength = 6;
    const StatusCode status = OV_CMD_SEND_COMMAND(m_hDevice, command, sizeof command, reply, &replyLength);
    if (status != CMD_STATUS_OK) {
        AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
        AppendLog(failureLine, kLogRed);
        return 0;
    }
    AppendLog(successLine, kLogBlack);
    return 1;
}

int CQXDownloadToolDlg::LoadApiFromNvr() {
    return LoadExternalApi(kApiFromNvr, TranslateText(u"从NVR装载到CCM SRAM失败！"),
                           TranslateText(u"从NVR装载到CCM SRAM成功！"));
}

int CQXDownloadToolDlg::LoadApiFromOpt() {
    return LoadExternalApi(kApiFromOptionBytes, TranslateText(u"从Option Byte装载到CCM SRAM失败！"),
                           TranslateText(u"从Option Byte装载到CCM SRAM成功！"));
}

int CQXDownloadToolDlg::LoadApiAutoload() {
    return LoadExternalApi(kApiAutoload, TranslateText(u"自动装载API失败！"), TranslateText(u"自动装载API成功！"));
}

void CQXDownloadToolDlg::OnLoadApiFromNvr() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (cmd.Begin()) LoadApiFromNvr();
}

void CQXDownloadToolDlg::OnLoadApiFromOpt() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (cmd.Begin()) LoadApiFromOpt();
}

void CQXDownloadToolDlg::OnLoadApiAutoload() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (cmd.Begin()) LoadApiAutoload();
}

void CQXDownloadToolDlg::SetExternalFlashKey() {
    // The chip the key goes to is the one connected when the dialog opened.
    const ChipWorkScope work(*this);
    const std::optional<Text> keyText = AskExternalFlashKey(*this);
    if (!keyText) return;
    const std::optional<std::array<uint8_t, 16>> key = ExternalFlashKeyBytes(*keyText);
    if (!key) return;  // the dialog accepts nothing else
    // The chip takes the external flash key only under USER3's key: the key of the id USER3 holds, or where it
    // holds none, of the one id its series allows it.
    uint32_t user3Id = m_partitionKeyIds.size() > 2 ? m_partitionKeyIds[2] : 0xFF;
    if (const std::optional<uint8_t> fixed = FixedPartitionKeyId(m_chipSeries, 2); user3Id > 31 && fixed)
        user3Id = *fixed;
    const bool authenticated = (m_partitions[2].flags >> 4) != 0;
    // Under USER3's authentication the chip checks the key: only one the program knows goes, a pending one settled
    // first. Without it the chip checks none.
    Text user3Key;
    if (authenticated) {
        OpeningKey opening = SettledKeyOfId(user3Id);
        if (opening.refusal) {
            m_msgBox.MessageBox(this, *opening.refusal, fw::MB_OK);
            return;
        }
        user3Key = std::move(opening.key);
    } else {
        user3Key = PartitionKeyTextOfId(m_chipSeries, user3Id);
    }
    if (!user3Key.empty()) HexToBytes(user3Key, m_keyUpdates[2].key, sizeof m_keyUpdates[2].key);
    OvKey128 value{};
    std::copy(key->begin(), key->end(), value.bytes);
    // The chip's record holds the key before it goes: a download after a lost answer must not send a key the chip
    // may no longer hold, in this run or after a restart. Refused under USER3's key, the chip keeps the key it held;
    // any other failure may have lost the answer of a key the chip took, and the record keeps it unknown.
    const Text keyHex = BytesToHex(std::span<const uint8_t>(*key));
    const std::optional<uint8_t> keyId =
        authenticated ? std::optional<uint8_t>(std::min<uint32_t>(user3Id, 0xFF)) : std::nullopt;
    const AnswerChange refusedKey = KeepRefusedKey(keyId, user3Key);
    const Authentication sent = SendAuthenticated(
        m_chipWork, ChipRecordNameOf(g_channels[0]), keyId, [&](ChipWork& chip) { chip.ExtFlashKeySent(keyHex); },
        [&] { return OV_CMD_EXT_KEY_CFG(m_hDevice, value, &m_partitions[2], &m_keyUpdates[2]); },
        [&](ChipWork& chip, StatusCode answer) {
            if (answer == CMD_STATUS_OK || KeyRefused(answer)) chip.ExtFlashKeyAnswered(answer == CMD_STATUS_OK);
            if (refusedKey) refusedKey(chip, answer);
        });
    if (!sent.status || !sent.settled) {
        m_msgBox.MessageBox(this, *sent.refusal, fw::MB_OK);
        return;
    }
    const StatusCode status = *sent.status;
    if (!::ReportStatus(*this, status, TranslateText(u"设置外设FLash加密密钥失败！"))) return;
    AppendLog(TranslateText(u"设置外设FLash加密密钥成功！"), kLogGreen);
    m_extFlashKey = *keyText;
    m_extFlashKeyBytes = *key;
    // The window starts with the profile's key; the chip's record still holds this one when the profile cannot.
    if (!fw::WriteProfileString(u"Settings", u"ExtFlashKey",
                                DesCryptHex(kDesEncrypt, *keyText, g_strProfileKeyCipherKey))) {
        AppendLog(ProfileKeyWriteFailure(), kLogRed);
    }
}

KnownExternalFlashKey CQXDownloadToolDlg::ExternalFlashKeyOfChip() const {
    return ExternalFlashKeyOf(m_connected ? m_chipWork.Find(ChipRecordNameOf(g_channels[0])) : std::nullopt,
                              m_extFlashKey);
}

void CQXDownloadToolDlg::OnUpdateExternalFlashKey() { SetExternalFlashKey(); }
