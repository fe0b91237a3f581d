// Shows how one USER partition of the connected chip is configured, as last read, and configures it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/MessageBoxEx.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Dialog.h"

class CQXDownloadToolDlg;

class CSetParttionDlg : public fw::Dialog {
public:
    explicit CSetParttionDlg(CQXDownloadToolDlg* window);

    // Shows record `partition` (0 to 2) of the window's partitions.
    void RefreshPartition(int partition);
    // Checks the input and writes the partition; nonzero when the chip took it.
    int ConfigurePartition(int partition);
    // The same, keeping the record it sent.
    int ConfigurePartition(int partition, UserPartitionRecord& sent);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(fw::DataExchange& dx) override;

private:
    void OnBnClickedOk();
    void OnEnChangeSize();
    void OnCbnSelchangePartition();
    void OnTimer(uintptr_t id);
    void CheckTypedSize();
    int SelectedPartition() const;
    // Why the typed size cannot configure the partition (its text, or room the chip does not have); nullopt when
    // it can.
    std::optional<fw::Text> InputRefusal(int partition) const;
    // The key id the list gives the partition; 0xFF where none is given (the series has none, or the entry says the
    // chip holds one).
    uint8_t SelectedKeyId() const;
    // The id the partition holds after the configuration, which the chip's record learns before it goes: the id
    // given here, else the one the record knows; nullopt where nothing is recorded.
    std::optional<uint8_t> RecordedKeyId(int partition, uint8_t keyId) const;
    // What the re-read after configuring the partition shows otherwise than sent; nullopt when it holds it.
    std::optional<fw::Text> ReadBackMismatch(int partition, const UserPartitionRecord& sent, bool hadKeyId) const;
    bool ShortensUser1() const;
    // The key ids the list offers for the partition, in list order; the list shows them as "%d".
    void FillKeyIds(int partition);
    static const fw::MessageMap<CSetParttionDlg> kMessages;

    CQXDownloadToolDlg* m_window;
    CMessageBoxEx m_msgBox;
    fw::Control m_partitionCombo, m_sizeEdit, m_sizeInfo, m_authCheck, m_encryptCheck, m_keyIdCombo;
    std::vector<uint8_t> m_keyIds;
    bool m_showing = false;  // the dialog itself is filling the size edit: no typing to check
};
