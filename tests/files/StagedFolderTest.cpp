#include "platform/files/StagedFolder.h"
#include "platform/files/TreeRemoval.h"

#include <QByteArray>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Zovt::Platform::StagedFolder;

namespace {

// Every entry below a folder by its raw relative path: a file's bytes, or "<dir>" for a folder.
using Tree = QMap<QByteArray, QByteArray>;

void snapshot(const QByteArray &base, const QByteArray &relative, Tree &tree)
{
    DIR *dir = opendir((base + relative).constData());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative + '/' + name;
        struct stat info;
        lstat((base + path).constData(), &info);
        if (S_ISDIR(info.st_mode)) {
            tree[path] = "<dir>";
            snapshot(base, path, tree);
        } else {
            QByteArray bytes(info.st_size, '\0');
            const int fd = open((base + path).constData(), O_RDONLY);
            EXPECT_EQ(read(fd, bytes.data(), bytes.size()), bytes.size());
            close(fd);
            tree[path] = bytes;
        }
    }
    closedir(dir);
}

Tree treeOf(const QString &folder)
{
    Tree tree;
    snapshot(QFile::encodeName(folder), {}, tree);
    return tree;
}

void put(const QString &folder, const QByteArray &relative, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + relative;
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        mkdir(path.left(slash).constData(), 0777);
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), bytes.size()), bytes.size());
    close(fd);
}

class StagedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        put(m_folder, "old.txt", "old");
        put(m_folder, "sub/\xcc\xec\xbd\xf2.txt", "raw code page 936 name");
        put(m_folder, "sub/deeper/02.txt", "two");
        m_old = treeOf(m_folder);
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    void TearDown() override { (void)Zovt::Platform::removeTree(QFile::encodeName(m_dir.path())); }

    QTemporaryDir m_dir;
    QString m_folder = m_dir.filePath(u"zovt"_s);
    Tree m_old;
};

} // namespace

TEST_F(StagedFolderTest, RollingBackBringsTheOldSetBackWhateverTheNewOneWrote)
{
    StagedFolder staged(m_folder);
    ASSERT_TRUE(staged.keepAside().ok());
    EXPECT_TRUE(staged.pending());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
    put(m_folder, "old.txt", "half written");
    put(m_folder, "new/other.txt", "new");

    // A second road before the first was decided empties the unproven folder, keeps the old set.
    ASSERT_TRUE(staged.keepAside().ok());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
    put(m_folder, "old.txt", "half written again");

    ASSERT_TRUE(staged.rollBack().ok());
    EXPECT_FALSE(staged.pending());
    EXPECT_EQ(treeOf(m_folder), m_old);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"zovt"_s});
}

TEST_F(StagedFolderTest, AcceptingKeepsTheNewSetAndLetsTheOldOneGo)
{
    StagedFolder staged(m_folder);
    ASSERT_TRUE(staged.keepAside().ok());
    put(m_folder, "new.txt", "new");

    ASSERT_TRUE(staged.accept().ok());
    EXPECT_FALSE(staged.pending());
    EXPECT_EQ(treeOf(m_folder), (Tree{{"/new.txt", "new"}}));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"zovt"_s});
    // Nothing is open any more: neither call touches the accepted set.
    ASSERT_TRUE(staged.rollBack().ok());
    ASSERT_TRUE(staged.recover().ok());
    EXPECT_EQ(treeOf(m_folder), (Tree{{"/new.txt", "new"}}));
}

// What a run that was killed between any two steps leaves, and what the next start makes of it.
TEST_F(StagedFolderTest, TheNextStartFindsTheOldSetAfterAKillAtAnyPoint)
{
    const QString aside = StagedFolder(m_folder).asidePath();
    const QString discard = m_dir.filePath(u".zovt.discard"_s);
    struct Case
    {
        const char *what;
        std::function<void()> leave;
        bool oldSetBack;
    };
    const Case cases[] = {
        {"after the old set stepped aside, before the new folder was made",
         [&] { ASSERT_EQ(rename(QFile::encodeName(m_folder), QFile::encodeName(aside)), 0); }, true},
        {"while the new set was being written",
         [&] {
             ASSERT_TRUE(StagedFolder(m_folder).keepAside().ok());
             put(m_folder, "partial.txt", "par");
         },
         true},
        {"after the new set was accepted, while the old one was going",
         [&] {
             ASSERT_TRUE(StagedFolder(m_folder).keepAside().ok());
             put(m_folder, "new.txt", "new");
             ASSERT_EQ(rename(QFile::encodeName(aside), QFile::encodeName(discard)), 0);
             put(discard, "old.txt", "");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.leave();

        ASSERT_TRUE(StagedFolder(m_folder).recover().ok());
        if (c.oldSetBack)
            EXPECT_EQ(treeOf(m_folder), m_old);
        else
            EXPECT_EQ(treeOf(m_folder), (Tree{{"/new.txt", "new"}}));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"zovt"_s});
        (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder));
    }
}

TEST_F(StagedFolderTest, AFirstUpdateWithoutSchedulesRollsBackToAnEmptyFolder)
{
    (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder));
    StagedFolder staged(m_folder);
    ASSERT_TRUE(staged.keepAside().ok());
    put(m_folder, "partial.txt", "par");
    ASSERT_TRUE(staged.rollBack().ok());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
}
