#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace Zovt::Platform {

// One "del" line of a cleanup script: del [/f] [/s] [/q] pattern
struct DeleteCommand
{
    // Relative to the folder the script runs in, "/"-separated, never climbing out of it with
    // ".."; empty for that folder itself.
    QString folder;
    QString mask; // file-name wildcard (* and ?) without a colon, matched without regard to ASCII case
    bool subfolders = false;
};

// Reads the "del" lines of a script; every other line is ignored. Both "\" and "/" separate
// folders in a pattern. A pattern that may leave the script's folder (an absolute path, a drive,
// more ".." than folders before them, any colon) is dropped: the script deletes nothing outside
// its folder.
QList<DeleteCommand> parseCleanupScript(QStringView script);

// A script file's bytes, written in code page 936 with CR LF line ends, read into its commands.
QList<DeleteCommand> readCleanupScript(QByteArrayView scriptBytes);

// Runs the script's deletions in workingFolder, as the command interpreter would with its
// current directory there, whatever bytes the file names hold and however deep the folders go.
// No link inside the working folder is followed; a link that matches is removed itself. Failures
// are not reported: a file that cannot go stays.
void runCleanupScript(const QList<DeleteCommand> &commands, const QString &workingFolder);

// Reads a script file and runs it.
void runCleanupScriptFile(const QString &scriptPath, const QString &workingFolder);

} // namespace Zovt::Platform
