#include "FileSystemFaults.h"
#include "FolderTree.h"

#include "platform/files/StagedFolder.h"
#include "platform/files/TreeRemoval.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using FileSystemFaults::Mode;
using FileSystemFaults::Step;
using Zovt::Platform::StagedFolder;

namespace {

enum class Road
{
    Accept,
    RollBack
};

bool writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    return written;
}

const FolderTree NewSet{{"/new.txt", "new"}, {"/sub", "<dir>"}, {"/sub/02.txt", "zwei"}};

// What the window does with the stage, its failures included: the exit code says where it stopped.
int play(Road road, const QString &folder, const QString &dir)
{
    StagedFolder staged(folder, {u"zovt.zip"_s});
    if (!staged.begin())
        return 1;
    const QByteArray base = QFile::encodeName(folder);
    if (!writeFile(QFile::encodeName(dir) + "/zovt.zip", "archive") || !staged.keepAside()) {
        (void)staged.rollBack();
        return 2;
    }
    if (!writeFile(base + "/new.txt", "new") || mkdir((base + "/sub").constData(), 0777) != 0 ||
        !writeFile(base + "/sub/02.txt", "zwei") || road == Road::RollBack) {
        (void)staged.rollBack();
        return 3;
    }
    // A failed accept or finish is left to the next start, as the window leaves it.
    if (!staged.accept())
        return 4;
    return staged.finish() ? 0 : 5;
}

class StagedFolderFaultTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { (void)Zovt::Platform::removeTree(QFile::encodeName(m_dir.path())); }

    void reset()
    {
        (void)Zovt::Platform::removeTree(QFile::encodeName(m_dir.path()));
        QDir().mkpath(m_dir.path());
        putFile(m_folder, "old.txt", "old");
        putFile(m_folder, "sub/\xcc\xec\xbd\xf2.txt", "raw code page 936 name");
        putFile(m_folder, "sub/deeper/02.txt", "two");
        putFile(m_folder, "sub/deeper/03.txt", "three");
        m_old = treeOf(m_folder);
    }

    // Runs what in a child process with faults armed; the child's wait status.
    int inChild(Mode mode, int at, const std::function<int()> &what)
    {
        const pid_t child = fork();
        if (child == 0) {
            FileSystemFaults::arm(mode, at);
            _exit(what());
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    // The steps of one road without faults; the folder is reset after it.
    std::vector<Step> stepsOf(const std::function<int()> &what)
    {
        FileSystemFaults::arm(Mode::Count);
        what();
        std::vector<Step> steps = FileSystemFaults::disarm();
        reset();
        return steps;
    }

    // Where the program's next start must find the folder: the old set or the new one whole, and
    // nothing else of the update but what a removal could not delete, under a leftover's name.
    void expectSettled(bool mayBeNew, bool mustBeNew)
    {
        const auto within = [](const FolderTree &part, const FolderTree &whole) {
            for (auto entry = part.cbegin(); entry != part.cend(); ++entry)
                if (whole.value(entry.key()) != entry.value())
                    return false;
            return true;
        };
        const FolderTree now = treeOf(m_folder);
        if (mustBeNew)
            EXPECT_EQ(now, NewSet);
        else if (!mayBeNew)
            EXPECT_EQ(now, m_old);
        else
            EXPECT_TRUE(now == m_old || now == NewSet) << "neither the old nor the new set";
        QStringList left = entriesOf(m_dir.path());
        left.removeAll(u".zovt.lock"_s);
        for (const QString &name : left.filter(QRegularExpression(u"^\\.zovt\\.leftover-\\d+$"_s))) {
            const FolderTree rest = treeOf(m_dir.filePath(name));
            EXPECT_TRUE(within(rest, m_old) || within(rest, NewSet)) << "a leftover of neither set";
            left.removeAll(name);
        }
        EXPECT_EQ(left, QStringList{u"zovt"_s});
    }

    // In memory where there is such a folder: the steps are recorded, not made durable, and a disk
    // busy with others' syncs would make each of the thousands of them slow.
    QTemporaryDir m_dir{(QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath()) +
                        u"/zovt-fault-XXXXXX"_s};
    QString m_folder = m_dir.filePath(u"zovt"_s);
    FolderTree m_old;
};

std::string describe(const Step &step)
{
    return step.call + ' ' + step.path + (step.target.empty() ? "" : " -> " + step.target);
}

std::string folderOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

} // namespace

