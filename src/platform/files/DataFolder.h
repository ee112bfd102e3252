#pragma once

#include "platform/Result.h"

#include <QString>

namespace Zovt::Platform {

// Where the program file is, as far as the choice of the data folder cares.
struct ProgramPlace
{
    QString folder;
    bool writable = false;
    // "zovt" in the folder is the program file itself: the installed command under another prefix,
    // or a program file on a file system that ignores case.
    bool fileTakesFolderName = false;
};

// What the choice of the data folder reads from the user's environment, as the process found it.
struct UserDirectories
{
    QString xdgDataHome;
    QString home;
};

// The folder that holds "zovt". It must exist and be the current directory before the window
// opens, since the update names its files relative to the current directory.
struct DataFolder
{
    QString path;
    bool perUser = false;
};

// A program in a writable folder of its own keeps its schedules beside itself (a run folder, a
// copy on a stick). Installed into installedBinFolder, or in a folder it cannot write, it uses
// $XDG_DATA_HOME/zovt, where an unset, empty or relative XDG_DATA_HOME means ~/.local/share.
// Fails when that folder has no absolute base.
Result<DataFolder> chooseDataFolder(const ProgramPlace &program, const QString &installedBinFolder,
                                    const UserDirectories &directories);

// Chooses the data folder for the program file of this process, creates a per-user one (new
// folders mode 0700), and makes the chosen folder the current directory. Hands back the folder
// for the window.
Result<QString> settleDataFolder(const QString &programFile, const QString &installedBinFolder);

} // namespace Zovt::Platform
