#include "tools/UpdateKeyDlg.h"

#include <algorithm>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipKeyStore.h"
#include "app/chip/ChipSeries.h"
#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "core/TextMatching.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "resources/ui/update_key.h"

using fw::Text;

namespace {

constexpr char16_t kMaskChar = u'*';

}  // namespace

const fw::MessageMap<CUpdateKeyDlg> CUpdateKeyDlg::kMessages{
    fw::OnClick(IDC_UPDATE_KEY_OK, &CUpdateKeyDlg::OnBnClickedOk),
    fw::OnClick(IDC_UPDATE_KEY_SHOW, &CUpdateKeyDlg::OnBnClickedShowKey),
    fw::OnClick(IDC_UPDATE_KEY_FIRST, &CUpdateKeyDlg::OnBnClickedFirstUpdate),
    fw::OnEditChange(IDC_UPDATE_KEY_OLD, &CUpdateKeyDlg::OnEnChangeOldKey),
    fw::OnEditChange(IDC_UPDATE_KEY_NEW, &CUpdateKeyDlg::OnEnChangeNewKey),
};

CUpdateKeyDlg::CUpdateKeyDlg(CQXDownloadToolDlg* window) : fw::Dialog(IDD_UPDATE_KEY, window), m_window(window) {}

void CUpdateKeyDlg::DoDataExchange(fw::DataExchange& dx) {
    dx.Control(IDC_UPDATE_KEY_OLD, m_oldKeyEdit);
    dx.Control(IDC_UPDATE_KEY_NEW, m_newKeyEdit);
    dx.Control(IDC_UPDATE_KEY_ID, m_keyIdCombo);
    dx.Control(IDC_UPDATE_KEY_SHOW, m_showKeyCheck);
    dx.Control(IDC_UPDATE_KEY_FIRST, m_firstUpdateCheck);
    dx.Control(IDC_UPDATE_KEY_OLD_BYTES, m_oldBytes);
    dx.Control(IDC_UPDATE_KEY_NEW_BYTES, m_newBytes);
}

bool CUpdateKeyDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    m_keyIds = SeriesKeyIds(m_window->m_chipSeries);
    for (const uint8_t id : m_keyIds)
        m_keyIdCombo.AddString(fw::Format(u"%d", static_cast<int>(id)));
    m_keyIdCombo.SetCurSel(0);
    return true;
}

void CUpdateKeyDlg::OnBnClickedShowKey() {
    const char16_t mask = m_showKeyCheck.GetCheck() == 1 ? 0 : kMaskChar;
    m_oldKeyEdit.SetPasswordChar(mask);
    m_newKeyEdit.SetPasswordChar(mask);
}

void CUpdateKeyDlg::OnBnClickedFirstUpdate() { m_oldKeyEdit.EnableWindow(m_firstUpdateCheck.GetCheck() != 1); }

void CUpdateKeyDlg::OnEnChangeOldKey() {
    m_oldBytes.SetWindowText(
        fw::Format(u"%02d", static_cast<int>(WithoutBlanks(m_oldKeyEdit.GetWindowText()).size() / 2)));
}

void CUpdateKeyDlg::OnEnChangeNewKey() {
    m_newBytes.SetWindowText(
        fw::Format(u"%02d", static_cast<int>(WithoutBlanks(m_newKeyEdit.GetWindowText()).size() / 2)));
}

std::optional<Text> CUpdateKeyDlg::KeyText(const fw::Control& edit, Text emptyText, Text lengthText) {
    const Text key = WithoutBlanks(edit.GetWindowText());
    Text refusal;
    if (key.empty()) {
        refusal = std::move(emptyText);
    } else if (!IsHexText(key)) {
        refusal = TranslateText(u"输入的数据必须为十六进制的数据！");
    } else if (key.size() != 32) {
        refusal = std::move(lengthText);
    }
    if (refusal.empty()) return key;
    m_msgBox.MessageBox(this, refusal, fw::MB_OK);
    return std::nullopt;
}