// Every file-system step of an update (journal, keep-aside, the new set, accept, discard,
// rollback) fails or is killed in turn; the next start then finds the old set or the new one whole
// and nothing else of the update. A kill is also tried at every step of that start's recovery.
TEST_F(StagedFolderFaultTest, EveryStepFailingOrKilledLeavesTheOldSetOrTheNewOne)
{
    for (const Road road : {Road::Accept, Road::RollBack}) {
        const auto update = [&] { return play(road, m_folder, m_dir.path()); };
        const std::vector<Step> steps = stepsOf(update);
        ASSERT_GT(steps.size(), 20u);
        for (const Mode mode : {Mode::Fail, Mode::Kill}) {
            for (int at = 1; at <= int(steps.size()); ++at) {
                SCOPED_TRACE((road == Road::Accept ? "accept, " : "roll back, ") +
                             std::string(mode == Mode::Fail ? "failing " : "killed at ") +
                             describe(steps[size_t(at - 1)]));
                const auto recover = [&] { return StagedFolder::recover(m_folder, {u"zovt.zip"_s}) ? 0 : 1; };
                int recoveryKill = 1;
                for (;; ++recoveryKill) {
                    reset();
                    const int status = inChild(mode, at, update);
                    ASSERT_TRUE(mode == Mode::Kill ? WIFSIGNALED(status) : WIFEXITED(status));
                    const bool accepted =
                        WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 5);
                    // The next start is killed too, at one step after another, before the one after.
                    const bool startKilled =
                        mode == Mode::Kill && WIFSIGNALED(inChild(Mode::Kill, recoveryKill, recover));
                    SCOPED_TRACE(startKilled ? "start killed at its step " + std::to_string(recoveryKill)
                                             : "");
                    ASSERT_EQ(recover(), 0);
                    expectSettled(road == Road::Accept, accepted);
                    if (!startKilled)
                        break;
                }
            }
        }
    }
}

// What a power cut would undo: a rename that its folder was not synced after, a journal not on
// the disk before the old set moves, a new set not on the disk before the old one goes.
TEST_F(StagedFolderFaultTest, EveryRenameIsDurableBeforeTheNextStepBuildsOnIt)
{
    const QString base = QDir(m_dir.path()).canonicalPath();
    const std::string journal = QFile::encodeName(base + u"/.zovt.journal"_s).toStdString();
    const std::string discard = QFile::encodeName(base + u"/.zovt.discard"_s).toStdString();
    const std::string aside = QFile::encodeName(base + u"/.zovt.previous"_s).toStdString();
    for (const Road road : {Road::Accept, Road::RollBack}) {
        SCOPED_TRACE(road == Road::Accept ? "accept" : "roll back");
        const std::vector<Step> steps = stepsOf([&] { return play(road, m_folder, m_dir.path()); });
        bool journalSynced = false;
        bool journalFolderSynced = false;
        bool newSetSynced = false;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &step = steps[i];
            if (step.call == "fsync" && step.path == journal)
                journalSynced = true;
            if (step.call == "fsync" && journalSynced && step.path == folderOf(journal))
                journalFolderSynced = true;
            if (step.call == "syncfs")
                newSetSynced = true;
            if (step.call != "rename")
                continue;
            SCOPED_TRACE(describe(step));
            EXPECT_TRUE(journalFolderSynced) << "the old set moved before its journal was on the disk";
            if (step.path == aside && step.target == discard) {
                EXPECT_TRUE(newSetSynced) << "the old set went before the new one was on the disk";
            }
            size_t next = i + 1;
            while (next < steps.size() && steps[next].call != "fsync")
                ++next;
            ASSERT_LT(next, steps.size()) << "nothing synced after the rename";
            EXPECT_EQ(steps[next].path, folderOf(step.target)) << "the rename's folder was not synced";
            for (size_t between = i + 1; between < next; ++between)
                ADD_FAILURE() << "before the rename was durable: " << describe(steps[between]);
        }
    }
}
