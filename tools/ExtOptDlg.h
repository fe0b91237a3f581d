// The external memory option record of the chips that run programs from external memory: fifteen words at
// 0x1FFFE040, read when the dialog opens and shown one editor a word; OK checks every word whose box is ticked and
// then writes them in one write. A write the chip did not answer with success is read back, and the user is told
// what the record holds.
#pragma once

#include <optional>

#include "core/MessageBoxEx.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Dialog.h"
#include "framework/MessageMap.h"

class CQXDownloadToolDlg;

class CExtOPTDlg : public fw::Dialog {
public:
    explicit CExtOPTDlg(CQXDownloadToolDlg* mainDlg);

    static constexpr uint32_t kRecordAddress = 0x1FFFE040;
    static constexpr int kWordCount = 15;

protected:
    bool OnInitDialog() override;
    const fw::MessageMapBase* GetMessageMap() const override { return &kMessages; }

private:
    // The record as "%02X" of each byte; nothing after the red lines that say why.
    std::optional<fw::Text> ReadExtOptRecord();
    void ShowExtOptWords();
    bool WriteCheckedFields();
    // A word's text padded to its eight digits; false after the message that refuses it.
    bool CheckExtOptField(fw::Text& value, const fw::Text& name);
    // The words from first to last in one write: the chip takes all of them or none. recordHex is the whole record
    // as it is to be. True once the chip holds it, after the box that says so; false after the messages that say
    // what it holds instead, or that this cannot be known.
    bool WriteExtOptSpan(int first, int last, const fw::Text& recordHex);
    // After a write without a successful answer: the record read again, said as it stands against the record
    // before (m_recordHex) and the one asked for. Without a read the dialog closes, as its copy is no longer known.
    bool TellUnansweredWrite(const fw::Text& wanted);
    // The text a word's editor stands for: the typed digits, or the marker of the chosen combo entry.
    fw::Text FieldValue(int word) const;

    void OnBnClickedOk();
    void OnBnClickedAllCheck();
    void OnFieldBox(const fw::NotifyInfo& info);

    CQXDownloadToolDlg* m_pMainDlg;
    CMessageBoxEx m_msgBox;
    ExtOptRwBlock m_block{};
    fw::Text m_recordHex;  // "%02X" of each byte, address order: what the chip last said it holds
    static const fw::MessageMap<CExtOPTDlg> kMessages;
};
