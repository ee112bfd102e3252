#include "WindowFixture.h"

#include "ImmutableFlag.h"
#include "ScriptedServer.h"
#include "TestMounts.h"
#include "ZipBuilder.h"
#include "res.h"

#include "platform/files/TreeRemoval.h"
#include "platform/files/StagedFolder.h"
#include "platform/net/HttpClient.h"
#include <QDirIterator>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;
using Zovt::Test::ScriptedServer;
using Zovt::Test::ZipBuilder;

namespace {

// The status text while the archive is being fetched; it also stays when a transfer fails before
// its body is complete.
const QString Working = u"正在更新数请稍后..."_s;
const QString Downloaded = u"下载完毕,程序正在更新本地数据请稍后..."_s;

// "湖南卫视" and "新闻联播" in code page 936.
const std::string HunanGbk = "\xba\xfe\xc4\xcf\xce\xc0\xca\xd3";
// The raw bytes go into the archive, so the program has to convert them before the text appears in
// the pane.
const std::string NewsGbk = "\xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5";

QByteArray scheduleArchive()
{
    ZipBuilder zip;
    zip.add(ZipBuilder::dosFile("01.txt", "19:00 " + NewsGbk + "\r\n"))
        .add(ZipBuilder::dosFile("difang\\hunan" + HunanGbk + ".txt", "hunan"))
        .add(ZipBuilder::utf8File("showtime/ZOVT-5.txt", "five"));
    const std::string bytes = zip.bytes();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Wraps a body in an HTTP answer of two chunks. Sizes are written in hexadecimal: a body of 101
// bytes becomes chunks of 50 and 51 bytes, announced as 32 and 33, and a chunk of size 0 ends it.
QByteArray chunked(const QByteArray &body)
{
    const qsizetype half = body.size() / 2;
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(half, 16) + "\r\n" +
           body.left(half) + "\r\n" + QByteArray::number(body.size() - half, 16) + "\r\n" + body.mid(half) +
           "\r\n0\r\n\r\n";
}

// The given bytes, then the server closes the connection.
ScriptedServer::Answer cutOff(const QByteArray &bytes)
{
    ScriptedServer::Answer answer;
    answer.bytes = bytes;
    answer.closeAfter = true;
    return answer;
}

// Every text the status line showed, as it painted, without repeats.
class StatusLog : public QObject
{
public:
    explicit StatusLog(QLabel *line) : m_line(line) { line->installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the last noted text is compared, so a text that returns after another one is noted
        // again.
        if (event->type() == QEvent::Paint && (m_shown.isEmpty() || m_shown.last() != m_line->text()))
            m_shown.append(m_line->text());
        return false;
    }
    QStringList m_shown;

private:
    QLabel *m_line;
};

} // namespace

class UpdateRoadTest : public WindowFixture
{
protected:
    // The old set has two files, one of them in a subfolder, so a kept set shows as two channels.
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile(u"zovt/old.txt"_s, "old");
        writeFile(u"zovt/sub/02.txt"_s, "two");
    }

    // Starts the window with its design's addresses pointed at the loopback servers.
    void startAgainst(const ScriptedServer &broadcaster, const QString &checkAddress = {})
    {
        // The window must exist before its fields can be changed, and both addresses must be set
        // before the button is pressed. Without an address of its own, the connection check goes
        // to m_maker and succeeds.
        start();
        widget<QLineEdit>("Edit1")->setText(broadcaster.url(u"/download/showtime.zip"_s));
        m_form->setProperty("checkAddress", checkAddress.isEmpty()
                                                ? m_maker.url(u"/?qq=zovt_InternetCheckConnection"_s)
                                                : checkAddress);
    }

    void pressUpdate() { QTest::mouseClick(widget<QPushButton>("ButtonDowndate"), Qt::LeftButton); }

    QTimer *unpackTimer() const { return m_form->findChild<QTimer *>(u"Timerjieyasuo"_s); }
    bool pagesEnabled() const { return widget<QTabWidget>("PageControl1")->isEnabled(); }
    // old.txt stands for the whole old set: no archive of these tests contains that name.
    bool oldSchedulesKept() const { return QFile::exists(schedules() + u"/old.txt"_s); }

    // Lets the armed unpack timer fire now instead of in five seconds.
    void fireUnpackTimer()
    {
        QTimer *timer = unpackTimer();
        ASSERT_TRUE(timer->isActive());
        ASSERT_EQ(timer->interval(), 5000);
        timer->start(0);
        ASSERT_TRUE(waitUntil([&] { return !timer->isActive(); }, 70000));
        ASSERT_TRUE(waitForTheUpdateButton());
    }

    // It comes back once what the road left to delete is gone, in the background.
    bool waitForTheUpdateButton() const
    {
        return waitUntil([&] { return widget<QPushButton>("ButtonDowndate")->isEnabled(); }, 120000);
    }

    // Uses a window of its own and destroys it again, so the caller can start the one it wants to
    // test.
    QStringList channelNamesOfOldSet()
    {
        start();
        const QStringList names = channelNames();
        m_form.reset();
        return names;
    }

    // Names of the working files an update has put in place and should have removed. An empty list
    // means it cleaned up after itself.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString &name : {u"zovt.zip"_s, u"winrar.exe"_s, u"zovt/del.bat"_s, u"del.bat"_s})
            if (QFileInfo::exists(folder() + u'/' + name))
                found.append(name);
        return found;
    }

    ScriptedServer m_maker;
};

