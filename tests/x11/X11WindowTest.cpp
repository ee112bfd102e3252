#include "AccessibilityBus.h"
#include "QtPrinting.h"
#include "ScriptedServer.h"
#include "WindowProcess.h"
#include "WindowUnderTest.h"
#include "X11Display.h"
#include "ZipBuilder.h"

#include "extractor/Extractor.h"
#include "platform/files/TreeRemoval.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Zovt::Test::ScreenRect;
using Zovt::Test::ScriptedServer;
using Zovt::Test::WindowProcess;
using Zovt::Test::X11Display;
using Zovt::Test::ZipBuilder;

namespace {

constexpr std::uint32_t Red = 0xff0000;

QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QByteArray scheduleArchive()
{
    return bytesOf(ZipBuilder().add(ZipBuilder::dosFile("01.txt", "19:00\r\n")).bytes());
}

// 256u << 20 is 268435456 bytes, or 256 MiB; enterWait asks for twice that, 512 MiB, of free
// space.
constexpr std::uintmax_t ExtractedBytes = 256u << 20;

// An archive whose unpacking writes for a good while.
const QByteArray &slowArchive()
{
    // Built once and shared by the runs that need it. A run of spaces deflates to very little, so
    // the download is short while the unpacking still has to write the full size.
    static const QByteArray archive =
        bytesOf(ZipBuilder()
                    .add(ZipBuilder::dosFile("01.txt", "19:00\r\n"))
                    .add(ZipBuilder::deflatedFile("huge.txt", std::string(ExtractedBytes, ' ')))
                    .bytes());
    return archive;
}

// The whole answer at once, but for its last `dripped` bytes, which come one a second.
ScriptedServer::Answer dripping(const QByteArray &body, qsizetype dripped)
{
    ScriptedServer::Answer answer = ScriptedServer::reply("HTTP/1.1 200 OK", body);
    answer.pieceSize = 1;
    answer.pieceDelay = 1s;
    // With an answer of 500 bytes and 6 to drip, the pieces start at byte 494 and the rest takes
    // about 6 s.
    answer.piecesFrom = answer.bytes.size() - dripped;
    return answer;
}

struct CloseRequest
{
    const char *what;
    // 0 can serve as the mark because it is no real signal: kill() with 0 delivers nothing.
    int signal; // 0: the window manager's close
};
const CloseRequest closeRequests[] = {
    {"the window manager's close", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

} // namespace

class X11WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, which matters here because
        // the display's methods need a connection.
        ASSERT_TRUE(m_display.connected()) << "needs an X server (DISPLAY)";
        ASSERT_TRUE(m_folder.isValid());
        // The set that is there before the update, with a subfolder so that a loss below the top
        // level shows too. expectOldSchedulesAlone looks for exactly these two files.
        write(QStringLiteral("zovt/old.txt"), "old");
        write(QStringLiteral("zovt/sub/02.txt"), "two");
    }

