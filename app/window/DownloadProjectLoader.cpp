/*
 * Keeps one process-wide loader in a function-local static; LoadDownloadProject returns false when
 * none is installed or it fails.
 */
#include "app/window/DownloadProjectLoader.h"

namespace {

DownloadProjectLoader& Loader() {
    static DownloadProjectLoader loader;
    return loader;
}

}  // namespace

void SetDownloadProjectLoader(DownloadProjectLoader loader) { Loader() = std::move(loader); }

bool LoadDownloadProject(CQXDownloadToolDlg& window, fw::TextView path, DownloadChoice& choice) {
    return Loader() && Loader()(window, path, choice);
}
