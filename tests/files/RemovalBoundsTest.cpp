#include "FolderTree.h"
#include "ImmutableFlag.h"
#include "TestMounts.h"

#include "function_module.h"
#include "platform/files/CleanupScript.h"
#include "platform/files/TreeRemoval.h"

#include <QTemporaryDir>

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using Zovt::Test::TestMounts;

namespace {

const QString Mounted = u"A file system is mounted there"_s;
const QString NotPermitted = u"Operation not permitted"_s;

// A tree of ours with a folder of someone else's beside it; what a case plants inside ours must
// never cost that folder (or what it plants itself) a file.
class RemovalBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_mountReason = TestMounts::ownNamespace();
    }
    void TearDown() override
    {
        m_immutable.clear();
        TestMounts::unmountBelow(m_base);
    }

    void plantTree()
    {
        TestMounts::unmountBelow(m_base);
        m_immutable.clear();
        (void)Zovt::Platform::removeTree(m_base + "/zovt");
        (void)Zovt::Platform::removeTree(m_base + "/theirs");
        putFile(path("zovt"), "a.txt", "a");
        putFile(path("zovt"), "sub/b.txt", "b");
        putFile(path("zovt"), "sub/deeper/c.txt", "c");
        for (const char *name : {"1.txt", "2.txt", "3.txt", "inner/4.txt", "inner/5.txt"})
            putFile(path("theirs"), name, name);
    }

    // What stays of our tree, leaving out what a planted mount shows.
    FolderTree oursLeft() const
    {
        FolderTree tree = treeOf(path("zovt"));
        tree.removeIf([](const auto &entry) { return entry.key().startsWith("/sub/share/"); });
        return tree;
    }

    QString path(const QByteArray &relative) const { return QFile::decodeName(m_base + '/' + relative); }
    QByteArray bytes(const QByteArray &relative) const { return m_base + '/' + relative; }

    QTemporaryDir m_dir;
    QByteArray m_base = QFile::encodeName(QDir(m_dir.path()).canonicalPath());
    QString m_mountReason;
    std::vector<ImmutableFlag> m_immutable;
};

} // namespace