TEST_F(UpdateRoadTest, CompleteUpdateReplacesTheSchedulesAndLeavesOnlyTheUnpackedFiles)
{
    const QByteArray archive = scheduleArchive();
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", archive)});
    startAgainst(broadcaster);

    pressUpdate();

    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_EQ(statusLine(), Downloaded);
    auto *progress = widget<QProgressBar>("ProgressBar1");
    EXPECT_EQ(progress->maximum(), archive.size());
    EXPECT_EQ(progress->value(), archive.size());
    EXPECT_FALSE(pagesEnabled());
    EXPECT_TRUE(widget<QPushButton>("ButtonDowndate")->isEnabled());
    EXPECT_FALSE(oldSchedulesKept()) << "the old schedules step aside once the new archive is saved";
    EXPECT_TRUE(QFile::exists(folder() + u"/.zovt.previous/old.txt"_s));
    QFile saved(folder() + u"/zovt.zip"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), archive);
    ASSERT_EQ(broadcaster.requests().size(), 1);
    EXPECT_EQ(broadcaster.requests()[0], "GET /download/showtime.zip HTTP/1.1\r\n"
                                         "Content-Type: text/html\r\n"
                                         "Host: 127.0.0.1:" +
                                             QByteArray::number(broadcaster.port()) +
                                             "\r\n"
                                             "Accept: text/html, */*\r\n"
                                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                             "\r\n");

    // Whether the old set was still on its way out each time the list was filled.
    QList<bool> oldSetGoingAtFill;
    QObject::connect(widget<TListBox>("TVList")->model(), &QAbstractItemModel::rowsInserted, m_form.get(),
                     [&] { oldSetGoingAtFill.append(QFileInfo::exists(folder() + u"/.zovt.discard"_s)); });

    // The real tick, five seconds on.
    QTimer *timer = unpackTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    ASSERT_TRUE(waitUntil([&] { return !timer->isActive(); }, 70000));

    EXPECT_EQ(timer->interval(), 0);
    EXPECT_TRUE(pagesEnabled());
    EXPECT_EQ(oldSetGoingAtFill, QList<bool>{true}) << "the new list shows before the old set is deleted";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_EQ(QDir(schedules()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{u"01.txt"_s, u"ZOVT-5.txt"_s, u"hunan湖南卫视.txt"_s}));
    QStringList names = channelNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{u"ZOVT-1台"_s, u"ZOVT-5台"_s, u"湖南卫视"_s}));
    EXPECT_EQ(statusLine(), u"共3个频道 "_s + welcomeLine());

    clickChannel(int(channelNames().indexOf(u"ZOVT-1台"_s)));
    EXPECT_EQ(pane(), u"19:00 新闻联播\n"_s);
}

TEST_F(UpdateRoadTest, FailedRoadsKeepTheSchedulesAndGiveThePagesBack)
{
    // One kind of bad answer and the state the window must be in afterwards. The answer is a
    // function, so it is built when its round begins.
    struct Case
    {
        const char *what;
        std::function<ScriptedServer::Answer()> answer;
        QString error;      // the report's text; empty for none
        QString status;     // the status line once the road stopped
        bool unpackFollows; // a body was read, so the unpack timer was armed
    };
    // An error page that arrives complete counts as a finished transfer and gives the second
    // status text, while a broken one leaves the first. In the chunked case the head takes 47
    // bytes, so cutting at 60 ends the answer inside the first chunk. An empty body arms no timer
    // and reports nothing.
    const Case cases[] = {
        {"404 with a page",
         [] { return ScriptedServer::reply("HTTP/1.1 404 Not Found", "<html>gone</html>"); },
         u"HTTP/1.1 404 Not Found."_s, Downloaded, true},
        {"redirect",
         [] { return ScriptedServer::reply("HTTP/1.1 302 Found", "moved", {"Location: /elsewhere.zip"}); },
         u"HTTP/1.1 302 Found."_s, Downloaded, true},
        {"close before the status line",
         [] {
             ScriptedServer::Answer answer;
             answer.closeWithoutAnswer = true;
             return answer;
         },
         u"Connection Closed Gracefully."_s, Working, false},
        {"close inside a chunked body", [] { return cutOff(chunked(scheduleArchive()).left(60)); },
         u"Connection Closed Gracefully."_s, Working, true},
        {"close before the announced length",
         [] { return cutOff("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"); },
         u"Connection Closed Gracefully."_s, Working, true},
        {"empty body", [] { return ScriptedServer::reply("HTTP/1.1 200 OK", ""); }, QString(), Working,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer broadcaster({c.answer()});
        startAgainst(broadcaster);

        pressUpdate();

        const QStringList reports = takeErrorReports();
        // Exactly one report or none; a second message for the same failure would also fail here.
        EXPECT_EQ(reports, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(statusLine(), c.status);
        EXPECT_TRUE(oldSchedulesKept());
        EXPECT_TRUE(widget<QPushButton>("ButtonDowndate")->isEnabled());
        EXPECT_EQ(unpackTimer()->isActive(), c.unpackFollows);
        // Pages are given back at once if no unpack stage follows, otherwise only by that stage.
        EXPECT_EQ(pagesEnabled(), !c.unpackFollows);
        // With nothing usable to unpack, the stage must still enable the pages, list the two old
        // channels and clean up, without a further report.
        if (c.unpackFollows) {
            fireUnpackTimer();
            EXPECT_TRUE(pagesEnabled());
            EXPECT_TRUE(oldSchedulesKept());
            EXPECT_EQ(channelNames().size(), 2);
            EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
        }
        EXPECT_TRUE(takeErrorReports().isEmpty());
    }
}

// Answers that fetch fine but do not unpack whole: the old set stays on disk and in the list.
TEST_F(UpdateRoadTest, AnArchiveThatDoesNotUnpackWholeKeepsTheOldSchedules)
{
    // The three bad bodies are all made from or compared with this good archive, which is also the
    // one that has to succeed at the end.
    const QByteArray archive = scheduleArchive();
    QByteArray damaged = archive;
    // Flips one bit in the data of 01.txt. The sizes and the archive's structure stay intact, so
    // only a check of the contents can notice it.
    damaged[qsizetype(ZipBuilder::dataOffset(archive.toStdString(), "01.txt"))] ^= 0x20;
    const std::pair<const char *, QByteArray> cases[] = {
        {"a captive portal's page", "<html><body>Please log in</body></html>"},
        {"half an archive", archive.left(archive.size() / 2)},
        {"an archive with one damaged member", damaged},
    };
    // Read before the first update as the reference for the list after each failure.
    const QStringList oldNames = channelNamesOfOldSet();
    for (const auto &[what, body] : cases) {
        SCOPED_TRACE(what);
        ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", body)});
        startAgainst(broadcaster);
        pressUpdate();
        // The transfer itself succeeded, so nothing may be reported before the unpack stage.
        ASSERT_TRUE(takeErrorReports().isEmpty());
        fireUnpackTimer();

        const QStringList reports = takeErrorReports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_FALSE(reports[0].isEmpty());
        EXPECT_TRUE(oldSchedulesKept());
        EXPECT_EQ(channelNames(), oldNames);
        EXPECT_EQ(statusLine(), u"共2个频道 "_s + welcomeLine());
        EXPECT_TRUE(pagesEnabled());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
        // Hidden names are included, so a forgotten journal or a set left aside would show up.
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{u".zovt.lock"_s, u"zovt"_s}));
        // A listed channel must also open: the files behind the list have to be back in their
        // place.
        clickChannel(0);
        EXPECT_FALSE(pane().isEmpty());
        EXPECT_TRUE(takeErrorReports().isEmpty());
    }

    // A good archive afterwards shows that the failed rounds left nothing behind that blocks an
    // update.
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", archive)});
    startAgainst(broadcaster);
    pressUpdate();
    fireUnpackTimer();
    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_FALSE(oldSchedulesKept());
    EXPECT_EQ(channelNames().size(), 3);
}

