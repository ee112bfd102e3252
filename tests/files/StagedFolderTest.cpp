#include "FolderTree.h"
#include "ImmutableFlag.h"
#include "TestMounts.h"

#include "platform/files/StagedFolder.h"
#include "platform/files/TreeRemoval.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Zovt::Platform::StagedFolder;
using Zovt::Test::TestMounts;

namespace {

class StagedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        putFile(m_folder, "old.txt", "old");
        putFile(m_folder, "sub/\xcc\xec\xbd\xf2.txt", "raw code page 936 name");
        putFile(m_folder, "sub/deeper/02.txt", "two");
        m_old = treeOf(m_folder);
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    void TearDown() override { (void)Zovt::Platform::removeTree(QFile::encodeName(m_dir.path())); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // What an update leaves beside the folder once it has ended.
    QStringList settled() const { return {u".zovt.lock"_s, u"zovt"_s}; }

    QTemporaryDir m_dir;
    QString m_folder = m_dir.filePath(u"zovt"_s);
    FolderTree m_old;
};

} // namespace

// A folder put in the schedules' place after the press is not the set the journal names: neither
// goes aside, and the refusal says so.
TEST_F(StagedFolderTest, AFolderReplacedAfterThePressIsRefusedAndNothingMoves)
{
    StagedFolder staged(m_folder, {u"zovt.zip"_s});
    ASSERT_TRUE(staged.begin().ok());
    ASSERT_TRUE(QDir().rename(m_folder, path(u"moved"_s)));
    putFile(m_folder, "other.txt", "someone else's");

    const auto aside = staged.keepAside();

    ASSERT_FALSE(aside.ok());
    EXPECT_EQ(aside.error().kind, Zovt::Platform::ErrorKind::FolderReplaced);
    EXPECT_EQ(treeOf(path(u"moved"_s)), m_old);
    EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/other.txt", "someone else's"}}));
    EXPECT_TRUE(staged.rollBack().ok());
    EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/other.txt", "someone else's"}}));
}

TEST_F(StagedFolderTest, RollingBackBringsTheOldSetBackWhateverTheNewOneWrote)
{
    StagedFolder staged(m_folder, {u"zovt.zip"_s});
    ASSERT_TRUE(staged.begin().ok());
    putFile(m_dir.path(), "zovt.zip", "archive");
    ASSERT_TRUE(staged.keepAside().ok());
    EXPECT_TRUE(staged.pending());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
    putFile(m_folder, "old.txt", "half written");
    putFile(m_folder, "new/other.txt", "new");

    // A second road before the first was decided empties the unproven folder, keeps the old set.
    ASSERT_TRUE(staged.keepAside().ok());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
    putFile(m_folder, "old.txt", "half written again");

    ASSERT_TRUE(staged.rollBack().ok());
    EXPECT_FALSE(staged.pending());
    EXPECT_FALSE(staged.begun());
    EXPECT_EQ(treeOf(m_folder), m_old);
    EXPECT_EQ(entriesOf(m_dir.path()), settled());
}

TEST_F(StagedFolderTest, AcceptingKeepsTheNewSetAndLetsTheOldOneGo)
{
    StagedFolder staged(m_folder, {u"zovt.zip"_s});
    ASSERT_TRUE(staged.begin().ok());
    putFile(m_dir.path(), "zovt.zip", "archive");
    ASSERT_TRUE(staged.keepAside().ok());
    putFile(m_folder, "new.txt", "new");

    ASSERT_TRUE(staged.accept().ok());
    EXPECT_FALSE(staged.pending());
    EXPECT_TRUE(staged.begun());
    EXPECT_EQ(treeOf(path(u".zovt.discard"_s)), m_old) << "the old set goes only when finished";
    ASSERT_TRUE(staged.finish().ok());
    EXPECT_FALSE(staged.begun());
    EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/new.txt", "new"}}));
    EXPECT_EQ(entriesOf(m_dir.path()), settled());
    // Nothing is open any more: neither call touches the accepted set.
    ASSERT_TRUE(staged.rollBack().ok());
    ASSERT_TRUE(StagedFolder::recover(m_folder).ok());
    EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/new.txt", "new"}}));
}