    void write(const QString &relativePath, const QByteArray &bytes) const
    {
        const QString path = m_folder.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Starts the window, which presses the update button at once; without a broadcaster it only
    // starts.
    void startWindow(const ScriptedServer *broadcaster)
    {
        m_window = std::make_unique<WindowProcess>(std::vector<std::string>{
            m_folder.path().toStdString(),
            broadcaster ? broadcaster->url(QStringLiteral("/download/showtime.zip")).toStdString() : "",
            m_maker.url(QStringLiteral("/?qq=zovt_InternetCheckConnection")).toStdString()});
        const std::optional<std::string> window = m_window->waitForLine("window", 20s);
        ASSERT_TRUE(window);
        std::istringstream(*window) >> m_windowId >> m_place.x >> m_place.y >> m_place.width >>
            m_place.height;
        const std::optional<std::string> link = m_window->waitForLine("link", 1s);
        ASSERT_TRUE(link);
        std::istringstream(*link) >> m_linkX >> m_linkY;
    }

    enum class Wait
    {
        Transfer,    // an archive whose last bytes come one a second
        ExtractorRun // the extractor stopped while it writes, for as long as the test wants
    };

    // Starts the window and lets it get into the wait; gives the stopped extractor's process.
    pid_t enterWait(Wait wait, qsizetype drippedBytes = 0)
    {
        if (wait == Wait::ExtractorRun &&
            std::filesystem::space(m_folder.path().toStdString()).available < 2 * ExtractedBytes) {
            ADD_FAILURE() << "less than " << (2 * ExtractedBytes >> 20) << " MiB free in "
                          << m_folder.path().toStdString();
            return -1;
        }
        m_broadcaster = std::make_unique<ScriptedServer>(QList<ScriptedServer::Answer>{
            wait == Wait::Transfer ? dripping(scheduleArchive(), drippedBytes)
                                   : ScriptedServer::reply("HTTP/1.1 200 OK", slowArchive())});
        startWindow(m_broadcaster.get());
        if (HasFatalFailure())
            return -1;
        if (wait == Wait::Transfer) {
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(m_broadcaster->requests().size(), 1);
            return -1;
        }
        const pid_t extractor = stopExtractorWhileItWrites();
        [&] { ASSERT_GT(extractor, 0) << "no extractor seen writing"; }();
        return extractor;
    }

    // The click on the link was handled, after the line `after`, and nothing went wrong; once the
    // update is through, the window closes as usual.
    void expectClickHandledAfter(const std::string &after)
    {
        ASSERT_TRUE(m_window->waitForLine("opened", 30s));
        ASSERT_TRUE(m_window->waitForLine(after, 30s));
        ASSERT_TRUE(m_window->waitForLine("unpacked", 30s));
        // Taken after all three lines have come, so both words are in the copy and their positions
        // can be compared. In a transfer run the words may be window, link, fetched, opened,
        // unpacked: fetched at 2 is before opened at 3.
        const std::vector<std::string> words = m_window->words();
        const auto at = [&](const std::string &word) { return std::find(words.begin(), words.end(), word); };
        EXPECT_LT(at(after), at("opened"));
        EXPECT_EQ(at("error"), words.end());
        m_display.requestClose(m_windowId);
        // The close request is sent only after the update is through, so an exit code of 0 here
        // stands for an ordinary end.
        EXPECT_EQ(m_window->waitForExit(5s), 0);
    }

    // What a window manager sees of a window that is alive: it answers pings at once and paints
    // what another window uncovers.
    void expectAnswering()
    {
        for (int i = 0; i < 3; ++i) {
            const auto answer = m_display.ping(m_windowId, 2s);
            ASSERT_TRUE(answer) << "no answer to a ping";
            EXPECT_LE(answer->count(), 200);
            std::cout << "ping answered in " << answer->count() << " ms\n";
            std::this_thread::sleep_for(50ms);
        }
        const int left = m_display.cover(m_place, Red, 150ms);
        const auto uncovered = std::chrono::steady_clock::now();
        ASSERT_GT(left, m_place.width * m_place.height / 2)
            << "the cover left nothing of itself behind, so repainting shows nothing";
        while (m_display.countPixels(m_place, Red) > 0 && std::chrono::steady_clock::now() - uncovered < 2s)
            std::this_thread::sleep_for(5ms);
        const auto repainted = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - uncovered);
        EXPECT_EQ(m_display.countPixels(m_place, Red), 0) << "not repainted after being uncovered";
        EXPECT_LE(repainted.count(), 500);
        std::cout << "repainted " << repainted.count() << " ms after being uncovered\n";
    }

