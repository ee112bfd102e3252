// Windows in processes of their own (tests/window/WindowDriver.cpp): started from elsewhere, two
// at once on one folder, killed in the middle of an update.
#include "ScriptedServer.h"
#include "TestApplication.h"
#include "ZipBuilder.h"

#include "../files/FolderTree.h"
#include "platform/ProcessStart.h"
#include "platform/files/StagedFolder.h"
#include "platform/files/TreeRemoval.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Zovt::Test::ScriptedServer;
using Zovt::Test::ZipBuilder;

namespace {

// Builds a zip with the given number of small text files under set/. Member 7 is "set/7.txt" with
// the text "new 7"; after an update it is expected as "/7.txt", without its folder.
QByteArray archiveOf(int members)
{
    ZipBuilder zip;
    for (int i = 0; i < members; ++i)
        zip.add(ZipBuilder::dosFile("set/" + std::to_string(i) + ".txt", "new " + std::to_string(i)));
    const std::string bytes = zip.bytes();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The child of pid named name, if one runs.
qint64 childNamed(qint64 pid, const QByteArray &name)
{
    QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        QFile stat(processes.next() + u"/stat"_s);
        // A process may end between the listing and this open, so a failure just moves on to the
        // next one.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // A stat line reads "42 (winrar.exe) S 7 ...": pid, name, state, parent. The name itself
        // may hold blanks or brackets, so it is taken from the first opening bracket to the last
        // closing one.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skipping the bracket and the blank after it leaves the state in rest[0] and the parent's
        // pid in rest[1].
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1].toLongLong() == pid)
            return line.left(open).trimmed().toLongLong();
    }
    return 0;
}

// Where a symbolic link points, or an empty array if it cannot be read.
QByteArray linkTarget(const QByteArray &link)
{
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink() writes no terminating zero, so the length it returns decides where the text ends.
    return QByteArray(target, length > 0 ? length : 0);
}

// Running, not only a zombie nobody reaped yet.
bool alive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The state letter follows the last bracket and a blank. Z is a zombie and X a dead process;
    // both have stopped running although their entry still exists.
    return close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// The descriptors of process pid open on file, with the flags its fdinfo gives for each.
QMap<int, int> descriptorsOn(qint64 pid, const QString &file)
{
    QMap<int, int> found;
    const QString fds = u"/proc/%1/fd"_s.arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::decodeName(linkTarget(QFile::encodeName(fds + u'/' + fd))) != file)
            continue;
        QFile info(u"/proc/%1/fdinfo/%2"_s.arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = info.readAll();
        const QRegularExpressionMatch flags =
            QRegularExpression(u"flags:\\s*([0-7]+)"_s).match(QString::fromLatin1(text));
        found.insert(fd.toInt(), flags.hasMatch() ? flags.captured(1).toInt(nullptr, 8) : -1);
    }
    return found;
}

// Holds the program's folder, an unrelated working folder and a server for the connection check.
// Tests start real window processes on these folders and judge them by their output lines and by
// what is left on disk.
class UpdateProcessesTest : public ::testing::Test
{
protected:
    // Lays down the old set of two files and remembers it in m_old. The tests that loop call this
    // again by hand after removing the folders, to begin each round from the same state.
    void SetUp() override
    {
        putFile(m_program.path(), "zovt/old.txt", "old");
        putFile(m_program.path(), "zovt/sub/02.txt", "two");
        m_old = treeOf(schedules());
    }

    QString schedules() const { return m_program.filePath(u"zovt"_s); }

