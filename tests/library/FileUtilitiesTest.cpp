/*
 * Tests DeleteTree and ExtractResource on real files in temporary folders. The deletion tests
 * build trees with withdrawn permissions, a symbolic link, undecodable names or great depth, then
 * check the return value and what is left beside the tree. The extraction tests compare the
 * written file with the stored resource and, through raisedBy, read the message of the Failure
 * raised when extraction is impossible.
 */
#include "function_module.h"
#include "platform/Failure.h"
#include "res.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "TreeFixture.h"

#include "../window/TestApplication.h"

#include <gtest/gtest.h>

#include <climits>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Creates missing parent folders first. A failed open marks the test as failed but returns only
// from this helper; the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An unreadable file and an empty one both give empty bytes, so a caller who must tell them apart
// has to check separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns an empty text when nothing was thrown. Exceptions other than Failure pass through to the
// test.
QString raisedBy(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Zovt::Platform::Failure &failure) {
        return failure.message();
    }
    return {};
}

} // namespace

TEST(DeleteTreeTest, RemovesNestedFoldersAndReadOnlyEntriesWithoutLeavingTheTree)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(u"zovt"_s);
    writeFile(tree + u"/a.txt"_s, "a");
    writeFile(tree + u"/sub/deeper/b.txt"_s, "b");
    writeFile(dir.filePath(u"outside/keep.txt"_s), "keep");
    // Permissions are withdrawn only after the files inside exist, and from the inside out,
    // because an ordinary user can neither add entries to a folder without write permission nor
    // reach into one without search permission.
    chmod(QFile::encodeName(tree + u"/a.txt"_s).constData(), 0444);
    chmod(QFile::encodeName(tree + u"/sub/deeper"_s).constData(), 0555);
    chmod(QFile::encodeName(tree + u"/sub"_s).constData(), 0500);
    writeFile(tree + u"/locked/c.txt"_s, "c");
    chmod(QFile::encodeName(tree + u"/locked"_s).constData(), 0);
    // The link leads to a folder outside the tree: deletion has to remove the link itself and
    // leave keep.txt behind it alone.
    ASSERT_EQ(symlink(QFile::encodeName(dir.filePath(u"outside"_s)).constData(),
                      QFile::encodeName(tree + u"/link"_s).constData()),
              0);
    // Comes last, since "locked" and "link" still had to be created in this folder.
    chmod(QFile::encodeName(tree).constData(), 0500);

    EXPECT_TRUE(DeleteTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(dir.filePath(u"outside/keep.txt"_s)), "keep");
}

TEST(DeleteTreeTest, MissingPathIsFalseAndChangesNothing)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(u"other.txt"_s), "x");
    EXPECT_FALSE(DeleteTree(dir.filePath(u"zovt"_s)));
    // An empty path has to count as missing, although QDir would read it as the current folder.
    EXPECT_FALSE(DeleteTree(QString()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"other.txt"_s});

    writeFile(dir.filePath(u"file"_s), "x");
    EXPECT_TRUE(DeleteTree(dir.filePath(u"file"_s)));
}

using DeleteTreeDepthTest = TreeFixture;

TEST_F(DeleteTreeDepthTest, RemovesNamesInAnyBytesAndTreesDeeperThanAPath)
{
    makeFile("zovt/\xcc\xec\xbd\xf2.txt");         // 天津.txt in code page 936
    makeFile("zovt/\xd6\xd0\xce\xc4/bad\xff.txt"); // 中文/, and a byte no code page reads
    makeFile("zovt/\xe5\xa4\xa9.txt");
    // The system accepts no single path longer than PATH_MAX, so the bottom of this chain can only
    // be reached in relative steps.
    ASSERT_GT(makeChain("zovt", 3000, "05.txt").size(), PATH_MAX);
    makeFile("beside.txt");

    EXPECT_TRUE(DeleteTree(QFile::decodeName(root() + "/zovt")));
    EXPECT_FALSE(exists("zovt"));
    EXPECT_TRUE(exists("beside.txt"));
}

TEST_F(DeleteTreeDepthTest, KeepsWithinFewDescriptorsAtAnyDepth)
{
    makeChain("", 500, "05.txt");
    for (const char *name : {"a", "b"}) // more beside the chain, reached after coming back up
        makeFile(QByteArray("d/d/d/") + name + "/x.txt");

    // The lowered limit applies to the child process alone, so the remaining tests keep their
    // descriptors.
    const pid_t child = fork();
    if (child == 0) {
        // Room for a few dozen descriptors beyond those already open, far fewer than levels.
        const rlim_t limit = rlim_t(std::max(64, openDescriptors() + 40));
        const rlimit lowered{limit, limit};
        // The limit must stay below the 500 levels, or holding one descriptor per level would pass
        // unnoticed. With 10 open descriptors it is max(64, 50) = 64.
        const bool removed = limit < 500 && setrlimit(RLIMIT_NOFILE, &lowered) == 0 &&
                             DeleteTree(QFile::decodeName(root() + "/d"));
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // parent.
        _exit(removed ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists("d"));
}

TEST(ExtractResourceTest, WritesTheStoredBytesWhateverTheCaseOfNameAndType)
{
    QTemporaryDir dir;
    const QByteArray stored = readFile(u":/EXE/WINRAR"_s);
    ASSERT_FALSE(stored.isEmpty());

    const QString target = dir.filePath(u"winrar.exe"_s);
    // The old file is 100 bytes longer than the resource, so a write that did not truncate it
    // would leave a tail of "x".
    writeFile(target, QByteArray(stored.size() + 100, 'x'));
    ExtractResource(u"winrar"_s, u"exe"_s, target);
    ExtractResource(u"WinRAR"_s, u"EXE"_s, target);
    EXPECT_EQ(readFile(target), stored);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"winrar.exe"_s});
}

TEST(ExtractResourceTest, MissingResourceAndUncreatableFileRaiseTheirTexts)
{
    QTemporaryDir dir;
    EXPECT_EQ(raisedBy([&] { ExtractResource(u"nothing"_s, u"exe"_s, dir.filePath(u"x"_s)); }),
              u"Resource nothing not found"_s);
    // A missing resource must not leave an empty target file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"x"_s)));

    const QString target = dir.filePath(u"missing/winrar.exe"_s);
    EXPECT_EQ(raisedBy([&] { ExtractResource(u"winrar"_s, u"exe"_s, target); }),
              u"Cannot create file \"%1\". No such file or directory"_s.arg(target));
}
