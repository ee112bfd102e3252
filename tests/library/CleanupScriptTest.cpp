/*
 * Checks how a batch script is read for its del lines and what running it removes. The first test
 * looks at the parsed commands, the second runs a script on a temporary tree and compares the
 * files left.
 */
#include "platform/CleanupScript.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "../window/TestApplication.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace Zovt::Platform;

namespace {

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files are listed too, so that none is overlooked; sorting makes up for the iterator's
    // unspecified order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

TEST(CleanupScriptTest, ReadsTheDelLinesOfAScript)
{
    const QList<DeleteCommand> commands =
        parseCleanupScript(u"del /f /s /q zovt\\*.txt\n\nrem nothing\nDEL del.bat\ndel /q\necho x\n"_s);
    // A del without a file name yields no command, nor do the blank line, rem and echo.
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0].folder, u"zovt"_s);
    EXPECT_EQ(commands[0].mask, u"*.txt"_s);
    EXPECT_TRUE(commands[0].subfolders);
    EXPECT_EQ(commands[1].folder, QString());
    EXPECT_EQ(commands[1].mask, u"del.bat"_s);
    EXPECT_FALSE(commands[1].subfolders);
}

TEST(CleanupScriptTest, DeletesWhatTheScriptNamesRelativeToItsFolderAndNothingElse)
{
    QTemporaryDir dir;
    for (const QString &name : {u"zovt/a.txt"_s, u"zovt/B.TXT"_s, u"zovt/sub/c.Txt"_s, u"zovt/keep.zip"_s,
                                u"zovt/abctxt"_s, u"zovt/del.bat"_s, u"del.bat"_s, u"top.txt"_s}) {
        // QFile creates the file but not its folders.
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile script(dir.filePath(u"zovt/del.bat"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("del /f /s /q zovt\\*.txt\r\ndel del.bat\r\n");
    // Closing writes out the buffer; before that the script on disk could still be empty.
    script.close();

    // Names count from the second argument, not from where the script lies, so "del del.bat"
    // removes the upper del.bat and the script itself stays. The mask ignores case but needs the
    // dot, so B.TXT goes and abctxt stays.
    runCleanupScriptFile(dir.filePath(u"zovt/del.bat"_s), dir.path());

    EXPECT_EQ(filesBelow(dir.path()),
              (QStringList{u"top.txt"_s, u"zovt/abctxt"_s, u"zovt/del.bat"_s, u"zovt/keep.zip"_s}));
}