// A window closed before the unpack stage brings the old set back and leaves nothing of its
// update (a killed one: UpdateProcessesTest).
TEST_F(UpdateRoadTest, AnUnfinishedUpdateBringsTheOldSchedulesBack)
{
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    pressUpdate();
    // Makes sure the old set really is set aside; otherwise its presence after the close would
    // prove nothing.
    ASSERT_FALSE(oldSchedulesKept());
    // Destroys the window while the unpack timer is still waiting.
    m_form.reset();
    EXPECT_TRUE(oldSchedulesKept());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u".zovt.lock"_s, u"zovt"_s}));
}

// A start after a kill at any moment of an update lists the set that is whole at once and is in
// use while what the update left goes in the background; the update button waits for that.
TEST_F(UpdateRoadTest, AStartAfterAKillListsTheWholeSetAtOnceAndDeletesTheRestWhileInUse)
{
    constexpr int LeftFiles = 5000;
    const auto fillLargeSet = [&] {
        QDir().mkpath(schedules() + u"/big"_s);
        for (int i = 0; i < LeftFiles; ++i) {
            QFile file(schedules() + u"/big/%1.txt"_s.arg(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    };
    const QStringList oldNames = channelNamesOfOldSet();
    const QString discard = folder() + u"/.zovt.discard"_s;
    struct Case
    {
        const char *what;
        bool accepted; // the new set is the whole one, and the large old set goes
    };
    for (const Case &c :
         {Case{"killed while unpacking", false}, Case{"killed while the old set went", true}}) {
        SCOPED_TRACE(c.what);
        {
            Zovt::Platform::StagedFolder killed(schedules(), {u"zovt.zip"_s});
            ASSERT_TRUE(killed.begin().ok());
            if (c.accepted)
                fillLargeSet();
            ASSERT_TRUE(killed.keepAside().ok());
            writeFile(u"zovt/01.txt"_s, "19:00 " + QByteArray::fromStdString(NewsGbk) + "\r\n");
            writeFile(u"zovt.zip"_s, "archive");
            if (c.accepted)
                ASSERT_TRUE(killed.accept().ok());
            else
                fillLargeSet();
        }

        start();
        auto *update = widget<QPushButton>("ButtonDowndate");
        EXPECT_EQ(channelNames(), c.accepted ? QStringList{u"ZOVT-1台"_s} : oldNames);
        EXPECT_TRUE(oldSchedulesKept() != c.accepted);
        if (QFileInfo::exists(discard)) {
            EXPECT_FALSE(update->isEnabled()) << "an update could start before the rest is gone";
        }
        EXPECT_TRUE(pagesEnabled());
        auto *pages = widget<QTabWidget>("PageControl1");
        pages->setCurrentIndex(2);
        pages->setCurrentIndex(0);
        clickChannel(0);
        EXPECT_EQ(pane(), c.accepted ? u"19:00 新闻联播\n"_s : u"old"_s);

        ASSERT_TRUE(waitForTheUpdateButton());
        EXPECT_TRUE(takeErrorReports().isEmpty());
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{u".zovt.lock"_s, u"zovt"_s}));
        EXPECT_EQ(channelNames(), c.accepted ? QStringList{u"ZOVT-1台"_s} : oldNames);
        m_form.reset();
    }
}

// A start that cannot finish what an update left tells why once the window shows, and only once.
TEST_F(UpdateRoadTest, ARecoveryThatFailsIsToldOnceTheWindowShowsWithThePathAndTheReason)
{
    const QByteArray mountPoint = QFile::encodeName(folder());
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        QDir::setCurrent(QDir::tempPath());
        umount2(mountPoint.constData(), MNT_DETACH);
    });
    QDir::setCurrent(folder());
    writeFile(u"zovt/old.txt"_s, "old");
    {
        Zovt::Platform::StagedFolder killed(schedules());
        ASSERT_TRUE(killed.begin().ok());
        ASSERT_TRUE(killed.keepAside().ok());
        writeFile(u"zovt/01.txt"_s, "new");
    }
    ASSERT_EQ(mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    m_form = std::make_unique<TForm1>(TForm1::Environment{folder(), {}, testErrorBox()});
    EXPECT_EQ(takeErrorReports(), QStringList()) << "told before the window shows";
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    QTest::qWait(50);
    EXPECT_EQ(takeErrorReports(),
              QStringList{
                  u"Cannot open the update lock \"%1/.zovt.lock\". Read-only file system."_s.arg(folder())});
    rescan();
    QTest::qWait(50);
    EXPECT_TRUE(takeErrorReports().isEmpty());
    m_form.reset();
}

// A user's own .zovt.previous is no update's: the start lists the current set and leaves both
// alone, and an update ends with a refusal in the status line before anything is written.
TEST_F(UpdateRoadTest, AStaleKeptSetOfSomeoneElseSurvivesAStartAndAnUpdate)
{
    writeFile(u".zovt.previous/mine.txt"_s, "the user's own");
    writeFile(u".zovt.previous/deeper/more.txt"_s, "more");
    const auto treeOfFolder = [this] {
        QStringList entries;
        QDirIterator it(folder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            QFile file(it.filePath());
            entries.append(it.filePath() + u' ' +
                           (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString()));
        }
        entries.sort();
        return entries;
    };
    const QStringList before = treeOfFolder();
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    EXPECT_EQ(channelNames().size(), 2);
    EXPECT_EQ(treeOfFolder(), before);

    pressUpdate();

    EXPECT_EQ(takeErrorReports(), QStringList());
    EXPECT_EQ(statusLine(), u"无法保留原有节目数据,.zovt.previous已经存在!"_s);
    EXPECT_TRUE(broadcaster.requests().isEmpty());
    EXPECT_TRUE(pagesEnabled());
    EXPECT_FALSE(unpackTimer()->isActive());
    QStringList after = treeOfFolder();
    after.removeAll(folder() + u"/.zovt.lock "_s);
    EXPECT_EQ(after, before);
    EXPECT_EQ(channelNames().size(), 2);
}

