/*
 * Hosts the offline downloader's configuration window: one tab control holding three pages
 * (parameters, project, encrypted file), of which only one is shown at a time. OnInitDialog
 * creates every page hidden inside the tab's display area and then shows the project page, and
 * OnTcnSelchangeTab swaps the shown page on each selection. The encrypted-file page receives the
 * main window's serial text as its initial key before it is created. OnOfflineDownloader opens the
 * window modally, unless a connected downloader is running its update program.
 */
#include "offline/OVLinkConfigTabDlg.h"

#include "app/window/MainWindow.h"
#include "core/Translation.h"
#include "offline/FirmwareUpgrade.h"
#include "offline/LinkSession.h"

const fw::MessageMap<COVLinkConfigTabDlg> COVLinkConfigTabDlg::kMessages{
    fw::OnSelChange(IDC_OVLINK_TAB, &COVLinkConfigTabDlg::OnTcnSelchangeTab),
};

COVLinkConfigTabDlg::COVLinkConfigTabDlg(CQXDownloadToolDlg& main)
    : fw::Dialog(IDD_OVLINK_CONFIG, &main), m_paramPage(main), m_projectPage(main), m_main(main) {}

bool COVLinkConfigTabDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    fw::Control tab = GetDlgItem(IDC_OVLINK_TAB);
    tab.InsertItem(0, TranslateText(u"参数设置"));
    tab.InsertItem(1, TranslateText(u"项目配置"));
    tab.InsertItem(2, TranslateText(u"制作加密文件"));
    // Set before the loop below creates the page, so the key is already there when the page opens.
    m_encFilePage.m_initialKeyText = m_main.m_linkSerialText;
    m_pages = {&m_paramPage, &m_projectPage, &m_encFilePage};
    for (fw::Dialog* page : m_pages) {
        page->Create(this, tab);
        page->MoveWindow(tab.GetDisplayRect());
        page->ShowWindow(fw::SW_HIDE);
    }
    // The window opens on the project page: after a connect, storing a project is what the user came for.
    m_currentTab = 1;
    m_pages[1]->ShowWindow(fw::SW_SHOW);
    tab.SetCurSel(1);
    return true;
}

void COVLinkConfigTabDlg::OnTcnSelchangeTab() {
    const int selected = GetDlgItem(IDC_OVLINK_TAB).GetCurSel();
    // A selection outside the three pages, such as -1 for none, leaves the shown page unchanged.
    if (selected < 0 || selected >= static_cast<int>(m_pages.size())) return;
    // m_currentTab still names the page shown before, so that page is hidden before the new one is
    // shown.
    m_pages[m_currentTab]->ShowWindow(fw::SW_HIDE);
    m_currentTab = selected;
    m_pages[m_currentTab]->ShowWindow(fw::SW_SHOW);
}

void OnOfflineDownloader(CQXDownloadToolDlg& main) {
    // Its update program would refuse every page's command: only another upgrade gets it out.
    if (main.m_connected && LinkInUpdateProgram(main)) {
        main.m_msgBox.MessageBox(&main, LeftInUpdateProgramText(), fw::MB_OK);
        return;
    }
    COVLinkConfigTabDlg dialog(main);
    dialog.DoModal();
}