TEST_F(StagedFolderTest, AFirstUpdateWithoutSchedulesRollsBackToAnEmptyFolder)
{
    (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder));
    StagedFolder staged(m_folder);
    ASSERT_TRUE(staged.begin().ok());
    ASSERT_TRUE(staged.keepAside().ok());
    putFile(m_folder, "partial.txt", "par");
    ASSERT_TRUE(staged.rollBack().ok());
    EXPECT_TRUE(treeOf(m_folder).isEmpty());
    EXPECT_EQ(entriesOf(m_dir.path()), settled());
}

// One update at a time: a second one touches nothing while the first, or a child it handed its
// lock to, lives; start-up recovery leaves an update that is under way alone.
TEST_F(StagedFolderTest, ASecondUpdateMeetsTheLockAndTouchesNothing)
{
    StagedFolder first(m_folder, {u"zovt.zip"_s});
    ASSERT_TRUE(first.begin().ok());
    ASSERT_TRUE(first.keepAside().ok());
    putFile(m_folder, "partial.txt", "par");
    putFile(m_dir.path(), "zovt.zip", "archive");
    const FolderTree during = treeOf(m_dir.path());

    const auto expectTouchesNothing = [&](const char *when) {
        SCOPED_TRACE(when);
        StagedFolder second(m_folder, {u"zovt.zip"_s});
        const auto begun = second.begin();
        ASSERT_FALSE(begun.ok());
        EXPECT_EQ(begun.error().message,
                  u"Another update of the schedules in \"%1\" is running"_s.arg(m_folder));
        EXPECT_EQ(begun.error().kind, Zovt::Platform::ErrorKind::UpdateRunning);
        EXPECT_FALSE(second.begun());
        EXPECT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
        EXPECT_EQ(treeOf(m_dir.path()), during);
    };
    expectTouchesNothing("while the first window holds the lock");

    // The child has the lock's descriptor as a started extractor has it.
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    {
        // The window is gone without deciding (killed); its child still holds the lock.
        StagedFolder gone = std::move(first);
    }
    expectTouchesNothing("while a child of the gone window runs");

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
    EXPECT_EQ(treeOf(m_folder), m_old);
    EXPECT_EQ(entriesOf(m_dir.path()), settled());
}

// Entries of the stage's names that no update of this program left: a start leaves them and the
// current set alone, an update ends with an error before anything moved.
TEST_F(StagedFolderTest, EntriesTheProgramDidNotLeaveAreLeftAlone)
{
    struct Case
    {
        const char *what;
        std::function<void()> plant;
        QString inTheWay;
    };
    const Case cases[] = {
        {"a user's folder named like the kept set",
         [&] { putFile(path(u".zovt.previous"_s), "mine.txt", "mine"); }, u".zovt.previous"_s},
        {"a user's file named like the kept set", [&] { putFile(m_dir.path(), ".zovt.previous", "mine"); },
         u".zovt.previous"_s},
        {"a link named like the kept set",
         [&] { ASSERT_EQ(symlink("/", QFile::encodeName(path(u".zovt.previous"_s))), 0); },
         u".zovt.previous"_s},
        {"a stray folder named like the set on its way out",
         [&] { putFile(path(u".zovt.discard"_s), "mine.txt", "mine"); }, u".zovt.discard"_s},
        {"a journal the program did not write",
         [&] {
             putFile(m_dir.path(), ".zovt.journal", "ZOVT update journal 1\nmy notes\n");
             putFile(path(u".zovt.previous"_s), "mine.txt", "mine");
         },
         u".zovt.journal"_s},
        {"a journal of another folder's update",
         [&] {
             putFile(m_dir.path(), ".zovt.journal",
                     "ZOVT update journal 1\nfolder other\naside .other.previous\ndiscard "
                     ".other.discard\ninode 1\n");
         },
         u".zovt.journal"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)Zovt::Platform::removeTree(QFile::encodeName(m_dir.path()));
        QDir().mkpath(m_dir.path());
        SetUp();
        c.plant();
        const FolderTree planted = treeOf(m_dir.path());

        // The lock file is the only thing that may appear.
        const auto untouched = [&] {
            FolderTree now = treeOf(m_dir.path());
            now.remove("/.zovt.lock");
            return now == planted;
        };
        ASSERT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
        EXPECT_TRUE(untouched());

        StagedFolder staged(m_folder, {u"zovt.zip"_s});
        const auto begun = staged.begin();
        ASSERT_FALSE(begun.ok());
        EXPECT_EQ(begun.error().message,
                  u"Cannot put the schedules aside: \"%1\" exists and was not left by an update"_s.arg(
                      path(c.inTheWay)));
        EXPECT_EQ(begun.error().kind, Zovt::Platform::ErrorKind::NameInTheWay);
        EXPECT_EQ(begun.error().name, QFileInfo(path(c.inTheWay)).fileName());
        EXPECT_FALSE(staged.begun());
        EXPECT_TRUE(untouched());
    }
}