// A removal stays on the file system and mount of the folder it deletes and goes through no
// link: what is mounted inside (or on the folder itself) keeps every file, as does what a link
// points to; an entry that cannot go is named with the system's reason. The same for the tree
// removal, the folder deletion and the cleanup script.
TEST_F(RemovalBoundsTest, NothingBeyondTheFoldersOwnFileSystemIsDeleted)
{
    struct Case
    {
        const char *what;
        // Empty when planted; else why it cannot be here.
        std::function<QString()> plant;
        QList<std::pair<QByteArray, QString>> left; // relative, with the reason
        FolderTree keptOfOurs;                      // what stays of zovt after the removal
        bool needsMount = true;
    };
    const FolderTree mountPoint{{"/sub", "<dir>"}, {"/sub/share", "<dir>"}};
    const Case cases[] = {
        {"a bind mount inside",
         [&] {
             mkdir(bytes("zovt/sub/share").constData(), 0755);
             return TestMounts::bind(bytes("theirs"), bytes("zovt/sub/share"));
         },
         {{"zovt/sub/share", Mounted}},
         mountPoint},
        {"another file system inside",
         [&] {
             mkdir(bytes("zovt/sub/share").constData(), 0755);
             const QString mounted = TestMounts::tmpfs(bytes("zovt/sub/share"));
             putFile(path("zovt/sub/share"), "on-tmpfs.txt", "x");
             return mounted;
         },
         {{"zovt/sub/share", Mounted}},
         mountPoint},
        {"a folder bound onto itself: the same device and inode, another mount",
         [&] { return TestMounts::bind(bytes("zovt/sub"), bytes("zovt/sub")); },
         {{"zovt/sub", Mounted}},
         {{"/sub", "<dir>"}, {"/sub/b.txt", "b"}, {"/sub/deeper", "<dir>"}, {"/sub/deeper/c.txt", "c"}}},
        {"a file bound onto a file inside",
         [&] {
             putFile(path("zovt/sub"), "bound.txt", "ours");
             return TestMounts::bind(bytes("theirs/1.txt"), bytes("zovt/sub/bound.txt"));
         },
         {{"zovt/sub/bound.txt", u"Device or resource busy"_s}},
         {{"/sub", "<dir>"}, {"/sub/bound.txt", "1.txt"}}},
        {"the folder itself a mount point",
         [&] { return TestMounts::bind(bytes("theirs"), bytes("zovt")); },
         {{"zovt", Mounted}},
         {}},
        {"an immutable file",
         [&] {
             putFile(path("zovt/sub"), "locked.txt", "locked");
             m_immutable.emplace_back(bytes("zovt/sub/locked.txt"));
             return m_immutable.back().error();
         },
         {{"zovt/sub/locked.txt", NotPermitted}},
         {{"/sub", "<dir>"}, {"/sub/locked.txt", "locked"}},
         false},
        {"links to their folder and files",
         [&] {
             if (symlink(bytes("theirs").constData(), bytes("zovt/folder-link.txt").constData()) != 0 ||
                 symlink(bytes("theirs/1.txt").constData(), bytes("zovt/sub/file-link.txt").constData()) != 0)
                 return QString::fromLocal8Bit(std::strerror(errno));
             return QString();
         },
         {},
         {},
         false},
    };
    enum class Way
    {
        TreeRemoval,
        DeleteTree,
        CleanupScript
    };
    QStringList skipped;
    for (const Case &c : cases) {
        for (const Way way : {Way::TreeRemoval, Way::DeleteTree, Way::CleanupScript}) {
            SCOPED_TRACE(std::string(c.what) + (way == Way::TreeRemoval  ? ", removeTree"
                                                : way == Way::DeleteTree ? ", DeleteTree"
                                                                         : ", del /s zovt\\*.txt"));
            if (c.needsMount && !m_mountReason.isEmpty()) {
                skipped.append(QString::fromLatin1(c.what) + u": cannot mount here: "_s + m_mountReason);
                break;
            }
            plantTree();
            if (const QString planted = c.plant(); !planted.isEmpty()) {
                skipped.append(QString::fromLatin1(c.what) + u": "_s + planted);
                break;
            }
            const FolderTree theirs = treeOf(path("theirs"));
            // What the planted mount shows, seen from outside our tree.
            const FolderTree shownInside = treeOf(path("zovt/sub/share"));

            switch (way) {
            case Way::TreeRemoval: {
                const auto removed = Zovt::Platform::removeTree(bytes("zovt"));
                ASSERT_TRUE(removed.ok()) << removed.error().message;
                QList<std::pair<QByteArray, QString>> left;
                for (const auto &entry : removed.value().left)
                    left.append({entry.path.mid(m_base.size() + 1), entry.reason});
                EXPECT_EQ(left, c.left);
                EXPECT_FALSE(removed.value().stopped);
                if (!c.left.isEmpty() && c.left.front().first != "zovt") {
                    EXPECT_EQ(oursLeft(), c.keptOfOurs);
                }
                break;
            }
            case Way::DeleteTree:
                EXPECT_EQ(DeleteTree(path("zovt")), c.left.isEmpty());
                if (!c.left.isEmpty() && c.left.front().first != "zovt") {
                    EXPECT_EQ(oursLeft(), c.keptOfOurs);
                }
                break;
            case Way::CleanupScript:
                Zovt::Platform::runCleanupScript(Zovt::Platform::parseCleanupScript(u"del /s zovt\\*.txt"_s),
                                                 QFile::decodeName(m_base));
                break;
            }
            EXPECT_EQ(treeOf(path("theirs")), theirs);
            EXPECT_EQ(treeOf(path("zovt/sub/share")), shownInside);
            if (c.left.isEmpty() && way != Way::CleanupScript) {
                EXPECT_FALSE(QFileInfo::exists(path("zovt")));
            }
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(u"; "_s).toStdString();
}

// The script's own folders are reached through no mount point either.
TEST_F(RemovalBoundsTest, TheCleanupScriptNamesNoFolderAcrossAMount)
{
    if (!m_mountReason.isEmpty())
        GTEST_SKIP() << "cannot mount here: " << m_mountReason.toStdString();
    plantTree();
    mkdir(bytes("zovt/share").constData(), 0755);
    ASSERT_EQ(TestMounts::bind(bytes("theirs"), bytes("zovt/share")), QString());
    const FolderTree theirs = treeOf(path("theirs"));

    Zovt::Platform::runCleanupScript(
        Zovt::Platform::parseCleanupScript(u"del zovt\\share\\*.txt\ndel /s zovt\\share\\inner\\*.txt"_s),
        QFile::decodeName(m_base));

    EXPECT_EQ(treeOf(path("theirs")), theirs);
}
