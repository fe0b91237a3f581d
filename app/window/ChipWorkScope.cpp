/*
 * Pairs the window's ChipWorkBegan and ChipWorkEnded calls with this scope's construction and
 * destruction.
 */
#include "app/window/ChipWorkScope.h"

#include "app/window/MainWindow.h"

ChipWorkScope::ChipWorkScope(CQXDownloadToolDlg& window) : m_window(window) { m_window.ChipWorkBegan(); }

ChipWorkScope::~ChipWorkScope() { m_window.ChipWorkEnded(); }