// A user's folder under a temporary's name must neither stop the road from ending nor be touched;
// else the journal stays and every start reports the folder.
TEST_F(StagedFolderTest, AFolderUnderATemporarysNameStaysAndTheUpdateStillEnds)
{
    putFile(path(u"zovt.zip"_s), "mine.txt", "mine");
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "ended by the next start" : "ended by the road");
        {
            StagedFolder staged(m_folder, {u"zovt.zip"_s, u"winrar.exe"_s});
            ASSERT_TRUE(staged.begin().ok());
            ASSERT_TRUE(staged.keepAside().ok());
            putFile(m_folder, "partial.txt", "par");
            // Gone without deciding, as a killed window.
            if (!killed) {
                ASSERT_TRUE(staged.rollBack().ok());
            }
        }
        if (killed) {
            ASSERT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s, u"winrar.exe"_s}).ok());
        }
        EXPECT_EQ(treeOf(m_folder), m_old);
        EXPECT_EQ(treeOf(path(u"zovt.zip"_s)), (FolderTree{{"/mine.txt", "mine"}}));
        EXPECT_EQ(entriesOf(m_dir.path()), (QStringList{u".zovt.lock"_s, u"zovt"_s, u"zovt.zip"_s}));
    }
}

// A kept set the journal recorded is acted on by its inode, whatever replaced a name meanwhile.
TEST_F(StagedFolderTest, TheJournalNamesTheKeptSetByItsInode)
{
    StagedFolder staged(m_folder);
    ASSERT_TRUE(staged.begin().ok());
    ASSERT_TRUE(staged.keepAside().ok());
    putFile(m_folder, "partial.txt", "par");
    // Someone moves the kept set away and puts a folder of their own in its place.
    ASSERT_EQ(rename(QFile::encodeName(path(u".zovt.previous"_s)), QFile::encodeName(path(u"moved"_s))), 0);
    putFile(path(u".zovt.previous"_s), "mine.txt", "mine");
    {
        StagedFolder gone = std::move(staged);
    }

    ASSERT_TRUE(StagedFolder::recover(m_folder).ok());
    EXPECT_EQ(treeOf(path(u".zovt.previous"_s)), (FolderTree{{"/mine.txt", "mine"}}));
    EXPECT_EQ(treeOf(path(u"moved"_s)), m_old);
    EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/partial.txt", "par"}}));
    EXPECT_FALSE(QFileInfo::exists(path(u".zovt.journal"_s)));
}

TEST_F(StagedFolderTest, AJournalThatNeverReachedTheDiskIsDropped)
{
    for (const QByteArray &torn : {QByteArray(), QByteArray(96, '\0')}) {
        putFile(m_dir.path(), ".zovt.journal", torn);
        ASSERT_TRUE(StagedFolder::recover(m_folder).ok());
        EXPECT_EQ(treeOf(m_folder), m_old);
        EXPECT_EQ(entriesOf(m_dir.path()), settled());
    }
}