    // A window process started from workingFolder; with a server, it presses the update button.
    std::unique_ptr<QProcess> window(const QString &workingFolder,
                                     const ScriptedServer *broadcaster = nullptr, qint64 pressAt = 0)
    {
        // The first argument is the program's folder, which is separate from the working folder.
        // The others, given only for an update, are the archive's address, the address for the
        // connection check, the time to press in milliseconds since the epoch and the word "now",
        // which the kill test leaves out where it must catch the window before the unpack stage.
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(ZOVT_WINDOW_DRIVER));
        QStringList arguments{m_program.path()};
        if (broadcaster)
            arguments << broadcaster->url(u"/download/showtime.zip"_s)
                      << m_maker.url(u"/?qq=zovt_InternetCheckConnection"_s) << QString::number(pressAt)
                      << u"now"_s;
        process->setArguments(arguments);
        process->setWorkingDirectory(workingFolder);
        // Error output goes straight to the test's own, so standard output holds just the lines
        // that linesOf() reads.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    static QStringList linesOf(QProcess &process)
    {
        // Waiting for the end first makes sure the output read below is complete.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    static QStringList reportsIn(const QStringList &lines)
    {
        return lines.filter(QRegularExpression(u"^report "_s));
    }

    // What a fresh start finds: the old set or the new one whole, and nothing else of an update.
    void expectStartFindsOneWholeSet(const FolderTree &newSet)
    {
        // Started without a server, this window presses nothing: it only starts, lists and ends.
        auto fresh = window(m_elsewhere.path());
        const QStringList lines = linesOf(*fresh);
        EXPECT_TRUE(reportsIn(lines).isEmpty()) << lines.join(u'|').toStdString();
        const FolderTree now = treeOf(schedules());
        EXPECT_TRUE(now == m_old || now == newSet) << "a mix of the old and the new set, or neither";
        // The lock file may stay; a journal, a kept old set or an archive may not.
        EXPECT_EQ(entriesOf(m_program.path()), (QStringList{u".zovt.lock"_s, u"zovt"_s}));
        // The working folder must have stayed empty, so a test that puts files there cannot use
        // this check.
        EXPECT_TRUE(entriesOf(m_elsewhere.path()).isEmpty());
    }

    QTemporaryDir m_program;
    QTemporaryDir m_elsewhere;
    ScriptedServer m_maker;
    FolderTree m_old;
};

} // namespace

TEST_F(UpdateProcessesTest, StartedFromAnotherFolderTheUpdateWritesOnlyBesideTheProgram)
{
    // These names are the ones an update itself uses, so a path resolved against the working
    // folder would overwrite them.
    putFile(m_elsewhere.path(), "zovt.zip", "the user's own archive");
    putFile(m_elsewhere.path(), "zovt/mine.txt", "the user's own file");
    const FolderTree elsewhere = treeOf(m_elsewhere.path());
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", archiveOf(3))});

    auto process = window(m_elsewhere.path(), &broadcaster);
    const QStringList lines = linesOf(*process);

    // Two files of the old set are listed at the start and the three new members after the update.
    EXPECT_EQ(lines, (QStringList{u"listed 2"_s, u"pressed"_s, u"listed 3"_s}));
    EXPECT_EQ(treeOf(m_elsewhere.path()), elsewhere);
    EXPECT_EQ(treeOf(schedules()),
              (FolderTree{{"/0.txt", "new 0"}, {"/1.txt", "new 1"}, {"/2.txt", "new 2"}}));
    EXPECT_EQ(entriesOf(m_program.path()), (QStringList{u".zovt.lock"_s, u"zovt"_s}));
}

// Both press within a few milliseconds while the first one's archive is still coming.
TEST_F(UpdateProcessesTest, TwoWindowsPressingAtOnceMakeOneUpdateAndOneClearRefusal)
{
    const QByteArray archive = archiveOf(50);
    const FolderTree newSet = [&] {
        FolderTree tree;
        for (int i = 0; i < 50; ++i)
            tree["/" + QByteArray::number(i) + ".txt"] = "new " + QByteArray::number(i);
        return tree;
    }();
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        (void)Zovt::Platform::removeTree(QFile::encodeName(schedules()));
        SetUp();
        ScriptedServer::Answer slow = ScriptedServer::reply("HTTP/1.1 200 OK", archive);
        slow.pieceSize = slow.bytes.size() / 10 + 1;
        slow.pieceDelay = std::chrono::milliseconds(30);
        ScriptedServer broadcaster({slow, slow});
        const qint64 pressAt = QDateTime::currentMSecsSinceEpoch() + 1500;
        auto first = window(m_elsewhere.path(), &broadcaster, pressAt);
        auto second = window(m_elsewhere.path(), &broadcaster, pressAt);

        const QStringList lines = linesOf(*first) + linesOf(*second);
        EXPECT_EQ(reportsIn(lines), QStringList());
        EXPECT_EQ(lines.filter(u"status 另一个窗口"_s),
                  QStringList{u"status 另一个窗口正在更新电视节目列表,请稍后再试!"_s});
        EXPECT_EQ(broadcaster.requests().size(), 1);
        EXPECT_EQ(treeOf(schedules()), newSet);
        expectStartFindsOneWholeSet(newSet);
    }
}

