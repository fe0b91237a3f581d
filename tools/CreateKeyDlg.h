// The key file maker: batches of REK/IDKey files with their nonce files, and JTAG key files, from the random-number
// library, plain (".bin") or enciphered under the built-in key (".enc"). A batch is checked whole before its first
// draw and made by a worker under a progress window that can stop it between keys.
#pragma once

#include <string>

#include "core/SecurityFiles.h"
#include "core/TessarandLoader.h"
#include "framework/Dialog.h"
#include "framework/MessageMap.h"
#include "resources/ui/create_key.h"
#include "tools/KeyBatch.h"

class CCreateKeyDlg : public fw::Dialog {
public:
    CCreateKeyDlg(fw::Window* owner, const Key16& builtinKey)
        : fw::Dialog(IDD_CREATE_KEY, owner), m_builtinKey(builtinKey) {}

    // Where the random source comes from; tests bind another.
    std::function<GenerateRandomFunction()> m_bindRandom = [] { return BindGenerateRandom(); };

    fw::Text m_defaultFolder, m_rekFolder, m_jtagFolder;

protected:
    bool OnInitDialog() override;

private:
    void OnBnClickedCreateKey();
    void OnBnClickedBrowseKeyFolder();
    void OnBnClickedBrowseJtagKeyFolder();
    // The count of a ticked kind, or nothing after its refusal was shown.
    std::optional<int> CountOf(int edit);
    // Runs the batch on a worker under a progress window; the window's thread serves the worker meanwhile, and the
    // dialog does not return before the worker has ended.
    KeyBatchResult RunBatch(const KeyBatch& batch);

    Key16 m_builtinKey;
    GenerateRandomFunction m_generateRandom = nullptr;
    static const fw::MessageMap<CCreateKeyDlg> kMessages;
};