// The journal names the old set by its inode: a folder put in the schedule folder's place while
// the archive comes is nobody's old set, and nothing is moved, replaced or deleted.
TEST_F(UpdateRoadTest, AScheduleFolderReplacedDuringTheDownloadStaysAsItIs)
{
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    bool swapped = false;
    QObject::connect(m_form->findChild<Zovt::Platform::HttpClient *>(u"IdHTTP1"_s),
                     &Zovt::Platform::HttpClient::work, m_form.get(), [&] {
                         if (std::exchange(swapped, true))
                             return;
                         ASSERT_TRUE(QDir(folder()).rename(u"zovt"_s, u"mine"_s));
                         writeFile(u"zovt/theirs.txt"_s, "theirs");
                     });

    pressUpdate();
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_EQ(statusLine(), u"节目文件夹在更新时被替换,本次更新已取消!"_s);
    fireUnpackTimer();

    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_TRUE(pagesEnabled());
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u".zovt.lock"_s, u"mine"_s, u"zovt"_s}));
    EXPECT_EQ(QDir(schedules()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"theirs.txt"_s});
    EXPECT_TRUE(QFile::exists(folder() + u"/mine/old.txt"_s));
    EXPECT_EQ(channelNames(), QStringList{u"theirs"_s});
}

TEST_F(UpdateRoadTest, FailuresBeforeAnyAnswerAreSocketErrors)
{
    ScriptedServer broadcaster;
    startAgainst(broadcaster);

    // A server that is created and destroyed at once leaves a port number on which nothing
    // listens, so connecting to it is refused.
    quint16 closedPort;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    // 111 is Linux's number for a refused connection. For the host name only the start is
    // compared, as the number depends on how the lookup fails; names under .invalid are reserved
    // and do not resolve.
    const std::pair<QString, QString> cases[] = {
        {u"http://127.0.0.1:%1/download/showtime.zip"_s.arg(closedPort),
         u"Socket Error # 111\nConnection refused."_s},
        {u"http://nohost.invalid/download/showtime.zip"_s, u"Socket Error # "_s},
    };
    // Both addresses are tried in one window, so the first failure must leave it ready for another
    // press.
    for (const auto &[address, error] : cases) {
        widget<QLineEdit>("Edit1")->setText(address);
        pressUpdate();
        const QStringList reports = takeErrorReports();
        ASSERT_EQ(reports.size(), 1) << address;
        EXPECT_TRUE(reports[0].startsWith(error)) << reports[0];
        EXPECT_EQ(statusLine(), Working);
        EXPECT_TRUE(pagesEnabled());
        EXPECT_FALSE(unpackTimer()->isActive());
        EXPECT_TRUE(oldSchedulesKept());
    }
}

// Covers the two stops before the download: a failed connection check and a target name that
// already exists. The server holds a good archive, so a request that slipped through would be
// seen.
TEST_F(UpdateRoadTest, EarlyStopsFetchNothingAndKeepTheSchedules)
{
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    quint16 closedPort;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    // The connection check gets an address nobody listens on, while the archive's address works.
    startAgainst(broadcaster, u"http://127.0.0.1:%1/?qq=zovt_InternetCheckConnection"_s.arg(closedPort));
    pressUpdate();
    EXPECT_EQ(statusLine(), u"网络未连接!"_s);
    EXPECT_TRUE(pagesEnabled());
    EXPECT_TRUE(oldSchedulesKept());

    // Now the check can succeed, and the file already present under the name in Edit2 is what
    // stops the update.
    m_form->setProperty("checkAddress", m_maker.url());
    widget<QLineEdit>("Edit2")->setText(u"present.zip"_s);
    writeFile(u"present.zip"_s);
    pressUpdate();
    EXPECT_EQ(statusLine(), u"您要下载的文件已经存在!"_s);
    EXPECT_TRUE(pagesEnabled());
    EXPECT_TRUE(oldSchedulesKept());

    EXPECT_TRUE(broadcaster.requests().isEmpty());
    EXPECT_FALSE(unpackTimer()->isActive());
}

// Presses the button twice within the five seconds. The second transfer must go over the same
// connection and carry the cookie, and the timer must keep the time set by the first.
TEST_F(UpdateRoadTest, SecondUpdateReusesTheConnectionSendsCookiesAndKeepsTheFirstSchedule)
{
    const QByteArray archive = scheduleArchive();
    ScriptedServer broadcaster(
        {ScriptedServer::reply("HTTP/1.1 200 OK", archive, {"Set-Cookie: visit=1; Path=/"}),
         ScriptedServer::reply("HTTP/1.1 200 OK", archive)});
    startAgainst(broadcaster);

    pressUpdate();
    QTimer *timer = unpackTimer();
    ASSERT_TRUE(timer->isActive());
    // Taken before the pause, to tell a timer that runs on from one that was restarted.
    const int firstRemaining = timer->remainingTime();
    QTest::qWait(300);
    pressUpdate();

    EXPECT_TRUE(takeErrorReports().isEmpty());
    ASSERT_EQ(broadcaster.requests().size(), 2);
    EXPECT_FALSE(broadcaster.requests()[0].contains("Cookie:"));
    EXPECT_TRUE(broadcaster.requests()[1].contains("\r\nCookie: visit=1\r\n"))
        << broadcaster.requests()[1].toStdString();
    EXPECT_EQ(broadcaster.connectionCount(), 1);
    EXPECT_TRUE(timer->isActive());
    // At least 300 ms have passed, less 50 for tolerance. From 4990 the timer must have come down
    // to 4740 or less, while a restart would put it back near 5000.
    EXPECT_LE(timer->remainingTime(), firstRemaining - 250)
        << "a second end of transfer must not restart the timer";

    fireUnpackTimer();
    // Two transfers end in one unpack stage, which lists the three new channels.
    EXPECT_EQ(channelNames().size(), 3);
}

TEST_F(UpdateRoadTest, UnpackStageThatCannotWriteTheExtractorReportsOnceAndGivesThePagesBack)
{
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    // A folder in the extractor's place cannot be overwritten by a file, so creating it fails in
    // the unpack stage, after a normal transfer.
    QDir().mkdir(folder() + u"/winrar.exe"_s);

    pressUpdate();
    fireUnpackTimer();

    const QStringList reports = takeErrorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(u"Cannot create file \"%1/winrar.exe\". "_s.arg(folder())))
        << reports[0];
    EXPECT_TRUE(pagesEnabled());
    EXPECT_FALSE(unpackTimer()->isActive());
    // Back to the idle value, so the failed stage does not tick and report again.
    EXPECT_EQ(unpackTimer()->interval(), 0);
}