namespace {

// Counts its calls and the longest stretch of the removal's own work between two of them.
class RecordingPump : public Zovt::Platform::WaitPump
{
public:
    explicit RecordingPump(int givesUpAtCall = 0) : m_givesUpAt(givesUpAtCall) {}

    bool pump() override
    {
        noteWork();
        ++calls;
        const bool goOn = calls != m_givesUpAt;
        m_since = Clock::now();
        return goOn;
    }
    // After the removal returned: its last stretch counts too.
    void noteWork()
    {
        const Clock::duration stretch = Clock::now() - m_since;
        work += stretch;
        longest = std::max(longest, stretch);
    }

    using Clock = std::chrono::steady_clock;
    int calls = 0;
    Clock::duration work{};
    Clock::duration longest{};

private:
    int m_givesUpAt;
    Clock::time_point m_since = Clock::now();
};

} // namespace

// The window goes on answering while a large old set goes, and a close request stops that at
// once; what is left is finished by the next start or the next update.
TEST_F(StagedFolderTest, TheOldSetGoesWithAPumpThatCanStopItForLater)
{
    using namespace std::chrono;
    const QString big = path(u"big"_s);
    for (int folder = 0; folder < 50; ++folder)
        for (int file = 0; file < 100; ++file)
            putFile(big, QByteArray::number(folder) + '/' + QByteArray::number(file) + ".txt",
                    QByteArray(300, 'x'));
    RecordingPump steady;
    const auto removed = Zovt::Platform::removeTree(QFile::encodeName(big), steady);
    steady.noteWork();
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value().whole());
    EXPECT_FALSE(QFileInfo::exists(big));
    // At its first entry, then once a slice of work is done: counted, not timed, as one unlink
    // on a busy disk can stall for longer than a slice.
    const auto slices = steady.work / Zovt::Platform::WaitSlice;
    const auto report = [&] {
        return std::to_string(duration_cast<milliseconds>(steady.work).count()) + " ms of work, " +
               std::to_string(steady.calls) + " pumps, the longest stretch " +
               std::to_string(duration_cast<milliseconds>(steady.longest).count()) + " ms";
    };
    EXPECT_GE(steady.calls, 1 + slices / 3) << report();
    EXPECT_LE(steady.calls, 2 + slices) << "pumped more often than every slice: " << report();

    const QByteArray newSet = "the new set";
    for (const bool byStart : {true, false}) {
        SCOPED_TRACE(byStart ? "finished by the next start" : "finished by the next update");
        for (int file = 0; file < 200; ++file)
            putFile(m_folder, QByteArray::number(file) + ".txt", "old");
        StagedFolder staged(m_folder, {u"zovt.zip"_s});
        ASSERT_TRUE(staged.begin().ok());
        ASSERT_TRUE(staged.keepAside().ok());
        putFile(m_folder, "new.txt", newSet);
        putFile(m_dir.path(), "zovt.zip", "archive");
        const qsizetype oldEntries = treeOf(path(u".zovt.previous"_s)).size();
        ASSERT_TRUE(staged.accept().ok());

        RecordingPump closing(1);
        const auto finished = staged.finish(closing);
        ASSERT_TRUE(finished.ok());
        EXPECT_FALSE(finished.value());
        EXPECT_EQ(closing.calls, 1);
        EXPECT_FALSE(staged.begun()) << "the lock goes with the window";
        EXPECT_EQ(treeOf(path(u".zovt.discard"_s)).size(), oldEntries - 1) << "stopped at its first entry";
        EXPECT_TRUE(QFileInfo::exists(path(u".zovt.journal"_s)));
        EXPECT_TRUE(QFileInfo::exists(path(u"zovt.zip"_s)));

        if (byStart) {
            ASSERT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
        } else {
            StagedFolder next(m_folder, {u"zovt.zip"_s});
            ASSERT_TRUE(next.begin().ok());
            ASSERT_TRUE(next.rollBack().ok());
        }
        EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/new.txt", newSet}}));
        EXPECT_EQ(entriesOf(m_dir.path()), settled());
    }
}