// Killed in the download, in the five seconds before the unpack stage, while the extractor
// runs: the extractor ends with the window, and the next start finds the old set whole.
TEST_F(UpdateProcessesTest, AKilledWindowLeavesNothingOfItsUpdateAfterTheNextStart)
{
    struct Case
    {
        const char *what;
        int members;
        bool unpackNow;
        // Polled until it returns true; the window is killed right after that.
        std::function<bool(QProcess &)> killWhen;
    };
    // The old set is moved to this name once the new archive is saved, so its presence shows that
    // the download is over.
    const auto aside = [this](QProcess &) {
        return QFileInfo::exists(m_program.filePath(u".zovt.previous"_s));
    };
    // The journal marks the first stage and the folder set aside the second. The third case has
    // 20000 members to keep the extractor running long enough to be seen.
    const Case cases[] = {
        {"during the download", 3, false,
         [this](QProcess &) { return QFileInfo::exists(m_program.filePath(u".zovt.journal"_s)); }},
        {"in the five seconds", 3, false, aside},
        {"while the extractor runs", 20000, true,
         [](QProcess &process) { return childNamed(process.processId(), "winrar.exe") != 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)Zovt::Platform::removeTree(QFile::encodeName(m_program.path()));
        // removeTree() took the folder itself too, and SetUp() should find it in place again.
        QDir().mkpath(m_program.path());
        SetUp();
        ScriptedServer::Answer answer = ScriptedServer::reply("HTTP/1.1 200 OK", archiveOf(c.members));
        // Half the answer is held back, so the download cannot finish before the kill.
        if (std::string_view(c.what) == "during the download")
            answer.stallAfter = answer.bytes.size() / 2;
        ScriptedServer broadcaster({answer});

        // Built by hand and not through window(), because "now" has to depend on the case.
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(ZOVT_WINDOW_DRIVER));
        QStringList arguments{m_program.path(), broadcaster.url(u"/download/showtime.zip"_s),
                              m_maker.url(u"/?qq=zovt_InternetCheckConnection"_s), u"0"_s};
        if (c.unpackNow)
            arguments << u"now"_s;
        process->setArguments(arguments);
        process->setWorkingDirectory(m_elsewhere.path());
        process->start();
        ASSERT_TRUE(process->waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return c.killWhen(*process); }, 30000));
        // Looked up before the kill, since an orphan gets another parent and could no longer be
        // found by the window's pid. It is 0 if no extractor runs.
        const qint64 extractor = childNamed(process->processId(), "winrar.exe");
        // Stopped, it could not finish by itself before the check below.
        if (extractor)
            ::kill(pid_t(extractor), SIGSTOP);
        ::kill(pid_t(process->processId()), SIGKILL);
        // Also reaps the killed process.
        ASSERT_TRUE(process->waitForFinished());
        // A stopped process cannot run to its own end, so if it disappears it was killed along
        // with the window.
        if (extractor && !waitUntil([&] { return !alive(extractor); }, 3000)) {
            ADD_FAILURE() << "the extractor outlived the window";
            ::kill(pid_t(extractor), SIGKILL);
            // Gives the extractor time to go before the next window starts on the same folder.
            waitUntil([&] { return !alive(extractor); }, 3000);
        }

        expectStartFindsOneWholeSet({});
        // The call above got an empty tree as the new set, so it would accept an empty folder;
        // this check insists on the old files.
        EXPECT_EQ(treeOf(schedules()), m_old);
    }
}

