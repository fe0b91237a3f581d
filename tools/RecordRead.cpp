/*
 * Judges a device read answer: a non-OK status, or a returned length that AnswerIsWhole rejects,
 * is logged in red and gives false; otherwise it gives true and logs nothing.
 */
#include "tools/RecordRead.h"

#include "app/chip/ReadAnswer.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "core/StatusText.h"
#include "core/Translation.h"

bool RecordReadSucceeded(CQXDownloadToolDlg& window, StatusCode status, size_t returned, size_t dataSize,
                         size_t wanted) {
    if (status != CMD_STATUS_OK) {
        window.AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
        return false;
    }
    if (!AnswerIsWhole(returned, dataSize, wanted)) {
        window.AppendLog(TranslateText(u"返回的数据长度不正确！"), kLogRed);
        return false;
    }
    return true;
}
