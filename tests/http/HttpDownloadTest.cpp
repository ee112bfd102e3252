#include "EventLog.h"
#include "QtPrinting.h"
#include "ScriptedServer.h"

#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>

using namespace Zovt::Platform;
using Zovt::Test::ScriptedServer;
using Answer = ScriptedServer::Answer;
using namespace std::chrono_literals;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a marker, so a missing file does not compare equal to an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are included so that a temporary file with a leading dot would
    // show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// ASSERT needs a function that returns void. A failed one leaves only this helper, and the calling
// test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString cannot(const char *what, const QString &path)
{
    // Both places are filled in one call, so a percent sign with a digit in the path is not taken
    // for a placeholder. The text ends in a full stop and a blank, where the reason follows.
    return QStringLiteral("%1 \"%2\". ").arg(QLatin1String(what), QDir::toNativeSeparators(path));
}

TEST(HttpDownload, StreamsTheBodyIntoTheFileByteForByte)
{
    const QByteArray large = randomBytes(5 * 1024 * 1024 + 3);
    // 70000 is 11170 in hex, the size line of the first chunk, and 5 * 1048576 + 3 is the 5242883
    // in the events.
    const QByteArray chunk = randomBytes(70000);
    struct Case
    {
        const char *name;
        Answer answer;
        QByteArray body;
        QStringList events;
    };
    const Case cases[] = {
        {"content length", ScriptedServer::reply("HTTP/1.1 200 OK", large), large,
         events({"Connecting", "Connected", "begin 5242883", "work 5242883", "end"})},
        {"chunked",
         raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11170\r\n" + chunk +
             "\r\n3\r\nabc\r\n0\r\n\r\n"),
         chunk + "abc",
         events({"Connecting", "Connected", "ChunkedBody", "begin 70000", "work 70000", "end", "begin 3",
                 "work 3", "end"})},
        {"until close", raw("HTTP/1.1 200 OK\r\n\r\n" + large, true), large,
         events({"Connecting", "Connected", "begin 0", "work 5242883", "end", "Disconnected"})},
        {"empty body", ScriptedServer::reply("HTTP/1.1 200 OK", ""), "", events({"Connecting", "Connected"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("zovt.zip"));
        // The target exists beforehand, so each row also shows that old content is replaced; with
        // the empty body the file must end up with 0 bytes.
        writeFile(target, "an older archive");
        ScriptedServer server({c.answer});
        HttpClient client;
        EventLog log(client);
        const Result<qint64> written = client.download(server.url(), target);
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        // Only body bytes count: for the chunked row that is 70000 + 3, without the size lines and
        // the trailing chunk.
        EXPECT_EQ(written.value(), c.body.size());
        EXPECT_EQ(contentOf(target), c.body);
        EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("zovt.zip")});
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(log.faults, QStringList());
    }
}

TEST(HttpDownload, AFailedFetchLeavesTheTargetAsItWas)
{
    const QByteArray lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n";
    Answer stalled = raw(lengthHead + randomBytes(300000));
    // The stall is counted from the start of the answer, so the head's size is added to let
    // exactly 100000 body bytes through.
    stalled.stallAfter = lengthHead.size() + 100000;
    struct Case
    {
        const char *name;
        Answer answer;
        QString error;
        QStringList events;
    };
    // The 404 page is read to its end, as work 17 shows, yet it must not reach the target.
    const Case cases[] = {
        {"error status", ScriptedServer::reply("HTTP/1.1 404 Not Found", "<html>gone</html>"),
         QStringLiteral("HTTP/1.1 404 Not Found"),
         events({"Connecting", "Connected", "begin 17", "work 17", "end"})},
        {"cut off", raw(lengthHead + randomBytes(200000), true),
         QStringLiteral("Connection Closed Gracefully."),
         events({"Connecting", "Connected", "begin 300000", "work 200000", "end", "Disconnected"})},
        {"chunked cut off", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true),
         QStringLiteral("Connection Closed Gracefully."),
         events({"Connecting", "Connected", "ChunkedBody", "begin 5", "work 5", "end", "Disconnected"})},
        {"stalled", stalled, QStringLiteral("Socket Error # 110\nConnection timed out"),
         events({"Connecting", "Connected", "begin 300000", "work 100000", "end", "Disconnected"})},
    };
    // With an older file its bytes must survive the failure; without one, the target must not
    // appear at all.
    for (const bool older : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QTemporaryDir folder;
            const QString target = folder.filePath(QStringLiteral("zovt.zip"));
            if (older)
                writeFile(target, "an older archive");
            ScriptedServer server({c.answer});
            HttpClient client;
            client.setReadTimeout(300ms);
            EventLog log(client);
            const Result<qint64> written = client.download(server.url(), target);
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().message, c.error);
            EXPECT_EQ(log.events, c.events);
            if (older) {
                EXPECT_EQ(contentOf(target), "an older archive");
                EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("zovt.zip")});
            } else {
                EXPECT_EQ(entriesOf(folder.path()), QStringList());
            }
        }
    }
}

