#include "tools/CreateKeyDlg.h"

#include "core/FileServices.h"
#include "core/ProgressWnd.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Sync.h"
#include "framework/UiThread.h"
#include "tools/ToolMessage.h"

using namespace fw;

namespace {

// How long the window's thread waits for the worker between two looks at its own input.
constexpr uint32_t kWorkerPollMs = 50;

// The folder boxes start empty and the default folder is nowhere on the dialog: the success names where each kind
// made went.
Text KeysWrittenText(const KeyBatch& batch) {
    Text text = TranslateText(u"生成密钥成功！");
    if (batch.rekCount > 0) text += u"\n" + Format(TranslateText(u"REK/IDKey密钥文件保存在：%s"), batch.rekFolder);
    if (batch.jtagCount > 0) text += u"\n" + Format(TranslateText(u"JTAG密钥文件保存在：%s"), batch.jtagFolder);
    return text;
}

}  // namespace

const MessageMap<CCreateKeyDlg> CCreateKeyDlg::kMessages{
    fw::OnClick(IDC_CREATEKEY_CREATE, &CCreateKeyDlg::OnBnClickedCreateKey),
    fw::OnClick(IDC_CREATEKEY_REK_BROWSE, &CCreateKeyDlg::OnBnClickedBrowseKeyFolder),
    fw::OnClick(IDC_CREATEKEY_JTAG_BROWSE, &CCreateKeyDlg::OnBnClickedBrowseJtagKeyFolder),
};

bool CCreateKeyDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    CheckDlgButton(IDC_CREATEKEY_REK_KIND, 1);
    CheckDlgButton(IDC_CREATEKEY_JTAG_KIND, 1);
    SetDlgItemText(IDC_CREATEKEY_REK_COUNT, u"1");
    SetDlgItemText(IDC_CREATEKEY_JTAG_COUNT, u"1");
    m_generateRandom = m_bindRandom ? m_bindRandom() : nullptr;
    if (m_generateRandom == nullptr) return true;
    m_defaultFolder = JoinPath(GetCurrentDir(), u"Key");
    if (!FolderExists(m_defaultFolder)) CreateFolders(m_defaultFolder);
    return true;
}

void CCreateKeyDlg::OnBnClickedBrowseKeyFolder() {
    m_rekFolder = BrowseForFolder(this, {}).value_or(Text());
    SetDlgItemText(IDC_CREATEKEY_REK_FOLDER, m_rekFolder);
}

void CCreateKeyDlg::OnBnClickedBrowseJtagKeyFolder() {
    m_jtagFolder = BrowseForFolder(this, {}).value_or(Text());
    SetDlgItemText(IDC_CREATEKEY_JTAG_FOLDER, m_jtagFolder);
}

std::optional<int> CCreateKeyDlg::CountOf(int edit) {
    const Text text = GetDlgItemText(edit);
    if (text.empty()) {
        ShowToolMessage(this, TranslateText(u"请输入需要创建的密钥数量！"));
        return std::nullopt;
    }
    const std::optional<int> count = ReadKeyCount(text);
    if (!count) ShowToolMessage(this, TranslateText(u"密钥数量必须是1～100000！"));
    return count;
}

KeyBatchResult CCreateKeyDlg::RunBatch(const KeyBatch& batch) {
    CProgressWnd progress(this, TranslateText(u"进度"), 1);
    progress.SetRange(0, batch.Keys());
    progress.SetText(u"%s", TranslateText(u"正在生成密钥，请稍后..."));
    KeyBatchResult result;
    // The worker reports each key through the window's thread and reads the Cancel there, so the batch stops
    // exactly before the first key after the press.
    const auto keepGoing = [&progress](int made) {
        bool goOn = false;
        RunOnUi([&] {
            progress.SetPos(made);
            goOn = progress.IsCancelled() == 0;
        });
        return goOn;
    };
    WorkerThread worker([&] { result = MakeKeyBatch(batch, m_generateRandom, m_builtinKey, keepGoing); }, false);
    while (!worker.Join(kWorkerPollMs))
        progress.PumpMessages();
    return result;
}

void CCreateKeyDlg::OnBnClickedCreateKey() {
    const bool rek = IsDlgButtonChecked(IDC_CREATEKEY_REK_KIND) != 0;
    const bool jtag = IsDlgButtonChecked(IDC_CREATEKEY_JTAG_KIND) != 0;
    if (!rek && !jtag) {
        ShowToolMessage(this, TranslateText(u"请选择需要创建的密钥类型！"));
        return;
    }
    if (m_generateRandom == nullptr) {
        ShowToolMessage(this, TranslateText(u"随机数库加载失败，无法生成密钥！"));
        return;
    }
    // Both counts are taken before the first draw: a refused one makes no file of either kind.
    KeyBatch batch;
    batch.enciphered = IsDlgButtonChecked(IDC_CREATEKEY_ENCIPHER) != 0;
    batch.rekFolder = m_rekFolder.empty() ? m_defaultFolder : m_rekFolder;
    batch.jtagFolder = m_jtagFolder.empty() ? m_defaultFolder : m_jtagFolder;
    if (rek) {
        const std::optional<int> count = CountOf(IDC_CREATEKEY_REK_COUNT);
        if (!count) return;
        batch.rekCount = *count;
    }
    if (jtag) {
        const std::optional<int> count = CountOf(IDC_CREATEKEY_JTAG_COUNT);
        if (!count) return;
        batch.jtagCount = *count;
    }
    const KeyBatchResult result = RunBatch(batch);
    // A folder edit names the default folder once every key of its kind is in it.
    if (rek && m_rekFolder.empty() && result.rekMade == batch.rekCount)
        SetDlgItemText(IDC_CREATEKEY_REK_FOLDER, m_defaultFolder);
    if (jtag && m_jtagFolder.empty() && result.jtagMade == batch.jtagCount)
        SetDlgItemText(IDC_CREATEKEY_JTAG_FOLDER, m_defaultFolder);
    switch (result.end) {
        case KeyBatchResult::End::Done:
            ShowToolMessage(this, KeysWrittenText(batch));
            break;
        case KeyBatchResult::End::Cancelled:
            ShowToolMessage(this, Format(TranslateText(u"已取消生成密钥，已生成%d个密钥！"), result.Made()));
            break;
        case KeyBatchResult::End::DrawFailed:
            ShowToolMessage(this, TranslateText(u"生成随机数失败！"));
            break;
        case KeyBatchResult::End::WriteFailed:
            // The file's own box has named it.
            ShowToolMessage(this, TranslateText(u"生成密钥失败！"));
            break;
    }
}