    void clickLink() const
    {
        // xdotool moves the pointer and clicks through the X server, so the window gets the click
        // as it would from a mouse. --sync waits until the pointer has moved, otherwise the click
        // could land at the old place. The coordinates come from the link line, so the window must
        // not have moved since.
        const std::string command = "xdotool mousemove --sync " + std::to_string(m_linkX) + ' ' +
                                    std::to_string(m_linkY) + " click 1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Sends the close request; how long until the program ended, or nothing after 10 s.
    std::optional<std::chrono::milliseconds> closeAndTime(const CloseRequest &request)
    {
        const auto asked = std::chrono::steady_clock::now();
        if (request.signal)
            ::kill(m_window->pid(), request.signal);
        else
            m_display.requestClose(m_windowId);
        // The wait polls every millisecond, so the measured time is at most slightly longer than
        // the real one.
        const std::optional<int> status = m_window->waitForExit(10s);
        if (!status)
            return std::nullopt;
        // 0 means that the program left its event loop in the ordinary way; a process that SIGTERM
        // simply killed would give -15.
        EXPECT_EQ(*status, 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     asked);
    }

    // Starts the window without an update and closes it once what an earlier update left to delete
    // is gone, however long that takes; the window shows at once meanwhile.
    void startAndSettle()
    {
        startWindow(nullptr);
        ASSERT_FALSE(HasFatalFailure());
        closeOnceSettled();
    }

    void closeOnceSettled()
    {
        const QString journal = m_folder.filePath(QStringLiteral(".zovt.journal"));
        // A disk busy with others' syncs can take minutes for 20,000 unlinks.
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        while (QFileInfo::exists(journal) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(QFileInfo::exists(journal)) << "what was left is not deleted after 600 s";
        m_display.requestClose(m_windowId);
        EXPECT_EQ(m_window->waitForExit(5s), 0);
    }

    // Only the old set is in the folder, as it was, and the update lock's file.
    void expectOldSchedulesAlone() const
    {
        const QDir folder(m_folder.path());
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        QStringList entries = folder.entryList(all);
        entries.removeAll(QStringLiteral(".zovt.lock"));
        EXPECT_EQ(entries, QStringList{QStringLiteral("zovt")});
        expectOldSchedulesBack();
    }

    // The old set is back in the schedule folder, as it was.
    void expectOldSchedulesBack() const
    {
        const QDir folder(m_folder.path());
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        EXPECT_EQ(QDir(folder.filePath(QStringLiteral("zovt"))).entryList(all, QDir::Name),
                  (QStringList{QStringLiteral("old.txt"), QStringLiteral("sub")}));
        QFile old(folder.filePath(QStringLiteral("zovt/old.txt")));
        EXPECT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "old");
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("zovt/sub/02.txt"))));
    }

    // The extractor the window started, once it writes its first big member; stopped, so its run
    // lasts as long as the test wants.
    pid_t stopExtractorWhileItWrites()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t extractor = extractorPid();
            // Both conditions are needed: the process appears before it has written anything, and
            // the file shows that it has reached the big member.
            if (extractor > 0 && writingHugeMember()) {
                ::kill(extractor, SIGSTOP);
                // SIGSTOP cannot be caught or ignored, so the extractor stays where it is until it
                // gets SIGCONT or is killed. The window goes on waiting for it meanwhile.
                return extractor;
            }
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

    pid_t extractorPid() const
    {
        namespace fs = std::filesystem;
        // Linux lists children under the thread that started them, so the tasks are all walked and
        // it does not matter which thread launched the extractor.
        const fs::path tasks = "/proc/" + std::to_string(m_window->pid()) + "/task";
        // With the error code, a process that is already gone gives an empty walk and -1 instead
        // of an exception.
        std::error_code error;
        for (const fs::directory_entry &task : fs::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            pid_t child;
            while (children >> child) {
                std::ifstream commandLine("/proc/" + std::to_string(child) + "/cmdline");
                // The arguments in cmdline are separated by null bytes. Reading through iterators
                // keeps them, so the search covers the whole command line and not just its first
                // argument.
                const std::string text((std::istreambuf_iterator<char>(commandLine)), {});
                if (text.find("winrar.exe") != std::string::npos)
                    return child;
            }
        }
        return -1;
    }

    // The extractor writes a new name in place, one already taken through a temporary.
    bool writingHugeMember() const
    {
        const QString prefix = QString::fromLatin1(Zovt::Extractor::TempFilePrefix);
        // Either name means that writing has begun. Hidden files are included because a temporary
        // name may start with a dot.
        return !QDir(m_folder.filePath(QStringLiteral("zovt")))
                    .entryList({prefix + u'*', QStringLiteral("huge.txt")}, QDir::Files | QDir::Hidden)
                    .isEmpty();
    }

    // Members are destroyed in reverse order, which matters here: the window process is killed
    // before the servers it talks to go, and before its folder is removed.
    X11Display m_display;
    QTemporaryDir m_folder;
    // Stands in for the address at which the program checks its connection; it lives as long as
    // the fixture, while m_broadcaster is replaced by each enterWait.
    ScriptedServer m_maker;
    std::unique_ptr<ScriptedServer> m_broadcaster;
    std::unique_ptr<WindowProcess> m_window;
    std::uint32_t m_windowId = 0;
    ScreenRect m_place;
    int m_linkX = 0;
    int m_linkY = 0;
};

