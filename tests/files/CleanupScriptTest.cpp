/*
 * Checks how del lines of a batch script become folder, mask and subfolder flag, and which files
 * disappear when they are run. The parsing tests compare strings only. The others build a real
 * tree in a temporary folder, run a script against it and then look at what is left. Where the
 * code page matters, names are raw bytes, because the same Chinese name can be stored in code page
 * 936 or in UTF-8.
 */
#include "platform/files/CleanupScript.h"
#include "platform/CodePage.h"
#include "platform/files/OpenPath.h"

#include "TreeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;
using namespace Zovt::Platform;

namespace {

// Paths are relative so that results do not depend on the temporary folder's name, and sorted
// because QDirIterator promises no order. Hidden files are included, so a leftover dotfile would
// show up in a comparison.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Writes one folder|mask|s line per command, so a whole list compares as one string. For example,
// a command for zovt/sub with /s reads "zovt/sub|*.txt|s", and an empty list gives an empty
// string.
QString describe(const QList<DeleteCommand> &commands)
{
    QStringList lines;
    for (const DeleteCommand &command : commands)
        lines.append(
            u"%1|%2|%3"_s.arg(command.folder, command.mask, command.subfolders ? u"s"_s : QString()));
    return lines.join(u'\n');
}

} // namespace

TEST(CleanupScriptTest, ReadsTheDelLinesOfAScript)
{
    // Of the six lines only two give commands: "del /q" has a switch but no pattern, and the
    // blank, rem and echo lines are skipped. DEL shows that the command word is matched in either
    // case.
    const QList<DeleteCommand> commands =
        parseCleanupScript(u"del /f /s /q zovt\\*.txt\n\nrem nothing\nDEL del.bat\ndel /q\necho x\n"_s);
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0].folder, u"zovt"_s);
    EXPECT_EQ(commands[0].mask, u"*.txt"_s);
    EXPECT_TRUE(commands[0].subfolders);
    EXPECT_EQ(commands[1].folder, QString());
    EXPECT_EQ(commands[1].mask, u"del.bat"_s);
    EXPECT_FALSE(commands[1].subfolders);
}

TEST(CleanupScriptTest, APatternNeverReachesOutsideTheScriptsFolder)
{
    // The ".." parts are resolved from left to right, and a pattern is dropped once it climbs
    // above the starting folder, even if later parts lead back down. So a\b\..\..\c\*.txt becomes
    // c, while a\..\..\zovt\*.txt gives nothing. Rooted paths and drive letters are refused too,
    // also when a drive follows a harmless a\.. prefix. A pattern ending in "..", "." or a
    // backslash names no file and gives no command.
    const std::pair<QString, QString> cases[] = {
        {u"del zovt\\..\\a.txt"_s, u"|a.txt|"_s},
        {u"del /s .\\zovt\\\\sub\\.\\*.txt"_s, u"zovt/sub|*.txt|s"_s},
        {u"del a\\b\\..\\..\\c\\*.txt"_s, u"c|*.txt|"_s},
        {u"del ..\\a.txt"_s, QString()},
        {u"del zovt\\..\\..\\*.txt"_s, QString()},
        {u"del a\\..\\..\\zovt\\*.txt"_s, QString()},
        {u"del \\etc\\*.conf"_s, QString()},
        {u"del C:\\zovt\\*.txt"_s, QString()},
        {u"del c:*.txt"_s, QString()},
        {u"del a\\..\\c:\\*.txt"_s, QString()},
        {u"del zovt\\.."_s, QString()},
        {u"del zovt\\."_s, QString()},
        {u"del zovt\\"_s, QString()},
    };
    for (const auto &[line, read] : cases)
        EXPECT_EQ(describe(parseCleanupScript(line)), read) << line;
}

