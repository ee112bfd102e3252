#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Zovt::Platform {

// One "del" line of a cleanup script: del [/f] [/s] [/q] pattern
struct DeleteCommand
{
    QString folder; // relative to the folder the script runs in; empty for that folder itself
    QString mask;   // file-name wildcard (* and ?), matched without regard to case
    bool subfolders = false;
};

// Reads the "del" lines of a script; every other line is ignored. Both "\" and "/" separate
// folders in a pattern.
QList<DeleteCommand> parseCleanupScript(QStringView script);

// Runs the script's deletions in workingFolder, as the command interpreter would with its
// current directory there. Failures are not reported: a file that cannot go stays.
void runCleanupScript(const QList<DeleteCommand> &commands, const QString &workingFolder);

// Reads a script file written in code page 936 and runs it.
void runCleanupScriptFile(const QString &scriptPath, const QString &workingFolder);

} // namespace Zovt::Platform