// A link or FIFO under a name the road writes is replaced, never opened: what a link points at stays
// as it was (a file, or a folder, which is not taken for a folder in the name's place), a FIFO does
// not stop the road, and the update goes through.
TEST_F(UpdateRoadTest, NamesTheRoadWritesAreReplacedNotWrittenThrough)
{
    // Lies outside the schedules, as a file an update has no business touching. The links point at
    // it or at its folder.
    const QString precious = folder() + u"/elsewhere/precious.txt"_s;
    writeFile(u"elsewhere/precious.txt"_s, "the user's own");
    const QStringList names = {u"winrar.exe"_s, u"zovt.zip"_s, u"zovt/del.bat"_s};
    const QStringList kinds = {u"a link"_s, u"a link to a folder"_s, u"a FIFO"_s};
    ScriptedServer broadcaster;
    // One answer for each pairing of the three kinds with the three names, nine in all.
    for (qsizetype i = 0; i < kinds.size() * names.size(); ++i)
        broadcaster.addAnswer(ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive()));
    startAgainst(broadcaster);
    // All nine updates run in one window and one folder, so each must leave things as the next
    // needs them. The name under zovt is created inside the set the previous round unpacked.
    for (const QString &kind : kinds) {
        for (const QString &name : names) {
            SCOPED_TRACE((name + u" as "_s + kind).toStdString());
            const QString path = folder() + u'/' + name;
            // Opening a FIFO for writing normally blocks until a reader comes, and none does here.
            if (kind == u"a FIFO")
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
            else
                ASSERT_TRUE(QFile::link(kind == u"a link" ? precious : QFileInfo(precious).path(), path));

            pressUpdate();
            fireUnpackTimer();

            EXPECT_EQ(takeErrorReports(), QStringList());
            EXPECT_EQ(channelNames().size(), 3);
            EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
            // The file must keep its text, and its folder must hold nothing new, which would show
            // a write through the link to the folder.
            QFile kept(precious);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "the user's own");
            EXPECT_EQ(QDir(QFileInfo(precious).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{u"precious.txt"_s});
        }
    }
}

// Another writer fills the disk between the download and the unpack stage: the report gives the
// system's reason, and the old set comes back.
TEST_F(UpdateRoadTest, AnExtractorThatCannotBeWrittenIsReportedWithTheSystemsReason)
{
    const QByteArray mountPoint = QFile::encodeName(folder());
    // Ten megabytes are enough for a normal update and quick to fill. Mounting needs privileges,
    // so without them the test is skipped.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=10m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // A lazy unmount also works while the folder is still in use, for example as the current
    // directory.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    // The current directory is still the folder beneath the mount.
    QDir::setCurrent(folder());
    // The files from SetUp() are hidden beneath the mount, so an old set has to be written again.
    writeFile(u"zovt/old.txt"_s, "old");
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);

    pressUpdate();
    // The transfer must have succeeded before the disk is filled, so the failure falls into the
    // unpack stage.
    ASSERT_EQ(takeErrorReports(), QStringList());
    QFile filler(folder() + u"/filler"_s);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    // flush() matters here: write() alone may only fill QFile's buffer and report success on a
    // full disk.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // Gives back 8 KB, so the extractor's file can be created and the failure comes while writing
    // it, with the system's text for a full disk.
    filler.resize(filler.size() - 8 * 1024);
    fireUnpackTimer();

    const QStringList reports = takeErrorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(
        u"Cannot write file \"%1/winrar.exe\". No space left on device"_s.arg(folder())))
        << reports[0];
    // Putting the old set back must work even with the disk nearly full.
    EXPECT_TRUE(oldSchedulesKept());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    // The window has to go before the guard unmounts the folder it works in.
    m_form.reset();
}

// The window goes on painting while the transfer waits, and shows the same texts in the same order.
TEST_F(UpdateRoadTest, AWholeUpdateInPiecesShowsTheDesignsStatusTextsInOrder)
{
    // Pieces of 64 bytes, 40 ms apart, keep the transfer waiting often enough for paints in
    // between.
    ScriptedServer::Answer slow = ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive());
    slow.pieceSize = 64;
    slow.pieceDelay = std::chrono::milliseconds(40);
    ScriptedServer broadcaster({slow});
    startAgainst(broadcaster);
    // Attached after the start, so the log begins with the first text painted from then on.
    StatusLog log(widget<QLabel>("SBPanel"));

    pressUpdate();
    fireUnpackTimer();

    EXPECT_TRUE(takeErrorReports().isEmpty());
    // The list is compared whole, so a text that was skipped, repeated later or added would fail.
    EXPECT_EQ(log.m_shown,
              (QStringList{Working, Downloaded, u"全部数据更新完毕..."_s, u"共3个频道 "_s + welcomeLine()}));
}

// The unpack timer ticks inside the transfer's wait, as it does when a chunked body's first chunk
// ended long before the last: the stage still runs only once the transfer is over, and then once.
TEST_F(UpdateRoadTest, AnUnpackTickInsideTheTransferIsHeldUntilTheTransferEnds)
{
    const QByteArray body = chunked(scheduleArchive());
    ScriptedServer::Answer answer;
    answer.bytes = body;
    // The closing bytes after the second chunk's data number 7, so stopping 20 before the end
    // leaves 13 bytes of that chunk outstanding.
    answer.stallAfter = body.size() - 20; // inside the second chunk
    answer.stallFor = std::chrono::milliseconds(300);
    ScriptedServer broadcaster({answer});
    startAgainst(broadcaster);
    auto *client = m_form->findChild<Zovt::Platform::HttpClient *>(u"IdHTTP1"_s);
    // Right after the window armed it: the tick comes at the transfer's next wait.
    QObject::connect(client, &Zovt::Platform::HttpClient::workEnd, m_form.get(), [this] {
        if (unpackTimer()->isActive())
            unpackTimer()->start(0);
    });
    StatusLog log(widget<QLabel>("SBPanel"));

    pressUpdate();

    // The tick fell into the 300 ms stall. An active timer after the press shows that the stage
    // was put off and not run or dropped.
    EXPECT_TRUE(unpackTimer()->isActive()) << "the stage ran inside the transfer";
    EXPECT_FALSE(pagesEnabled());
    EXPECT_TRUE(QFile::exists(folder() + u"/zovt.zip"_s));
    ASSERT_TRUE(waitUntil([&] { return !unpackTimer()->isActive(); }, 10000));
    // Leaves time for a second, unwanted run, which the count of the final text below would
    // reveal.
    QTest::qWait(100);
    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_TRUE(pagesEnabled());
    EXPECT_EQ(channelNames().size(), 3);
    EXPECT_EQ(log.m_shown.count(u"全部数据更新完毕..."_s), 1);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
}

