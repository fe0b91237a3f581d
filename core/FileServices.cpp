/*
 * Helpers for files: the working directory, file names listed by extension, name splitting,
 * modification times, reading with optional padding to 16-byte multiples, and atomic writes that
 * tell the user of every failure.
 */
#include "core/FileServices.h"

#include <sys/stat.h>

#include <ctime>

#include "core/EncipheredFileName.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/MessageBox.h"

fw::Text GetCurrentDir() { return fw::GetWorkingDirectory(); }

// Appends to out without clearing it: "fw.hex" with extension "hex" keeps 6 - 3 - 1 = 2
// characters, "fw".
void ListFilesByExtension(fw::TextView folder, fw::TextView extension, std::vector<fw::Text>& out) {
    for (const fw::Text& name : fw::ListFilesByExtension(folder, extension)) {
        // The dot and the extension go, whatever the extension's length.
        out.push_back(fw::Left(name, static_cast<int>(name.size() - extension.size()) - 1));
    }
}

// A forward slash counts only when the path has no backslash. A name without a dot gives the whole
// name as both title and extension.
void SplitFileName(fw::TextView path, fw::Text& title, fw::Text& extension) {
    int slash = fw::ReverseFind(path, u'\\');
    if (slash < 0) slash = fw::ReverseFind(path, u'/');
    const fw::Text name = fw::Mid(path, slash + 1);
    const int dot = fw::ReverseFind(name, u'.');
    if (dot < 0) {
        title = name;
        extension = name;
        return;
    }
    title = fw::Left(name, dot);
    extension = fw::Mid(name, dot + 1);
}

// The UTC fields go to mktime, which reads them as local time, so the answer is shifted by the
// local zone's offset. A failed stat, or a time mktime cannot give, answers 0.
uint32_t FileModifiedTime(fw::TextView path) {
    struct stat st {};
    if (::stat(fw::ToOsPath(path).c_str(), &st) != 0) return 0;
    const std::time_t written = st.st_mtim.tv_sec;
    std::tm fields{};
    if (gmtime_r(&written, &fields) == nullptr) return 0;
    fields.tm_isdst = 0;  // standard time: no daylight saving
    const std::time_t local = std::mktime(&fields);
    return local < 0 ? 0 : static_cast<uint32_t>(local);
}

// An enciphered path is padded so that its length minus 4 is a multiple of 16. For 100 bytes, a
// plain file gets 12 zero bytes, making 112, while an enciphered file gets none, since 96 is
// already a multiple of 16. buffer and size change only on success.
bool ReadFileToBuffer(std::vector<uint8_t>& buffer, uint32_t& size, fw::TextView path, bool pad) {
    // The size is 32-bit; a larger file cannot be described to the caller.
    fw::ReadResult file = fw::ReadWholeFile(path, 0xFFFFFFFFu - 16);
    if (!file) return false;
    const uint32_t length = static_cast<uint32_t>(file.bytes.size());
    uint32_t padding = 0;
    if (pad) {
        const bool enciphered = IsEncipheredFilePath(path);
        const uint32_t aligned = enciphered ? length - 4 : length;
        if (aligned % 16 != 0) padding = 16 - aligned % 16;
    }
    file.bytes.resize(static_cast<size_t>(length) + padding, 0x00);
    buffer = std::move(file.bytes);
    size = length + padding;
    return true;
}

namespace {

bool ReportUnwritten(fw::TextView path) {
    // Callers do not look at the answer, so the user must hear of every failure, not only of a failed create.
    fw::PlainMessageBox(fw::Text(path) + TranslateText(u"文件打开失败！"));
    return false;
}

}  // namespace

// True when the write succeeds; otherwise the user is told and the answer is false.
bool WriteBufferToFile(fw::TextView path, std::span<const uint8_t> data) {
    return fw::WriteFileAtomic(path, data) || ReportUnwritten(path);
}

// The count equals the number of files when every write succeeded; otherwise it indexes the file
// whose failure is reported.
bool WriteBuffersToFiles(std::span<const fw::FileToWrite> files) {
    const size_t failed = fw::WriteFilesAtomic(files);
    return failed == files.size() || ReportUnwritten(files[failed].path);
}