TEST_F(X11WindowTest, DuringATransferTheWindowAnswersAndAClickIsHandledAfterIt)
{
    // Six dripped bytes keep the transfer going for about 6 s, long enough for the pings, the
    // cover and the click to fall inside it.
    enterWait(Wait::Transfer, 6);
    ASSERT_FALSE(HasFatalFailure());

    expectAnswering();
    clickLink();
    // Gives a click that is wrongly let through the time to show. The checks that follow wait 0
    // ms, so they only look at lines already printed.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(m_window->waitForLine("fetched", 0ms)) << "the transfer should still run";
    EXPECT_FALSE(m_window->waitForLine("opened", 0ms)) << "a click was handled inside the transfer";

    expectClickHandledAfter("fetched");
    EXPECT_TRUE(QFile::exists(m_folder.filePath(QStringLiteral("zovt/01.txt"))));
}

TEST_F(X11WindowTest, DuringAnExtractorRunTheWindowAnswersAndAClickIsHandledAfterIt)
{
    // The extractor stands still until the SIGCONT below, so the unpack stage cannot end by itself
    // while the window is being checked.
    const pid_t extractor = enterWait(Wait::ExtractorRun);
    ASSERT_FALSE(HasFatalFailure());

    expectAnswering();
    clickLink();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(m_window->waitForLine("opened", 0ms)) << "a click was handled inside the unpack stage";
    ::kill(extractor, SIGCONT);

    expectClickHandledAfter("unpacked");
    EXPECT_TRUE(QFile::exists(m_folder.filePath(QStringLiteral("zovt/huge.txt"))));
}

TEST_F(X11WindowTest, ACloseRequestEndsTheWaitAndTheProgramWithinASecondAndKeepsTheSchedules)
{
    for (const auto &[wait, waitName] :
         {std::pair{Wait::Transfer, "a transfer"}, {Wait::ExtractorRun, "an extractor run"}})
        for (const CloseRequest &request : closeRequests) {
            SCOPED_TRACE(std::string(request.what) + " during " + waitName);
            const pid_t extractor = enterWait(wait, 20);
            ASSERT_FALSE(HasFatalFailure());

            const auto took = closeAndTime(request);
            ASSERT_TRUE(took) << "still running 10 s after the close request";
            EXPECT_LE(took->count(), 1000);
            std::cout << request.what << " during " << waitName << ": ended " << took->count()
                      << " ms after it\n";
            EXPECT_EQ(m_window->waitForLine("error", 0ms), std::nullopt);
            if (extractor > 0) {
                EXPECT_NE(::kill(extractor, 0), 0) << "the extractor outlived the program";
            }
            // What was unpacked stepped aside whole; the next start deletes it.
            expectOldSchedulesBack();
            startAndSettle();
            expectOldSchedulesAlone();
        }
}

