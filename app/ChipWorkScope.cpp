/*
 * Brackets a chip's work: ChipWorkBegan on construction, ChipWorkEnded on destruction.
 */
#include "app/ChipWorkScope.h"

#include "app/MainWindow.h"

ChipWorkScope::ChipWorkScope(CQXDownloadToolDlg& window) : m_window(window) { m_window.ChipWorkBegan(); }

ChipWorkScope::~ChipWorkScope() { m_window.ChipWorkEnded(); }
