// Reading a download project (".dlpf") chosen with Browse. The offline subsystem owns the file's format and installs
// the reader at program start (RegisterOfflineCommands); without it a project is not loaded.
#pragma once

#include <functional>

#include "app/job/DownloadChoice.h"
#include "framework/Text.h"

class CQXDownloadToolDlg;

// Reads the whole file and, only when all of it is good, puts it into `choice` (a new choice the window takes once
// the project is accepted): the download items, the project's series name, its option bytes and writeOptionBytes.
// The window is read (series, interface) and told (log, boxes), never changed; false leaves `choice` as it was.
using DownloadProjectLoader =
    std::function<bool(CQXDownloadToolDlg& window, fw::TextView path, DownloadChoice& choice)>;

void SetDownloadProjectLoader(DownloadProjectLoader loader);
bool LoadDownloadProject(CQXDownloadToolDlg& window, fw::TextView path, DownloadChoice& choice);
