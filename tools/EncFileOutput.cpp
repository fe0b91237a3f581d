/*
 * Connects the .enc file makers to the dialogs. ChooseEncSource records the path, name and
 * extension the user picks, and ReadEncSource turns ReadPlaintext's result into either plaintext
 * bytes or one message for each way the read can fail. WriteEncFile stores the finished bytes
 * under an "EncFile" folder in the work directory. The calls run in that order: choose, read,
 * make, write.
 */
#include "tools/EncFileOutput.h"

#include "core/IntelHex.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "tools/EncFiles.h"
#include "tools/ToolMessage.h"

// The folder is created when it is missing, and the same path comes back whether or not the
// creation worked.
fw::Text EncFileFolder(fw::TextView workDir) {
    const fw::Text folder = fw::JoinPath(workDir, u"EncFile");
    if (!fw::FolderExists(folder)) fw::CreateFolders(folder);
    return folder;
}

bool WriteEncFile(const fw::Window* owner, fw::TextView workDir, fw::TextView fileName,
                  const std::vector<uint8_t>& bytes, fw::Text& outputPath) {
    // A name that does not end in ".bin" or ".hex" returns false with no message. Example:
    // "app.HEX" becomes EncFile/app.enc.
    const std::optional<fw::Text> path = EncOutputPath(EncFileFolder(workDir), fileName);
    if (!path) return false;
    if (!fw::WriteFileAtomic(*path, bytes)) {
        ShowToolMessage(owner, *path + TranslateText(u"文件打开失败！"));
        return false;
    }
    // outputPath changes only after a successful write, so after a failure it keeps whatever it
    // held before.
    outputPath = *path;
    return true;
}

bool ChooseEncSource(const fw::Window* owner, fw::TextView filter, EncSourceFile& source) {
    // The first argument makes this an open dialog rather than a save dialog.
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY, filter, owner);
    if (dialog.DoModal() != fw::IDOK) return false;
    // The extension kept here later decides which reader ReadPlaintext uses.
    source = {dialog.GetPathName(), dialog.GetFileName(), dialog.GetFileExt()};
    return true;
}

bool ReadEncSource(const fw::Window* owner, const EncSourceFile& source, std::vector<uint8_t>& plaintext) {
    // An empty path means no file has been chosen yet, so nothing is read.
    if (source.path.empty()) {
        ShowToolMessage(owner, TranslateText(u"请先选择原始文件"));
        return false;
    }
    switch (ReadPlaintext(source.path, source.extension, plaintext)) {
        case PlaintextRead::Ok:
            return true;
        case PlaintextRead::BinOpenFailed:
            ShowToolMessage(owner, TranslateText(u"BIN文件打开失败！"));
            return false;
        case PlaintextRead::BinEmpty:
            ShowToolMessage(owner, TranslateText(u"文件大小为0！"));
            return false;
        case PlaintextRead::BinTooLarge:
            ShowToolMessage(
                owner, fw::Format(TranslateText(u"文件超过%dMB！"), static_cast<int>(kMaxPlaintextBinBytes >> 20)));
            return false;
        case PlaintextRead::SpanTooLarge:
            ShowToolMessage(owner, fw::Format(TranslateText(u"HEX文件的数据地址跨度超过任何芯片的FLASH容量（%dKB）！"),
                                              static_cast<int>(kHexMaxSpan / 1024)));
            return false;
        case PlaintextRead::OpenFailed:
            // OpenFailed falls through to the shared message after the switch.
            break;
    }
    ShowToolMessage(owner, TranslateText(u"文件打开失败！"));
    return false;
}
