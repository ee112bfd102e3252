#include "FolderTree.h"

#include "platform/files/StagedFolder.h"
#include "platform/files/TreeRemoval.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Zovt::Platform::StagedFolder;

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
    EXPECT_TRUE(removed.value());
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