TEST(CleanupScriptTest, DeletesWhatTheScriptNamesRelativeToItsFolderAndNothingElse)
{
    QTemporaryDir dir;
    // The name abctxt has no dot, so *.txt must leave it alone. A del.bat lies both at the top and
    // in zovt, which tells the two possible starting folders apart.
    for (const QString &name : {u"zovt/a.txt"_s, u"zovt/B.TXT"_s, u"zovt/sub/c.Txt"_s, u"zovt/keep.zip"_s,
                                u"zovt/abctxt"_s, u"zovt/del.bat"_s, u"del.bat"_s, u"top.txt"_s}) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile script(dir.filePath(u"zovt/del.bat"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("del /f /s /q zovt\\*.txt\r\ndel del.bat\r\n");
    // QFile buffers what is written, so the script has to be closed before it is read back by
    // name.
    script.close();

    // The script lies in zovt, but its patterns start from the folder passed as the second
    // argument. Therefore "del del.bat" removes the top one and keeps zovt/del.bat.
    runCleanupScriptFile(dir.filePath(u"zovt/del.bat"_s), dir.path());

    EXPECT_EQ(filesBelow(dir.path()),
              (QStringList{u"top.txt"_s, u"zovt/abctxt"_s, u"zovt/del.bat"_s, u"zovt/keep.zip"_s}));
}

using CleanupScriptBytesTest = TreeFixture;

TEST_F(CleanupScriptBytesTest, MatchesMasksAgainstTheNamesBytesInTheirOwnCodePage)
{
    // 天津 and 中文 in code page 936 and in UTF-8; 0x81 0x61 is one double-byte character.
    const QByteArray tianjinGbk = "\xcc\xec\xbd\xf2";
    const QByteArray tianjinUtf8 = "\xe5\xa4\xa9\xe6\xb4\xa5";
    const QByteArray zhongwenGbk = "\xd6\xd0\xce\xc4";
    struct Case
    {
        const char *what;
        // Kept as text here and encoded just before the run, so the Chinese masks go through the
        // script's code page.
        QString script;
        QByteArrayList removed;
        QByteArrayList kept;
    };
    // A "?" has to cover the two bytes of 天 in code page 936 as well as its three bytes in UTF-8,
    // while x天津 has one character too many. In the bytes 0x81 0x61 the second one looks like "a"
    // but is half of a character, so *a.txt must not match there. The mask A?c.T* takes ABC.T
    // because the star may stand for nothing.
    const Case cases[] = {
        {"every txt below, whatever the names' bytes",
         u"del /f /s /q zovt\\*.txt"_s,
         {"zovt/" + tianjinGbk + ".txt", "zovt/" + zhongwenGbk + "/bad\xff.TXT",
          "zovt/" + tianjinUtf8 + ".txt"},
         {"zovt/" + tianjinGbk + ".zip", "zovt/notes"}},
        {"a Chinese mask meets both code pages",
         u"del zovt\\天津.txt"_s,
         {"zovt/" + tianjinGbk + ".txt", "zovt/" + tianjinUtf8 + ".txt"},
         {"zovt/" + zhongwenGbk + ".txt"}},
        {"? is one character, not one byte",
         u"del zovt\\?津.txt"_s,
         {"zovt/" + tianjinGbk + ".txt", "zovt/" + tianjinUtf8 + ".txt"},
         {"zovt/x" + tianjinUtf8 + ".txt"}},
        {"ASCII letters match in either case",
         u"del zovt\\A?c.T*"_s,
         {"zovt/abc.txt", "zovt/ABC.T"},
         {"zovt/abcd.txt", "zovt/ab.txt"}},
        {"a trailing byte is no character of its own",
         u"del zovt\\*a.txt"_s,
         {"zovt/a.txt"},
         {"zovt/\x81"
          "a.txt"}},
        {"a folder the script names in code page 936",
         u"del /s 中文\\*.txt"_s,
         {zhongwenGbk + "/a.txt", zhongwenGbk + "/sub/b.txt"},
         {zhongwenGbk + "/c.zip"}},
        {"without /s only the folder itself", u"del zovt\\*.txt"_s, {"zovt/a.txt"}, {"zovt/sub/b.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both lists are created before the run, so a path missing afterwards was removed by the
        // script.
        for (const QByteArrayList &list : {c.removed, c.kept})
            for (const QByteArray &path : list)
                makeFile(path);

        runCleanupScript(readCleanupScript(encodeCodePage936(c.script)), QFile::decodeName(root()));

        for (const QByteArray &path : c.removed)
            EXPECT_FALSE(exists(path)) << decodeFileName(path);
        for (const QByteArray &path : c.kept)
            EXPECT_TRUE(exists(path)) << decodeFileName(path);
        // Empties the folder between cases, so that leftovers of one cannot decide the next. The
        // star stands outside the quotes because the shell must expand it.
        ASSERT_EQ(std::system(("rm -rf '" + root() + "'/*").constData()), 0);
    }
}

TEST_F(CleanupScriptBytesTest, LinksAreRemovedThemselvesAndNeverFollowed)
{
    makeFile("outside/kept.txt");
    makeFile("outside/folder.txt/inner.txt");
    makeFile("zovt/x");
    // Link targets are relative to the folder holding the link, hence the "../" in front of
    // outside.
    ASSERT_EQ(symlink("../outside/kept.txt", (root() + "/zovt/file-link.txt").constData()), 0);
    ASSERT_EQ(symlink("../outside/folder.txt", (root() + "/zovt/folder-link.txt").constData()), 0);
    ASSERT_EQ(symlink("../outside", (root() + "/zovt/sub").constData()), 0);

    // The first line meets the links while walking zovt, the second names the link sub as its
    // folder. Following sub in either case would delete outside/kept.txt.
    runCleanupScript(parseCleanupScript(u"del /s zovt\\*.txt\ndel zovt\\sub\\*.txt"_s),
                     QFile::decodeName(root()));

    EXPECT_FALSE(exists("zovt/file-link.txt"));
    // This name fits the mask too, but the link leads to a folder, and del removes files only.
    EXPECT_TRUE(exists("zovt/folder-link.txt"));
    EXPECT_TRUE(exists("outside/kept.txt"));
    EXPECT_TRUE(exists("outside/folder.txt/inner.txt"));
}

TEST_F(CleanupScriptBytesTest, SubfoldersOfAnyDepthWithoutLeavingDescriptorsOpen)
{
    makeFile("zovt/keep.zip");
    const QByteArray deep = makeChain("zovt", 3000, "05.txt");
    // The kernel refuses a path this long as one string, so the file can only be reached folder by
    // folder.
    ASSERT_GT(deep.size(), PATH_MAX);
    makeFile("zovt/d/d/sub/06.txt");
    // Counted after the tree is built, so a difference later comes from the run alone.
    const int descriptors = openDescriptors();

    runCleanupScript(parseCleanupScript(u"del /s zovt\\*.txt"_s), QFile::decodeName(root()));

    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(exists("zovt/keep.zip"));
    EXPECT_FALSE(exists("zovt/d/d/sub/06.txt"));
    // Chopping 7 characters takes off "/05.txt" and leaves the bottom folder. The file is then
    // looked up relative to that descriptor, which needs no long path.
    const auto bottom = openPath(root() + '/' + deep.chopped(7), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(bottom.ok());
    EXPECT_NE(faccessat(bottom.value(), "05.txt", F_OK, 0), 0);
    close(bottom.value());
}