// The old set goes after the new one is listed; for a large one that takes seconds, which a close
// request cuts short, leaving the rest to the next start. That start shows its window at once, as
// fast whatever is left, and deletes the rest while it answers.
TEST_F(X11WindowTest, ACloseRequestWhileALargeOldSetGoesEndsTheProgramAndTheNextStartFinishes)
{
    constexpr int OldChannels = 20000;
    const QString discard = m_folder.filePath(QStringLiteral(".zovt.discard"));
    const auto oldEntriesLeft = [&] { return QDir(discard).entryList(QDir::Files).size(); };
    const struct
    {
        const char *when;
        std::function<bool()> reached;
    } moments[] = {
        {"once the new set is accepted", [&] { return QFileInfo::exists(discard); }},
        {"once the old set is going",
         [&] { return QFileInfo::exists(discard) && oldEntriesLeft() < OldChannels; }},
    };
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.when);
        ASSERT_TRUE(
            Zovt::Platform::removeTree(QFile::encodeName(m_folder.filePath(QStringLiteral("zovt")))).ok());
        // Whatever an earlier moment that failed left.
        for (const char *left : {".zovt.discard", ".zovt.journal"})
            (void)Zovt::Platform::removeTree(QFile::encodeName(m_folder.filePath(QString::fromLatin1(left))));
        for (int i = 0; i < OldChannels; ++i)
            write(QStringLiteral("zovt/%1.txt").arg(i + 100, 5, 10, QLatin1Char('0')), QByteArray(300, ' '));
        // On the disk, as a user's old set has long been: its deletion waits for no writeback.
        if (const int fd = ::open(QFile::encodeName(m_folder.path()).constData(), O_RDONLY | O_DIRECTORY);
            fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        m_broadcaster = std::make_unique<ScriptedServer>(
            QList<ScriptedServer::Answer>{ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
        startWindow(m_broadcaster.get());
        ASSERT_FALSE(HasFatalFailure());

        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!moment.reached() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(moment.reached()) << "not reached within 30 s";
        const auto took = closeAndTime(closeRequests[0]);
        ASSERT_TRUE(took) << "still running 10 s after the close request";
        EXPECT_LE(took->count(), 1000);
        std::cout << "closed " << moment.when << ": ended " << took->count() << " ms after the request, "
                  << oldEntriesLeft() << " old files left\n";
        EXPECT_EQ(m_window->waitForLine("error", 0ms), std::nullopt);
        EXPECT_EQ(m_window->waitForLine("listed", 2s), "1");
        EXPECT_GT(oldEntriesLeft(), 0) << "the close did not cut the deletion short";
        EXPECT_TRUE(QFileInfo::exists(m_folder.filePath(QStringLiteral(".zovt.journal"))));

        startWindow(nullptr);
        ASSERT_FALSE(HasFatalFailure());
        const auto answer = m_display.ping(m_windowId, 2s);
        EXPECT_TRUE(answer) << "no answer to a ping while the rest goes";
        closeOnceSettled();
        EXPECT_EQ(m_window->waitForLine("listed", 2s), "1");
        QStringList entries = QDir(m_folder.path()).entryList(all);
        entries.removeAll(QStringLiteral(".zovt.lock"));
        EXPECT_EQ(entries, QStringList{QStringLiteral("zovt")});
        EXPECT_EQ(QDir(m_folder.filePath(QStringLiteral("zovt"))).entryList(all),
                  QStringList{QStringLiteral("01.txt")});
    }
}

// A screen reader reads the status line over the accessibility bus in every wait, as the window
// manager pings: the transfer, the extractor's run, and the old set's deletion, however that runs.
// A deletion over before a read came is tried again with twice the files.
TEST_F(X11WindowTest, DuringEveryWaitTheWindowAnswersTheAccessibilityBus)
{
    Zovt::Test::AccessibilityBus bus;
    if (!bus.unavailable().isEmpty())
        GTEST_SKIP() << "no accessibility bus: " << bus.unavailable().toStdString();

    const QString discard = m_folder.filePath(QStringLiteral(".zovt.discard"));
    int oldChannels = 0;
    const auto deleting = [&] {
        return QFileInfo::exists(discard) && QDir(discard).entryList(QDir::Files).size() < oldChannels;
    };
    const auto largeOldSet = [&](int attempt) {
        for (const char *name : {"zovt", ".zovt.discard", ".zovt.previous"}) {
            if (const QString path = m_folder.filePath(QLatin1String(name)); QFileInfo::exists(path)) {
                ASSERT_TRUE(Zovt::Platform::removeTree(QFile::encodeName(path)).ok()) << name;
            }
        }
        QFile::remove(m_folder.filePath(QStringLiteral(".zovt.journal")));
        oldChannels = 5000 << attempt;
        for (int i = 0; i < oldChannels; ++i)
            write(QStringLiteral("zovt/%1.txt").arg(i + 100, 6, 10, QLatin1Char('0')), QByteArray(300, ' '));
        m_broadcaster =
            std::make_unique<ScriptedServer>(QList<ScriptedServer::Answer>{dripping(scheduleArchive(), 10)});
        startWindow(m_broadcaster.get());
    };
    const struct
    {
        const char *wait;
        QString status;
        std::function<void(int attempt)> enter;
        std::function<bool()> inside;
    } waits[] = {
        {"a transfer", QStringLiteral("正在更新数请稍后..."), [&](int) { enterWait(Wait::Transfer, 30); },
         [&] { return !m_window->waitForLine("fetched", 0ms); }},
        {"an extractor run", QStringLiteral("下载完毕,程序正在更新本地数据请稍后..."),
         [&](int) { enterWait(Wait::ExtractorRun); }, [] { return true; }}, // stopped until the close
        {"the old set's deletion", QStringLiteral("共1个频道 "), largeOldSet, deleting},
    };
    for (const auto &wait : waits) {
        SCOPED_TRACE(wait.wait);
        int readsInside = 0;
        for (int attempt = 0; attempt < 3 && readsInside == 0; ++attempt) {
            wait.enter(attempt);
            ASSERT_FALSE(HasFatalFailure());
            const auto application = bus.application(m_window->pid(), 20s);
            ASSERT_TRUE(application) << "the window is not on the accessibility bus";
            const auto statusBar = bus.find(*application, QStringLiteral("status bar"));
            ASSERT_TRUE(statusBar) << "no status bar on the accessibility bus";

            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!wait.inside() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            for (int read = 0; read < 3 && wait.inside(); ++read) {
                const auto answer = bus.property(*statusBar, QStringLiteral("Name"), 10s);
                ASSERT_TRUE(answer) << "no answer to a status read";
                readsInside += wait.inside();
                EXPECT_LE(answer->took.count(), 200);
                EXPECT_TRUE(answer->values.value(0).toString().startsWith(wait.status))
                    << answer->values.value(0).toString().toStdString();
                std::cout << "status read during " << wait.wait << " answered in " << answer->took.count()
                          << " ms\n";
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(closeAndTime(closeRequests[0]));
        }
        EXPECT_GT(readsInside, 0) << "the wait ended before a read was answered";
    }
}

// What Orca does to read a text line by line: the line at an offset, then the line at its end.
TEST_F(X11WindowTest, TheScheduleIsReadLineByLineOverTheAccessibilityBus)
{
    Zovt::Test::AccessibilityBus bus;
    if (!bus.unavailable().isEmpty())
        GTEST_SKIP() << "no accessibility bus: " << bus.unavailable().toStdString();
    // A hundred lines over two of the pane's paragraphs, then one it cuts in two.
    QByteArray file;
    QStringList lines;
    for (int i = 1; i <= 100; ++i) {
        file += QByteArray::number(i) + ":00 channel " + QByteArray::number(i) + "\r\n";
        lines.append(QStringLiteral("%1:00 channel %1\n").arg(i));
    }
    file += QByteArray(4097, 'c') + "\r\nend";
    lines << QString(4096, u'c') + u'\n' << QStringLiteral("c\n") << QStringLiteral("end");
    ASSERT_TRUE(QDir(m_folder.filePath(QStringLiteral("zovt"))).removeRecursively());
    write(QStringLiteral("zovt/01.txt"), file);
    startWindow(nullptr);
    ASSERT_FALSE(HasFatalFailure());

    const auto application = bus.application(m_window->pid(), 20s);
    ASSERT_TRUE(application) << "the window is not on the accessibility bus";
    const auto list = bus.find(*application, QStringLiteral("list"), QStringLiteral("电视节目目录"));
    ASSERT_TRUE(list);
    const auto entry = bus.child(*list, 0);
    ASSERT_TRUE(entry);
    const auto place = bus.extents(*entry);
    ASSERT_TRUE(place && !place->isEmpty());
    const std::string command = "xdotool mousemove --sync " + std::to_string(place->center().x()) + ' ' +
                                std::to_string(place->center().y()) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto pane = bus.find(*application, QStringLiteral("text"), QStringLiteral("详细信息"));
    ASSERT_TRUE(pane);

    const QString whole = lines.join(QString());
    QString shown;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (shown != whole && std::chrono::steady_clock::now() < deadline) {
        const auto text = bus.call(*pane, QStringLiteral("Text"), QStringLiteral("GetText"), {0, -1});
        ASSERT_TRUE(text);
        shown = text->values.value(0).toString();
    }
    EXPECT_EQ(shown, whole);
    constexpr uint LineStart = 5; // ATSPI_TEXT_BOUNDARY_LINE_START
    QStringList read;
    for (int offset = 0; offset < whole.size() && read.size() <= lines.size();) {
        const auto line =
            bus.call(*pane, QStringLiteral("Text"), QStringLiteral("GetTextAtOffset"), {offset, LineStart});
        ASSERT_TRUE(line && line->values.size() == 3);
        read.append(line->values[0].toString());
        EXPECT_EQ(line->values[1].toInt(), offset);
        ASSERT_GT(line->values[2].toInt(), offset) << "the reader stalls at " << offset;
        offset = line->values[2].toInt();
    }
    EXPECT_EQ(read, lines);
    m_display.requestClose(m_windowId);
    EXPECT_EQ(m_window->waitForExit(5s), 0);
}

// The program's own start-up: an error box shown before any window closes on a close request as
// one shown later does, and the program ends as after the box's OK instead of being killed.
TEST_F(X11WindowTest, ASignalWhileAStartsErrorBoxIsOpenEndsTheProgram)
{
    // Named as its schedule folder would be, the copy keeps its schedules in the per-user folder,
    // which cannot be made below a file.
    QTemporaryDir place;
    const QString program = place.filePath(QStringLiteral("zovt"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZOVT_PROGRAM), program));
    const QString notAFolder = place.filePath(QStringLiteral("data"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(notAFolder));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previousData); });
    for (const CloseRequest &request : closeRequests) {
        if (!request.signal)
            continue;
        SCOPED_TRACE(request.what);
        WindowProcess started(program.toStdString(), {});
        ASSERT_TRUE(started.waitForLine("ZOVT电视节目预告系统:", 20s)) << "no error box";
        // The box is open once its loop runs; a request before that waits for it.
        std::this_thread::sleep_for(200ms);
        const auto asked = std::chrono::steady_clock::now();
        ::kill(started.pid(), request.signal);
        EXPECT_EQ(started.waitForExit(5s), EXIT_FAILURE);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        EXPECT_LE(took.count(), 1000);
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--window")
        return Zovt::Test::runWindowUnderTest(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The accessibility bus's client needs the application object.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