// The per-user folder may lie on a file system mounted noexec, where the extractor written there
// cannot be started from its file.
TEST_F(UpdateRoadTest, AnUpdateInAFolderMountedNoexecUnpacksTheArchive)
{
    // A mount namespace of this test's own: the mount goes with the process, whatever happens.
    const QByteArray mountPoint = QFile::encodeName(folder());
    // First a separate mount namespace, then every mount made private so that nothing spreads back
    // to the system's own, and only then the tmpfs. If one step is refused the test is skipped.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV,
              "size=64m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a noexec file system here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        // Leaves the folder first, so the process is not left with a current directory on a
        // detached mount.
        QDir::setCurrent(QDir::tempPath());
        umount2(mountPoint.constData(), MNT_DETACH);
    });
    QDir::setCurrent(folder());
    // A known program is copied in and made executable, so if it cannot start the mount is the
    // reason and not its permissions.
    ASSERT_TRUE(QFile::copy(u"/bin/true"_s, u"true"_s));
    ASSERT_TRUE(QFile::setPermissions(u"true"_s, QFile::ReadOwner | QFile::ExeOwner));
    // QProcess::execute() returns -2 when a program cannot be started. Any other result would mean
    // the mount does not create the condition this test is about.
    ASSERT_EQ(QProcess::execute(folder() + u"/true"_s, {}), -2) << "the mount lets programs start";
    // The mount covers what SetUp() wrote, so the update gets a new old set to replace.
    writeFile(u"zovt/old.txt"_s, "old");

    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    pressUpdate();
    fireUnpackTimer();

    EXPECT_TRUE(takeErrorReports().isEmpty());
    // The result must be the same as in a normal folder: the three new files, no old one and no
    // working files.
    EXPECT_EQ(QDir(schedules()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{u"01.txt"_s, u"ZOVT-5.txt"_s, u"hunan湖南卫视.txt"_s}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_EQ(statusLine(), u"共3个频道 "_s + welcomeLine());
}

// Disabled during the transfer, the update button keeps the focus off 退出: Space and Enter pressed
// meanwhile and after the update never close the program, however the update was started.
TEST_F(UpdateRoadTest, KeysDuringAndAfterAnUpdateNeverReachTheExitButton)
{
    enum class Start
    {
        Click,
        Space,
        Enter
    };
    for (const auto &[what, how] : {std::pair{"a click", Start::Click}, std::pair{"Space", Start::Space},
                                    std::pair{"Enter", Start::Enter}}) {
        SCOPED_TRACE(what);
        writeFile(u"zovt/old.txt"_s, "old");
        ScriptedServer::Answer slow = ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive());
        slow.pieceSize = 64;
        slow.pieceDelay = std::chrono::milliseconds(20);
        // Space and Enter after the update press the update button again.
        ScriptedServer broadcaster({slow, ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive()),
                                    ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
        startAgainst(broadcaster);
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        QWindow *window = m_form->windowHandle();
        auto *button = widget<QPushButton>("ButtonDowndate");

        auto *client = m_form->findChild<Zovt::Platform::HttpClient *>(u"IdHTTP1"_s);
        QStringList focusDuringTransfer;
        bool pressed = false;
        // Pressed as a user presses them: they arrive while the transfer waits.
        const auto connection =
            QObject::connect(client, &Zovt::Platform::HttpClient::work, m_form.get(), [&] {
                if (std::exchange(pressed, true))
                    return;
                QTimer::singleShot(0, m_form.get(), [&] {
                    focusDuringTransfer.append(QApplication::focusWidget()->objectName());
                    QTest::keyClick(window, Qt::Key_Space);
                    QTest::keyClick(window, Qt::Key_Enter);
                    focusDuringTransfer.append(QApplication::focusWidget()->objectName());
                });
            });
        if (how == Start::Click) {
            pressUpdate();
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(window, how == Start::Space ? Qt::Key_Space : Qt::Key_Enter);
        }
        QObject::disconnect(connection);
        ASSERT_TRUE(pressed);
        EXPECT_EQ(focusDuringTransfer, (QStringList{u"Form1"_s, u"Form1"_s}));
        EXPECT_EQ(QApplication::focusWidget(), button);
        fireUnpackTimer();
        ASSERT_EQ(channelNames().size(), 3);

        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Enter);
        if (unpackTimer()->isActive())
            fireUnpackTimer();
        QTest::qWait(50);
        EXPECT_TRUE(m_form->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_EQ(channelNames().size(), 3);
        EXPECT_EQ(broadcaster.requests().size(), 3);
        EXPECT_TRUE(takeErrorReports().isEmpty());
        m_form.reset();
    }
}

// On a 64 MiB file system the margin is 0.64 MiB: 46 MiB of members unpack into 51.5 MiB free;
// 51 MiB, which would leave less than the margin, are refused in the status line and the old set
// stays.
TEST_F(UpdateRoadTest, OnlyAnArchiveThatWouldAllButFillTheDiskIsRefused)
{
    constexpr qint64 MiB = 1 << 20;
    const struct
    {
        const char *what;
        qint64 membersSize;
        QString refusal; // empty when it fits
    } cases[] = {
        {"46 MiB", 46 * MiB, {}},
        {"51 MiB", 51 * MiB, u"磁盘空间不足,更新需要51.6MB,只剩51.5MB!"_s},
    };
    const QByteArray mountPoint = QFile::encodeName(folder());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const auto unmount = qScopeGuard([&] {
            m_form.reset();
            ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        QDir::setCurrent(folder());
        writeFile(u"zovt/old.txt"_s, "old");
        writeFile(u"zovt/sub/02.txt"_s, "two");
        ZipBuilder zip;
        zip.add(ZipBuilder::deflatedFile("n1.txt", std::string(std::size_t(c.membersSize / 2), 'n')))
            .add(ZipBuilder::deflatedFile("n2.txt", std::string(std::size_t(c.membersSize / 2), 'n')));
        const std::string archive = zip.bytes();
        ScriptedServer broadcaster({ScriptedServer::reply(
            "HTTP/1.1 200 OK", QByteArray(archive.data(), qsizetype(archive.size())))});
        startAgainst(broadcaster);
        pressUpdate();
        // The unpack stage writes the extractor anew in this one's place: 51.5 MiB stay free for it.
        ExtractResource(u"winrar"_s, u"exe"_s, u"winrar.exe"_s);
        struct statvfs info = {};
        ASSERT_EQ(::statvfs(mountPoint.constData(), &info), 0);
        QFile filler(folder() + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_TRUE(filler.resize(qint64(info.f_bavail * info.f_frsize) - 51 * MiB - MiB / 2));
        const QByteArray block(int(MiB), 'f');
        for (qint64 at = 0; at < filler.size(); at += block.size())
            ASSERT_GT(filler.write(block.left(int(std::min<qint64>(block.size(), filler.size() - at)))), 0);
        filler.close();
        fireUnpackTimer();

        EXPECT_EQ(takeErrorReports(), QStringList());
        EXPECT_TRUE(pagesEnabled());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(statusLine(), u"共2个频道 "_s + welcomeLine());
            EXPECT_TRUE(QFile::exists(schedules() + u"/n2.txt"_s));
            EXPECT_FALSE(oldSchedulesKept());
        } else {
            EXPECT_EQ(statusLine(), c.refusal);
            EXPECT_TRUE(oldSchedulesKept());
            EXPECT_TRUE(QFile::exists(schedules() + u"/sub/02.txt"_s));
            EXPECT_EQ(QDir(schedules()).entryList(QDir::Files), QStringList{u"old.txt"_s});
        }
    }
}

// A download the disk has no room for is refused in the status line, before anything moves.
TEST_F(UpdateRoadTest, ADownloadTooLargeForTheDiskIsRefusedInTheStatusLine)
{
    ScriptedServer::Answer huge;
    huge.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000000000000000\r\n\r\nPK";
    huge.closeAfter = true;
    ScriptedServer broadcaster({huge});
    startAgainst(broadcaster);
    pressUpdate();

    EXPECT_EQ(takeErrorReports(), QStringList());
    EXPECT_TRUE(QRegularExpression(u"^磁盘空间不足,更新需要9536743\\d{4}\\.\\dMB,只剩\\d+\\.\\dMB!$"_s)
                    .match(statusLine())
                    .hasMatch())
        << statusLine();
    EXPECT_TRUE(oldSchedulesKept());
    if (unpackTimer()->isActive())
        fireUnpackTimer();
    EXPECT_TRUE(oldSchedulesKept());
    EXPECT_EQ(channelNames().size(), 2);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_TRUE(takeErrorReports().isEmpty());
}

// A second press in the five seconds takes the archive away; with the network down it brings none.
// The unpack stage then has nothing to unpack: it brings the old set back without a word.
TEST_F(UpdateRoadTest, AnArchiveTakenAwayByASecondPressUnpacksNothingAndSaysNothing)
{
    const QStringList oldNames = channelNamesOfOldSet();
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);
    pressUpdate();
    ASSERT_TRUE(unpackTimer()->isActive());
    ASSERT_FALSE(oldSchedulesKept());

    m_form->setProperty("checkAddress", u"http://127.0.0.1:1/?qq=zovt_InternetCheckConnection"_s);
    pressUpdate();
    EXPECT_EQ(statusLine(), u"网络未连接!"_s);
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/zovt.zip"_s));
    fireUnpackTimer();

    EXPECT_EQ(takeErrorReports(), QStringList());
    EXPECT_TRUE(oldSchedulesKept());
    EXPECT_EQ(channelNames(), oldNames);
    EXPECT_EQ(statusLine(), u"共2个频道 "_s + welcomeLine());
    EXPECT_TRUE(pagesEnabled());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u".zovt.lock"_s, u"zovt"_s}));
}