void CUpdateKeyDlg::OnBnClickedOk() {
    // What needs no chip is judged before the question: a Yes is never followed by a refusal the dialog knew of.
    const uint8_t series = m_window->m_chipSeries;
    const int sel = m_keyIdCombo.GetCurSel();
    if (sel < 0 || static_cast<size_t>(sel) >= m_keyIds.size()) return;
    const uint8_t keyId = m_keyIds[static_cast<size_t>(sel)];
    const int entry = PartitionKeyEntry(series, keyId);
    if (entry < 0) return;

    std::optional<Text> oldKey;
    if (m_firstUpdateCheck.GetCheck() == 1) {
        oldKey = Text(g_defaultChipKeys[static_cast<size_t>(entry)]);
    } else {
        oldKey =
            KeyText(m_oldKeyEdit, TranslateText(u"旧密钥不能为空！"), TranslateText(u"旧密钥长度必须为16个字节！"));
        if (!oldKey) return;
    }
    const std::optional<Text> newKey =
        KeyText(m_newKeyEdit, TranslateText(u"新密钥不能为空！"), TranslateText(u"新密钥长度必须为16个字节！"));
    if (!newKey) return;
    if (const std::optional<Text> refusal = RecordRefusalBeforeQuestion(m_window->m_chipWork, g_channels[0].ucidNow)) {
        m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
        return;
    }
    if (m_msgBox.MessageBox(this, TranslateText(u"确认更新密钥?"), fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES) {
        return;
    }

    // Built apart from the window's three partition records: ids above 2 have none, and a refused key must not
    // stay where the next erase or download of that partition would send it.
    KeyUpdateRecord record{};
    record.keyId = keyId;
    HexToBytes(*newKey, record.key, sizeof record.key);
    HexToBytes(*oldKey, record.oldKey, sizeof record.oldKey);
    ChipWorkRecord& chips = m_window->m_chipWork;
    const Text name = ChipRecordNameOf(g_channels[0]);
    // An old key the chip refused at the id is not offered again: each offer costs one of the chip's tries.
    const auto refusedBefore = [&] {
        const std::optional<ChipWork> chip = chips.Find(name);
        if (!chip || !chip->Refused(keyId, *oldKey)) return false;
        m_msgBox.MessageBox(
            this,
            fw::Format(TranslateText(u"芯片拒绝过密钥ID %d的这个旧密钥，本程序不再发送它：请输入芯片持有的旧密钥！"),
                       static_cast<int>(keyId)),
            fw::MB_OK);
        return true;
    };
    if (refusedBefore()) return;
    // An earlier update whose answer was lost is settled first, as the download job settles it: the record then
    // knows the key before this update, and no update goes over a key nobody knows.
    if (const std::optional<Text> refusal = SettlePendingKey(chips, name, keyId, [&](const KeyUpdateRecord& check) {
            return OV_CMD_KEY_UPDATE(m_window->m_hDevice, check);
        })) {
        m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
        return;
    }
    if (refusedBefore()) return;
    // The chip's record learns the update before it goes, as the download job's does: a lost answer leaves the key
    // unknown, and the next job asks the chip which one it holds before it opens the partition. A record that cannot
    // take the update, or a chip one more failure would lock, refuses it before it goes; a refused old key is kept.
    const Authentication sent = SendAuthenticated(
        chips, name, keyId, [&](ChipWork& chip) { chip.KeySent(keyId, *newKey); },
        [&] { return OV_CMD_KEY_UPDATE(m_window->m_hDevice, record); },
        [&](ChipWork& chip, StatusCode answer) {
            if (answer == CMD_STATUS_OK || KeyRefused(answer)) chip.KeyAnswered(keyId, answer == CMD_STATUS_OK);
            chip.OpeningKeyAnswered(keyId, *oldKey, answer);
        });
    if (!sent.status || !sent.settled) {
        m_msgBox.MessageBox(this, *sent.refusal, fw::MB_OK);
        return;
    }
    const StatusCode status = *sent.status;
    if (status != CMD_STATUS_OK) {
        m_msgBox.MessageBox(this, TranslateText(u"更新密钥失败！"), fw::MB_OK);
        ChipCommand(*m_window, kNoInterfaces).Succeeded(status, TranslateText(u"更新密钥失败！"));
        return;
    }
    m_msgBox.MessageBox(this, TranslateText(u"更新密钥成功！"), fw::MB_OK);
    if (!StoreChipKey(m_window->m_keyTable, entry, *newKey)) m_window->AppendLog(ProfileKeyWriteFailure(), kLogRed);
}
