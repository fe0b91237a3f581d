#include "app/window/App.h"

#include <ctime>

#include "app/window/LanguageFile.h"
#include "app/window/MainWindow.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/MessageBox.h"
#include "framework/Profile.h"
#include "framework/Resources.h"
#include "framework/System.h"

CQXDownloadToolApp theApp;

uint32_t ChooseStartupLanguage(fw::TextView workingDirectory) {
    const std::optional<uint32_t> saved = ReadLanguageFile(fw::JoinPath(workingDirectory, u"Language.ini"));
    if (!saved) return fw::GetUiLanguageId();
    // Every supported system is version 6 or later: the catalog answers.
    g_bCatalogTranslation = fw::GetOsMajorVersion() >= 6 ? 1 : 0;
    return *saved;
}

bool CQXDownloadToolApp::InitInstance() {
    const std::time_t startedAt = std::time(nullptr);
    fw::RemoveStaleTemporaries(fw::GetWorkingDirectory(), startedAt);
    // Saves into other folders (keys, merged images, packages) leave their notes in the profile, so that a folder
    // written once is cleared here too after a kill.
    const fw::Text profile = fw::GetProfileFolder();
    fw::CreateFolders(profile);
    fw::SetSaveNotesFolder(profile);
    fw::RemoveStaleTemporaries(profile, startedAt);
    m_languageId = ChooseStartupLanguage(fw::GetWorkingDirectory());
    fw::SetResourceLanguage(static_cast<int>(m_languageId));
    fw::SetApplicationTitle(fw::LoadResourceString(AFX_IDS_APP_TITLE));
    CQXDownloadToolDlg dlg(m_languageId);
    fw::SetMainWindow(&dlg);
    dlg.DoModal();
    fw::SetMainWindow(nullptr);
    return false;
}