// Thousands of members that fail make a report of a few lines, which says what became of the files.
TEST_F(UpdateRoadTest, AReportOfThousandsOfFailedMembersIsAFewLinesAndSaysWhatBecameOfTheFiles)
{
    ZipBuilder zip;
    zip.add(ZipBuilder::dosFile("01.txt", "one"));
    for (int i = 0; i < 2000; ++i) {
        ZipBuilder::Member member =
            ZipBuilder::dosFile(std::string(240, 'n') + std::to_string(i) + ".txt", "x");
        member.flags = 1; // encrypted
        zip.add(member);
    }
    const std::string archive = zip.bytes();
    ScriptedServer broadcaster(
        {ScriptedServer::reply("HTTP/1.1 200 OK", QByteArray(archive.data(), qsizetype(archive.size())))});
    const QStringList oldNames = channelNamesOfOldSet();
    startAgainst(broadcaster);
    pressUpdate();
    fireUnpackTimer();

    const QStringList reports = takeErrorReports();
    ASSERT_EQ(reports.size(), 1);
    const QStringList lines = reports[0].split(u'\n');
    ASSERT_EQ(lines.size(), 8) << reports[0];
    EXPECT_EQ(lines[0], u"Could not extract 2000 of 2001 files from zovt.zip."_s);
    EXPECT_TRUE(lines[1].endsWith(u"...: it is encrypted"_s)) << lines[1];
    EXPECT_EQ(lines[6], u"... and 1995 more"_s);
    EXPECT_EQ(lines[7], u"已解压的文件已删除,原有节目数据保持不变!"_s);
    EXPECT_TRUE(oldSchedulesKept());
    EXPECT_EQ(channelNames(), oldNames);
    EXPECT_FALSE(QFile::exists(schedules() + u"/01.txt"_s));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
}