namespace {

// Someone else's folder beside the program's, mounted into its way or linked to; and entries
// the program may not delete.
class StagedFolderBoundsTest : public StagedFolderTest
{
protected:
    void SetUp() override
    {
        StagedFolderTest::SetUp();
        m_mountReason = TestMounts::ownNamespace();
        for (const char *name : {"1.txt", "2.txt", "3.txt", "inner/4.txt", "inner/5.txt"})
            putFile(path(u"theirs"_s), name, name);
        m_theirs = treeOf(path(u"theirs"_s));
    }
    void TearDown() override
    {
        m_immutable.clear();
        TestMounts::unmountBelow(QFile::encodeName(QDir(m_dir.path()).canonicalPath()));
        StagedFolderTest::TearDown();
    }

    // Each case from a folder of its own: nothing mounted, nothing left but theirs.
    void startAfresh()
    {
        m_immutable.clear();
        TestMounts::unmountBelow(QFile::encodeName(QDir(m_dir.path()).canonicalPath()));
        for (const QString &name : entriesOf(m_dir.path()))
            if (name != u"theirs"_s)
                (void)Zovt::Platform::removeTree(bytes(name));
        SetUp();
    }
    QByteArray bytes(const QString &name) const { return QFile::encodeName(path(name)); }
    QByteArray journal(ino_t inode) const
    {
        return "ZOVT update journal 1\nfolder zovt\naside .zovt.previous\ndiscard .zovt.discard\ninode " +
               QByteArray::number(quint64(inode)) + '\n';
    }
    static ino_t inodeOf(const QByteArray &path)
    {
        struct stat info;
        return lstat(path.constData(), &info) == 0 ? info.st_ino : 0;
    }

    QString m_mountReason;
    FolderTree m_theirs;
    std::vector<ImmutableFlag> m_immutable;
};

} // namespace