// The extractor keeps the update's lock for as long as it runs, even past a killed window, and
// gets no other descriptor of the window's.
TEST_F(UpdateProcessesTest, AStartedProgramHoldsTheUpdateLockAndNothingElse)
{
    // Begins an update in the test's own process, which makes the test the holder of the lock that
    // is then handed on.
    Zovt::Platform::StagedFolder update(schedules());
    ASSERT_TRUE(update.begin().ok());
    const int lock = update.lockDescriptor();
    // The shell replaces itself with find, which prints its own open descriptors as lines such as
    // "5 /path/.zovt.lock". They go to error output, the stream this test reads back from the
    // outcome.
    const auto outcome = Zovt::Platform::runHidden(
        u"/bin/sh"_s, {u"-c"_s, u"exec find /proc/self/fd/ -mindepth 1 -printf '%f %l\\n' >&2"_s},
        m_program.path(), std::chrono::seconds(10), nullptr, lock);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message.toStdString();
    // Links under /proc show resolved paths, so the folder has to be resolved as well before
    // comparing.
    const QString folder = QDir(m_program.path()).canonicalPath();
    QStringList held = QString::fromUtf8(outcome.value().errorOutput).split(u'\n', Qt::SkipEmptyParts);
    // Past the standard three, less what find opened itself (its listing, its working folder).
    held = held.filter(QRegularExpression(u"^([3-9]|[1-9][0-9]+) (?!/proc/|"_s +
                                          QRegularExpression::escape(folder) + u"$)"_s));
    // What this process was itself given to pass on, and the lock.
    QStringList expected{u"%1 %2/.zovt.lock"_s.arg(lock).arg(folder)};
    // F_GETFD returns 0 when the close-on-exec flag is not set, so these are the descriptors a
    // started program inherits anyway. They are expected in the child and do not count against the
    // update.
    for (const QString &fd :
         QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.toInt() > 2 && fd.toInt() != lock && ::fcntl(fd.toInt(), F_GETFD) == 0)
            expected.append(fd + u' ' +
                            QFile::decodeName(linkTarget(QFile::encodeName(u"/proc/self/fd/"_s + fd))));
    // The two listings come in no common order, so both are sorted.
    held.sort();
    expected.sort();
    EXPECT_EQ(held, expected);
    ASSERT_TRUE(update.rollBack().ok());
}

// While the window's extractor runs, it holds the update's lock under the window's own number, and
// the window's descriptor still closes on exec, so nothing else the window starts gets it.
TEST_F(UpdateProcessesTest, TheWindowHandsItsUpdateLockToTheExtractorAloneWhileItRuns)
{
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", archiveOf(20000))});
    auto process = window(m_elsewhere.path(), &broadcaster);
    qint64 extractor = 0;
    ASSERT_TRUE(
        waitUntil([&] { return (extractor = childNamed(process->processId(), "winrar.exe")) != 0; }, 30000));
    ::kill(pid_t(extractor), SIGSTOP);
    const QString lock = QDir(m_program.path()).canonicalPath() + u"/.zovt.lock"_s;
    const QMap<int, int> windowHolds = descriptorsOn(process->processId(), lock);
    const QMap<int, int> extractorHolds = descriptorsOn(extractor, lock);
    ::kill(pid_t(extractor), SIGCONT);

    ASSERT_EQ(windowHolds.size(), 1);
    EXPECT_NE(windowHolds.first() & O_CLOEXEC, 0)
        << "the window's lock would pass to whatever it starts next";
    EXPECT_EQ(extractorHolds.keys(), windowHolds.keys()) << "the extractor does not hold the lock";
    EXPECT_EQ(linesOf(*process), (QStringList{u"listed 2"_s, u"pressed"_s, u"listed 20000"_s}));
}
