/*
 * Implements the transfer's progress and message hooks, and deletion of a stored project, over
 * progress windows. ProjectTransferProgress owns at most one heap window at a time: OpenProgress
 * creates it, StepProgressCancelled advances it and reads Cancel, and CloseProgress destroys it.
 * Deletion instead uses a one-step window on the stack, checks Cancel once before the command is
 * sent, and shows its cancel message only after that window is gone.
 */
#include "offline/ProjectLinkProgress.h"

#include "core/MessageBoxEx.h"
#include "core/Translation.h"
#include "offline/StoredProjects.h"

// Assigning the new window destroys any window left open by an earlier call; each step stands for
// one chunk.
void ProjectTransferProgress::OpenProgress(int upper, const fw::Text& text) {
    m_progress = std::make_unique<CProgressWnd>(m_owner, TranslateText(u"进度"), 1);
    m_progress->SetRange(0, upper);
    m_progress->SetStep(1);
    m_progress->SetText(u"%s", text);
}

bool ProjectTransferProgress::StepProgressCancelled() {
    // With no window open nothing advances and the answer is always "not cancelled".
    if (!m_progress) return false;
    m_progress->Advance();
    // Pumping messages is what lets a Cancel press made since the last step be seen.
    m_progress->PumpMessages();
    return m_progress->IsCancelled() != 0;
}

void ProjectTransferProgress::ShowMessage(const fw::Text& text) { CMessageBoxEx().MessageBox(m_owner, text); }

StoredProjectDeletion DeleteStoredProjectWithProgress(fw::Window* owner, const LinkExchangeFn& exchange,
                                                      fw::TextView name) {
    StoredProjectDeletion result;
    {
        CProgressWnd progress(owner, TranslateText(u"进度"), 1);
        progress.SetRange(0, 1);
        progress.SetStep(1);
        progress.SetText(u"%s", TranslateText(u"正在删除项目，请稍后..."));
        progress.PumpMessages();
        // The downloader deletes as the command arrives, so Cancel can stop only a command not yet sent; pressed
        // later, it would report as cancelled a project that is gone.
        if (progress.IsCancelled()) {
            result.outcome = StoredProjectDeletion::Cancelled;
        } else {
            const std::optional<StoredProjectDeleted> deleted = DeleteStoredProject(exchange, name);
            // A failed exchange leaves the outcome at Failed and shows no message; the window
            // still closes as the function returns.
            if (!deleted) return result;
            progress.Advance();
            result.outcome = StoredProjectDeletion::Deleted;
            result.activeName = deleted->activeName;
        }
    }
    // Shown after the block, so the progress window is already destroyed when the message box
    // opens.
    if (result.outcome == StoredProjectDeletion::Cancelled)
        CMessageBoxEx().MessageBox(owner, TranslateText(u"已取消删除项目！"));
    return result;
}