// What an update cannot delete (a folder mounted inside the old set, a file nobody may delete)
// keeps every file of its own, stays under a name no update takes, is told once with the path
// and the system's reason, and blocks neither the update's end nor a later one.
TEST_F(StagedFolderBoundsTest, WhatCannotBeDeletedStaysApartAndNeitherThisNorALaterUpdateIsBlocked)
{
    struct Case
    {
        const char *what;
        std::function<QString()> plant; // empty when planted; else why it cannot be here
        QString left;                   // below .zovt.leftover-1
        QString reason;
        bool needsMount;
    };
    const Case cases[] = {
        {"a bind mount inside the old set",
         [&] {
             mkdir(bytes(u"zovt/share"_s).constData(), 0755);
             return TestMounts::bind(bytes(u"theirs"_s), bytes(u"zovt/share"_s));
         },
         u"/share"_s, u"A file system is mounted there"_s, true},
        {"an immutable file in the old set",
         [&] {
             putFile(m_folder, "sub/locked.txt", "locked");
             m_immutable.emplace_back(bytes(u"zovt/sub/locked.txt"_s));
             return m_immutable.back().error();
         },
         u"/sub/locked.txt"_s, u"Operation not permitted"_s, false},
    };
    enum class End
    {
        Road,
        NextStart,
        RollBack
    };
    QStringList skipped;
    for (const Case &c : cases) {
        for (const End end : {End::Road, End::NextStart, End::RollBack}) {
            SCOPED_TRACE(std::string(c.what) + (end == End::Road        ? ", ended by the road"
                                                : end == End::NextStart ? ", ended by the next start"
                                                                        : ", rolled back"));
            if (c.needsMount && !m_mountReason.isEmpty()) {
                skipped.append(QString::fromLatin1(c.what) + u": cannot mount here: "_s + m_mountReason);
                break;
            }
            startAfresh();
            if (const QString planted = c.plant(); !planted.isEmpty()) {
                skipped.append(QString::fromLatin1(c.what) + u": "_s + planted);
                break;
            }
            const FolderTree old = treeOf(m_folder);

            Zovt::Platform::Result<void> ended;
            {
                StagedFolder staged(m_folder, {u"zovt.zip"_s});
                ASSERT_TRUE(staged.begin().ok());
                putFile(m_dir.path(), "zovt.zip", "archive");
                ASSERT_TRUE(staged.keepAside().ok());
                putFile(m_folder, "new.txt", "new");
                if (end == End::RollBack) {
                    ended = staged.rollBack();
                } else {
                    ASSERT_TRUE(staged.accept().ok());
                    if (end == End::Road)
                        ended = staged.finish();
                }
            }
            if (end == End::NextStart)
                ended = StagedFolder::recover(m_folder, {u"zovt.zip"_s});

            EXPECT_EQ(treeOf(path(u"theirs"_s)), m_theirs);
            if (end == End::RollBack) {
                EXPECT_TRUE(ended.ok()) << ended.error().message.toStdString();
                EXPECT_EQ(treeOf(m_folder), old) << "the old set comes back as it was, what it holds too";
                continue;
            }
            ASSERT_FALSE(ended.ok());
            EXPECT_EQ(ended.error().message,
                      u"Cannot delete \"%1/.zovt.leftover-1%2\". %3"_s.arg(m_dir.path(), c.left, c.reason));
            EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/new.txt", "new"}}));
            EXPECT_EQ(entriesOf(m_dir.path()),
                      (QStringList{u".zovt.leftover-1"_s, u".zovt.lock"_s, u"theirs"_s, u"zovt"_s}));
            EXPECT_TRUE(QFileInfo::exists(path(u".zovt.leftover-1"_s) + c.left));

            // Told once: the next start has nothing to say, and the next update goes as any.
            const FolderTree leftover = treeOf(path(u".zovt.leftover-1"_s));
            EXPECT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
            StagedFolder next(m_folder, {u"zovt.zip"_s});
            ASSERT_TRUE(next.begin().ok());
            ASSERT_TRUE(next.keepAside().ok());
            putFile(m_folder, "newer.txt", "newer");
            ASSERT_TRUE(next.accept().ok());
            EXPECT_TRUE(next.finish().ok());
            EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/newer.txt", "newer"}}));
            EXPECT_EQ(treeOf(path(u".zovt.leftover-1"_s)), leftover);
            EXPECT_EQ(treeOf(path(u"theirs"_s)), m_theirs);
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(u"; "_s).toStdString();
}

// Only a folder the program put aside is taken for the kept set or the set on its way out: a
// journal in the program's own format naming a link, a file or a mount point under those names
// makes a start touch neither that nor the current set, and an update says the name is taken.
TEST_F(StagedFolderBoundsTest, AJournalNamingALinkAFileOrAMountPointIsNotTakenForTheKeptSet)
{
    struct Case
    {
        const char *what;
        QString name;
        std::function<QString()> plant; // empty when planted; else why it cannot be here
        bool needsMount;
    };
    const auto link = [&](const QString &name) {
        return [&, name] {
            return symlink(bytes(u"theirs"_s).constData(), bytes(name).constData()) == 0
                       ? QString()
                       : QString::fromLocal8Bit(std::strerror(errno));
        };
    };
    const auto mountPoint = [&](const QString &name) {
        return [&, name] {
            mkdir(bytes(name).constData(), 0755);
            return TestMounts::bind(bytes(u"theirs"_s), bytes(name));
        };
    };
    const Case cases[] = {
        {"a link named like the kept set", u".zovt.previous"_s, link(u".zovt.previous"_s), false},
        {"a link named like the set on its way out", u".zovt.discard"_s, link(u".zovt.discard"_s), false},
        {"a file named like the kept set", u".zovt.previous"_s,
         [&] {
             putFile(m_dir.path(), ".zovt.previous", "mine");
             return QString();
         },
         false},
        {"a mount point named like the kept set", u".zovt.previous"_s, mountPoint(u".zovt.previous"_s), true},
        {"a mount point named like the set on its way out", u".zovt.discard"_s,
         mountPoint(u".zovt.discard"_s), true},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsMount && !m_mountReason.isEmpty()) {
            skipped.append(QString::fromLatin1(c.what) + u": cannot mount here: "_s + m_mountReason);
            continue;
        }
        startAfresh();
        if (const QString planted = c.plant(); !planted.isEmpty()) {
            skipped.append(QString::fromLatin1(c.what) + u": "_s + planted);
            continue;
        }
        // The inode the name shows, as a journal crafted to match it would give.
        putFile(m_dir.path(), ".zovt.journal", journal(inodeOf(bytes(c.name))));
        const FolderTree planted = treeOf(path(c.name));

        EXPECT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
        EXPECT_EQ(treeOf(m_folder), m_old);
        EXPECT_EQ(treeOf(path(c.name)), planted);
        EXPECT_EQ(treeOf(path(u"theirs"_s)), m_theirs);

        StagedFolder staged(m_folder, {u"zovt.zip"_s});
        if (const auto begun = staged.begin(); begun.ok()) {
            ADD_FAILURE() << "an update opened over it";
        } else {
            EXPECT_EQ(begun.error().message,
                      u"Cannot put the schedules aside: \"%1\" exists and was not left by an update"_s.arg(
                          path(c.name)));
        }
        EXPECT_EQ(treeOf(m_folder), m_old);
        EXPECT_EQ(treeOf(path(u"theirs"_s)), m_theirs);
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(u"; "_s).toStdString();
}

// A folder mounted on the set on its way out, while it goes or before the next start finishes
// it, keeps every file; the new set stays and the update ends.
TEST_F(StagedFolderBoundsTest, AMountOnTheSetOnItsWayOutKeepsItsFiles)
{
    if (!m_mountReason.isEmpty())
        GTEST_SKIP() << "cannot mount here: " << m_mountReason.toStdString();
    for (const bool byStart : {false, true}) {
        SCOPED_TRACE(byStart ? "finished by the next start" : "finished by the road");
        startAfresh();
        {
            StagedFolder staged(m_folder, {u"zovt.zip"_s});
            ASSERT_TRUE(staged.begin().ok());
            ASSERT_TRUE(staged.keepAside().ok());
            putFile(m_folder, "new.txt", "new");
            ASSERT_TRUE(staged.accept().ok());
            ASSERT_EQ(TestMounts::bind(bytes(u"theirs"_s), bytes(u".zovt.discard"_s)), QString());
            if (!byStart) {
                EXPECT_TRUE(staged.finish().ok());
            }
        }
        if (byStart) {
            EXPECT_TRUE(StagedFolder::recover(m_folder, {u"zovt.zip"_s}).ok());
        }
        EXPECT_EQ(treeOf(path(u"theirs"_s)), m_theirs);
        EXPECT_EQ(treeOf(path(u".zovt.discard"_s)), m_theirs);
        EXPECT_EQ(treeOf(m_folder), (FolderTree{{"/new.txt", "new"}}));
        EXPECT_FALSE(QFileInfo::exists(path(u".zovt.journal"_s)));
    }
}

// What the window does synchronously after an interruption is renames alone: the set the user
// sees is whole at once, and the one on its way out waits aside, under the lock, for a finish that
// may run anywhere.
TEST_F(StagedFolderTest, PuttingBackAndRecoveringOnlyRenameAndLeaveTheDeletionToFinish)
{
    const FolderTree unpacked{{"/new.txt", "new"}, {"/sub", "<dir>"}, {"/sub/02.txt", "zwei"}};
    const auto unpack = [&] {
        putFile(m_folder, "new.txt", "new");
        putFile(m_folder, "sub/02.txt", "zwei");
    };
    struct Case
    {
        const char *what;
        // Leaves the folder as an update did that was cut off; whether the new set was accepted.
        std::function<bool(std::optional<StagedFolder> &)> interrupt;
    };
    const Case cases[] = {
        {"rolled back by the window",
         [&](std::optional<StagedFolder> &left) {
             left.emplace(m_folder);
             EXPECT_TRUE(left->begin().ok() && left->keepAside().ok());
             unpack();
             EXPECT_TRUE(left->putBack().ok());
             EXPECT_FALSE(left->pending());
             return false;
         }},
        {"killed while unpacking",
         [&](std::optional<StagedFolder> &) {
             StagedFolder killed(m_folder);
             EXPECT_TRUE(killed.begin().ok() && killed.keepAside().ok());
             unpack();
             return false;
         }},
        {"killed while the old set went",
         [&](std::optional<StagedFolder> &) {
             StagedFolder killed(m_folder);
             EXPECT_TRUE(killed.begin().ok() && killed.keepAside().ok());
             unpack();
             EXPECT_TRUE(killed.accept().ok());
             return true;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<StagedFolder> left;
        const bool accepted = c.interrupt(left);
        if (!left) {
            auto recovered = StagedFolder::recoverAside(m_folder);
            ASSERT_TRUE(recovered.ok()) << recovered.error().message.toStdString();
            ASSERT_TRUE(recovered.value().has_value());
            left.emplace(std::move(*recovered.value()));
        }
        EXPECT_EQ(treeOf(m_folder), accepted ? unpacked : m_old);
        EXPECT_EQ(treeOf(path(u".zovt.discard"_s)), accepted ? m_old : unpacked) << "deleted, not put aside";
        EXPECT_TRUE(left->discarding());
        StagedFolder other(m_folder);
        EXPECT_FALSE(other.begin().ok()) << "the folder was let go before the deletion";
        EXPECT_FALSE(StagedFolder::recoverAside(m_folder).value().has_value());

        ASSERT_TRUE(left->finish().ok());
        EXPECT_EQ(treeOf(m_folder), accepted ? unpacked : m_old);
        EXPECT_EQ(entriesOf(m_dir.path()), settled());
        auto nothingLeft = StagedFolder::recoverAside(m_folder);
        ASSERT_TRUE(nothingLeft.ok());
        EXPECT_FALSE(nothingLeft.value().has_value());
        if (accepted) {
            (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder));
            SetUp();
        }
    }
}

// The sync before the old set may go is waited for with the window's pump: a close meanwhile gives
// the wait up, nothing is accepted, and the old set comes back whole.
TEST_F(StagedFolderTest, AcceptingWithAPumpAcceptsWholeOrNotAtAll)
{
    for (const int givesUpAt : {0, 1}) {
        SCOPED_TRACE(givesUpAt ? "given up at the first pump" : "waited for");
        StagedFolder staged(m_folder);
        ASSERT_TRUE(staged.begin().ok() && staged.keepAside().ok());
        putFile(m_folder, "new.txt", "new");
        RecordingPump pump(givesUpAt);
        const auto accepted = staged.accept(pump);
        ASSERT_TRUE(accepted.ok());
        // A sync that ends before the first pump is not given up.
        EXPECT_TRUE(accepted.value() || givesUpAt == 1);
        EXPECT_EQ(staged.pending(), !accepted.value());
        EXPECT_EQ(QFileInfo::exists(path(u".zovt.discard"_s)), accepted.value());
        ASSERT_TRUE(staged.rollBack().ok());
        EXPECT_EQ(treeOf(m_folder), accepted.value() ? (FolderTree{{"/new.txt", "new"}}) : m_old);
        EXPECT_EQ(entriesOf(m_dir.path()), settled());
        // The sync may still run, but not with the folder's lock.
        StagedFolder next(m_folder);
        EXPECT_TRUE(next.begin().ok());
        EXPECT_TRUE(next.rollBack().ok());
        if (accepted.value()) {
            (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder));
            SetUp();
        }
    }
}