// A body that cannot be stored is not read: the transfer ends before its first body signal.
TEST(HttpDownload, ReportsATargetThatCannotBeCreated)
{
    QTemporaryDir folder;
    QStringList targets = {folder.filePath(QStringLiteral("missing/zovt.zip"))};
    const QString readOnly = folder.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    writeFile(readOnly + QStringLiteral("/zovt.zip"), "an older archive");
    // The archive itself stays writable; only its folder refuses new entries. The error expected
    // for it therefore shows that the download creates a new file instead of opening the target in
    // place.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    if (geteuid() != 0) // root writes into any folder
        targets.append(readOnly + QStringLiteral("/zovt.zip"));
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        ScriptedServer server({ScriptedServer::reply("HTTP/1.1 200 OK", "archive"),
                               ScriptedServer::reply("HTTP/1.1 200 OK", "next")});
        HttpClient client;
        EventLog log(client);
        const Result<qint64> written = client.download(server.url(), target);
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().message.startsWith(cannot("Cannot create file", target)))
            << written.error().message.toStdString();
        // Some reason has to follow the prefix, but its wording is left open.
        EXPECT_GT(written.error().message.size(), cannot("Cannot create file", target).size());
        EXPECT_EQ(log.events, events({"Connecting", "Connected", "Disconnected"}));
        // The first answer's body was left unread, so its connection could not be used again and
        // this request needs a second one.
        EXPECT_EQ(client.get(server.url()).value(), "next");
        EXPECT_EQ(server.connectionCount(), 2);
    }
    EXPECT_EQ(contentOf(readOnly + QStringLiteral("/zovt.zip")), "an older archive");
    EXPECT_EQ(entriesOf(readOnly), QStringList{QStringLiteral("zovt.zip")});
    // The write bit has to come back before folder goes out of scope, or the temporary directory
    // could not be removed with its content.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(HttpDownload, ReportsAWriteErrorAndKeepsTheOlderFile)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("zovt.zip"));
    writeFile(target, "an older archive");
    const QByteArray body = randomBytes(3 * 1024 * 1024);
    ScriptedServer server(
        {ScriptedServer::reply("HTTP/1.1 200 OK", body), ScriptedServer::reply("HTTP/1.1 200 OK", "next")});
    HttpClient client;
    EventLog log(client);

    // A file size limit fails the write the way a full disk does, without one.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG and the text File too large;
    // by default the signal would end the process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit goes down. A process may raise it again as far as its hard limit, which
    // the restore below relies on.
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Result<qint64> written = client.download(server.url(), target);
    // Restored before the result is checked: the limit holds for the whole process, and a failed
    // ASSERT on the download would otherwise leave it in place.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    // The first failed write ends the transfer: nothing past the limit is read.
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message.toStdString(),
              (cannot("Cannot write file", target) + QStringLiteral("File too large")).toStdString());
    // Guards the indexing below. The six are Connecting, Connected, begin, one folded work entry,
    // end and Disconnected.
    ASSERT_EQ(log.events.size(), 6) << log.events.join(u' ').toStdString();
    EXPECT_EQ(log.events.first(3), events({"Connecting", "Connected", "begin 3145728"}));
    // Cutting five characters strips the word and the blank from an entry such as "work 1048576".
    // The exact count depends on how the body is split into writes, so only the 1 MiB bound is
    // checked.
    EXPECT_LE(log.events[3].sliced(5).toLongLong(), 1024 * 1024);
    EXPECT_EQ(log.events.sliced(4), events({"end", "Disconnected"}));
    EXPECT_EQ(log.faults, QStringList());
    EXPECT_EQ(contentOf(target), "an older archive");
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("zovt.zip")});
    EXPECT_EQ(client.get(server.url()).value(), "next");
    EXPECT_EQ(server.connectionCount(), 2);
}

// On a 24 MiB file system a margin of 1 % stays free: a body beyond the rest ends the transfer before
// it reaches the margin, whether its length is declared or not, and one of 23 MiB fits.
TEST(HttpDownload, ABodyBeyondTheFreeSpaceEndsBeforeTheDiskIsFull)
{
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=24m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QByteArray large = randomBytes(26 * 1024 * 1024);
    QByteArray chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < large.size(); at += 1024 * 1024)
        chunks += "100000\r\n" + large.mid(at, 1024 * 1024) + "\r\n";
    Answer declared = raw("HTTP/1.1 200 OK\r\nContent-Length: 100000000000000000\r\n\r\n" + large.left(100));
    declared.stallAfter = declared.bytes.size();
    struct Case
    {
        const char *name;
        Answer answer;
        QString error; // after the path; empty when the body fits
    };
    const Case cases[] = {
        {"declared", declared,
         QStringLiteral("The answer declares 95367431640.6 MiB and the file system has only 24.0 MiB free, "
                        "0.2 MiB of it kept in reserve")},
        {"until close", raw("HTTP/1.1 200 OK\r\n\r\n" + large, true), QStringLiteral("The body grew to ")},
        {"chunked", raw(chunks + "0\r\n\r\n"), QStringLiteral("The body grew to ")},
        {"declared and too long", ScriptedServer::reply("HTTP/1.1 200 OK", large),
         QStringLiteral("The answer declares 26.0 MiB")},
        {"fits", ScriptedServer::reply("HTTP/1.1 200 OK", large.left(23 * 1024 * 1024)), {}},
    };
    const QString target = folder.filePath(QStringLiteral("zovt.zip"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        HttpClient client;
        const Result<qint64> written = client.download(server.url(), target);
        struct statvfs info = {};
        ASSERT_EQ(statvfs(mountPoint.constData(), &info), 0);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(written.ok()) << written.error().message.toStdString();
            QFile::remove(target);
            continue;
        }
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(written.error().message.startsWith(cannot("Cannot write file", target) + c.error))
            << written.error().message.toStdString();
        EXPECT_EQ(written.error().kind, ErrorKind::NoRoom);
        EXPECT_GT(written.error().needed, written.error().available);
        EXPECT_GE(std::uint64_t(info.f_bavail) * info.f_frsize, (24u << 20) / 100)
            << "the margin was touched";
        EXPECT_EQ(entriesOf(folder.path()), QStringList());
    }
}

} // namespace