// A folder mounted inside the schedules (a bind mount, a share) is someone else's: an update keeps
// every file of it and ends with the new set, telling once which path was left and why.
TEST_F(UpdateRoadTest, AFolderMountedInsideTheSchedulesKeepsItsFilesThroughAnUpdate)
{
    using Zovt::Test::TestMounts;
    if (const QString reason = TestMounts::ownNamespace(); !reason.isEmpty())
        GTEST_SKIP() << "cannot mount here: " << reason.toStdString();
    const QStringList theirs{u"1.txt"_s, u"2.txt"_s, u"3.txt"_s, u"inner/4.txt"_s, u"inner/5.txt"_s};
    for (const QString &name : theirs)
        writeFile(u"theirs/"_s + name, name.toUtf8());
    ASSERT_TRUE(QDir().mkpath(schedules() + u"/share"_s));
    const QByteArray base = QFile::encodeName(QDir(folder()).canonicalPath());
    ASSERT_EQ(TestMounts::bind(base + "/theirs", base + "/zovt/share"), QString());
    const auto unmount = qScopeGuard([&] { TestMounts::unmountBelow(base); });
    const auto theirsKept = [&] {
        for (const QString &name : theirs) {
            QFile file(folder() + u"/theirs/"_s + name);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != name.toUtf8())
                return false;
        }
        return true;
    };
    ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(broadcaster);

    pressUpdate();
    fireUnpackTimer();

    EXPECT_EQ(
        takeErrorReports(),
        QStringList{
            u"Cannot delete \"%1/.zovt.leftover-1/share\". A file system is mounted there."_s.arg(folder())});
    EXPECT_TRUE(theirsKept());
    EXPECT_TRUE(QFile::exists(folder() + u"/.zovt.leftover-1/share/inner/5.txt"_s));
    EXPECT_EQ(QDir(schedules()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{u"01.txt"_s, u"ZOVT-5.txt"_s, u"hunan湖南卫视.txt"_s}));
    EXPECT_EQ(statusLine(), u"共3个频道 "_s + welcomeLine());
    EXPECT_TRUE(pagesEnabled());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ');
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/.zovt.journal"_s));

    // Told once: the next start lists the new set quietly, and the next update goes as any.
    m_form.reset();
    ScriptedServer again({ScriptedServer::reply("HTTP/1.1 200 OK", scheduleArchive())});
    startAgainst(again);
    EXPECT_EQ(channelNames().size(), 3);
    pressUpdate();
    fireUnpackTimer();
    EXPECT_TRUE(takeErrorReports().isEmpty());
    EXPECT_EQ(statusLine(), u"共3个频道 "_s + welcomeLine());
    EXPECT_TRUE(theirsKept());
}

// The start after an interrupted update acts only on what the journal accounts for, and what it
// cannot delete keeps every file of its own, is told once, and leaves the next start quiet.
TEST_F(UpdateRoadTest, AStartAfterAnInterruptedUpdateTouchesOnlyWhatTheJournalAccountsFor)
{
    using Zovt::Test::TestMounts;
    const QString mountReason = TestMounts::ownNamespace();
    const QByteArray base = QFile::encodeName(QDir(folder()).canonicalPath());
    const QStringList theirs{u"1.txt"_s, u"2.txt"_s, u"inner/3.txt"_s};
    const auto theirsKept = [&] {
        for (const QString &name : theirs) {
            QFile file(folder() + u"/theirs/"_s + name);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != name.toUtf8())
                return false;
        }
        return true;
    };
    // A journal in the program's own format, naming what the name shows now.
    const auto journalFor = [&](const char *name) {
        struct stat info;
        EXPECT_EQ(lstat(base + '/' + name, &info), 0);
        writeFile(u".zovt.journal"_s, "ZOVT update journal 1\nfolder zovt\naside .zovt.previous\ndiscard "
                                      ".zovt.discard\ninode " +
                                          QByteArray::number(quint64(info.st_ino)) + '\n');
    };
    std::vector<ImmutableFlag> immutable;
    struct Case
    {
        const char *what;
        std::function<QString()> plant; // empty when planted; else why it cannot be here
        QString report;
        bool needsMount;
    };
    const Case cases[] = {
        {"a journal naming a link to another folder as the kept set",
         [&] {
             if (symlink(base + "/theirs", base + "/.zovt.previous") != 0)
                 return QString::fromLocal8Bit(std::strerror(errno));
             journalFor(".zovt.previous");
             return QString();
         },
         {},
         false},
        {"a journal naming a mount point as the set on its way out",
         [&] {
             QDir().mkpath(folder() + u"/.zovt.discard"_s);
             const QString mounted = TestMounts::bind(base + "/theirs", base + "/.zovt.discard");
             journalFor(".zovt.discard");
             return mounted;
         },
         {},
         true},
        {"a set on its way out with a folder mounted inside",
         [&] {
             writeFile(u".zovt.discard/old.txt"_s, "old");
             QDir().mkpath(folder() + u"/.zovt.discard/share"_s);
             journalFor(".zovt.discard");
             return TestMounts::bind(base + "/theirs", base + "/.zovt.discard/share");
         },
         u"Cannot delete \"%1/.zovt.leftover-1/share\". A file system is mounted there."_s.arg(folder()),
         true},
        {"a set on its way out with an immutable file",
         [&] {
             writeFile(u".zovt.discard/locked.txt"_s, "locked");
             journalFor(".zovt.discard");
             immutable.emplace_back(base + "/.zovt.discard/locked.txt");
             return immutable.back().error();
         },
         u"Cannot delete \"%1/.zovt.leftover-1/locked.txt\". Operation not permitted."_s.arg(folder()),
         false},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsMount && !mountReason.isEmpty()) {
            skipped.append(QString::fromLatin1(c.what) + u": cannot mount here: "_s + mountReason);
            continue;
        }
        immutable.clear();
        TestMounts::unmountBelow(base);
        for (const QString &name :
             QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            (void)Zovt::Platform::removeTree(QFile::encodeName(folder() + u'/' + name));
        SetUp();
        for (const QString &name : theirs)
            writeFile(u"theirs/"_s + name, name.toUtf8());
        if (const QString planted = c.plant(); !planted.isEmpty()) {
            skipped.append(QString::fromLatin1(c.what) + u": "_s + planted);
            continue;
        }

        start();
        // What the start left to delete goes in the background; the button comes back after it.
        ASSERT_TRUE(waitForTheUpdateButton());
        EXPECT_EQ(takeErrorReports(), c.report.isEmpty() ? QStringList() : QStringList{c.report});
        QStringList names = channelNames();
        names.sort();
        EXPECT_EQ(names, (QStringList{u"ZOVT-2台"_s, u"old"_s}));
        EXPECT_TRUE(theirsKept());
        EXPECT_TRUE(oldSchedulesKept());
        EXPECT_FALSE(QFileInfo::exists(folder() + u"/.zovt.journal"_s));
        m_form.reset();
        start();
        ASSERT_TRUE(waitForTheUpdateButton());
        EXPECT_TRUE(takeErrorReports().isEmpty()) << "told more than once";
        m_form.reset();
    }
    immutable.clear();
    TestMounts::unmountBelow(base);
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(u"; "_s).toStdString();
}
