/*
 * Turns the "del" lines of a script into commands of folder, mask and subfolder flag, then deletes
 * the matching files under a working folder. The file entry point decodes the bytes, parses the
 * text and runs the outcome. Parsing touches no disk, so the commands can be examined before
 * anything is removed.
 */
#include "CleanupScript.h"

#include "CodePage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace Zovt::Platform {

QList<DeleteCommand> parseCleanupScript(QStringView script)
{
    QList<DeleteCommand> commands;
    for (QStringView line : script.split(u'\n')) {
        const QList<QStringView> words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.front().compare(u"del", Qt::CaseInsensitive) != 0)
            continue;

        DeleteCommand command;
        QString pattern;
        for (QStringView word : words.mid(1)) {
            if (word.startsWith(u'/')) {
                if (word.compare(u"/s", Qt::CaseInsensitive) == 0)
                    command.subfolders = true;
                continue; // /f and /q: we never ask, and permissions are the folder's
            }
            pattern = word.toString();
        }
        if (pattern.isEmpty())
            continue;
        pattern.replace(u'\\', u'/');
        // For "logs\*.txt" the last slash is at 4, giving folder "logs" and mask "*.txt". Without
        // a slash the index is -1, so mid(0) takes the whole pattern as the mask.
        const qsizetype slash = pattern.lastIndexOf(u'/');
        command.folder = slash < 0 ? QString() : pattern.left(slash);
        command.mask = pattern.mid(slash + 1);
        // A pattern ending in a slash leaves no mask and yields no command.
        if (!command.mask.isEmpty())
            commands.append(command);
    }
    return commands;
}

void runCleanupScript(const QList<DeleteCommand> &commands, const QString &workingFolder)
{
    const QDir base(workingFolder);
    for (const DeleteCommand &command : commands) {
        // The expression is anchored, so the mask must match the whole file name: "*.txt" leaves
        // "a.txt.bak" alone.
        const QRegularExpression mask = QRegularExpression::fromWildcard(command.mask, Qt::CaseInsensitive);
        // filePath() returns an absolute folder unchanged; only a relative one is joined to the
        // working folder.
        const QString folder = command.folder.isEmpty() ? base.path() : base.filePath(command.folder);
        // Links to folders are not followed: the deletion stays inside the tree it names.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        command.subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            it.next();
            if (mask.match(it.fileName()).hasMatch())
                QFile::remove(it.filePath());
        }
    }
}

void runCleanupScriptFile(const QString &scriptPath, const QString &workingFolder)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString script = decodeCodePage936(file.readAll());
    script.remove(u'\r');
    runCleanupScript(parseCleanupScript(script), workingFolder);
}

} // namespace Zovt::Platform
