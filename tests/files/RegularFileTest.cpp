#include "platform/files/RegularFile.h"

#include "QtPrinting.h"

#include "TreeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Zovt::Platform;

namespace {

// A thread that opens a FIFO for writing, which blocks until someone opens it for reading.
class BlockedWriter
{
public:
    explicit BlockedWriter(const QByteArray &fifo) : m_fifo(fifo)
    {
        m_thread = std::thread([this] {
            m_tid = gettid();
            const int fd = open(m_fifo.constData(), O_WRONLY | O_CLOEXEC);
            m_released = true;
            if (fd >= 0)
                close(fd);
        });
        // Until it sits in open(2): its system call number shows in /proc.
        for (;;) {
            QFile call(u"/proc/self/task/%1/syscall"_s.arg(m_tid.load()));
            if (m_tid != 0 && call.open(QIODevice::ReadOnly) && call.readAll().startsWith("257 "))
                break;
            usleep(1000);
        }
    }
    ~BlockedWriter()
    {
        const int fd = open(m_fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        close(fd);
    }
    bool released() const { return m_released; }

private:
    QByteArray m_fifo;
    std::atomic<pid_t> m_tid = 0;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

} // namespace

using RegularFileTest = TreeFixture;

// Every kind of entry a schedule's name may stand for: only a regular file, also behind a link,
// is read; nothing else is opened, and nothing blocks.
TEST_F(RegularFileTest, ReadsRegularFilesAndOpensNothingElse)
{
    constexpr qint64 bound = 1000;
    makeFile("plain.txt", "schedule");
    makeFile("at-bound.txt", QByteArray(bound, 'x'));
    makeFile("above-bound.txt", QByteArray(bound + 1, 'x'));
    makeFile("leased.txt", "leased");
    const auto at = [&](const char *name) { return root() + '/' + name; };
    ASSERT_EQ(symlink("plain.txt", at("link.txt")), 0);
    ASSERT_EQ(mkfifo(at("fifo.txt"), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", at("device.txt")), 0);
    ASSERT_EQ(mkdir(at("folder.txt"), 0755), 0);
    ASSERT_EQ(symlink("folder.txt", at("folder-link.txt")), 0);
    ASSERT_EQ(symlink("missing", at("dangling.txt")), 0);
    // Its size says 0 bytes, yet reading gives more than the bound.
    ASSERT_EQ(symlink("/proc/self/maps", at("grows.txt")), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(at("socket.txt").size()), sizeof address.sun_path);
    qstrcpy(address.sun_path, at("socket.txt").constData());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    // Another program's lease: an open for reading would wait until it gives the lease up.
    const auto previousSigio = std::signal(SIGIO, SIG_IGN);
    const int leaseHolder = open(at("leased.txt"), O_RDONLY | O_CLOEXEC);
    const bool leased = fcntl(leaseHolder, F_SETLEASE, F_WRLCK) == 0;

    const BlockedWriter writer(at("fifo.txt"));

    struct Case
    {
        const char *name;
        QByteArray read; // what is read, or
        QString reason;  // why nothing is
        bool regular = true;
    };
    const Case cases[] = {
        {"plain.txt", "schedule", {}},
        {"link.txt", "schedule", {}},
        {"at-bound.txt", QByteArray(bound, 'x'), {}},
        {"above-bound.txt", {}, u"File too large"_s},
        {"grows.txt", {}, u"File too large"_s},
        {"fifo.txt", {}, u"Not a regular file"_s, false},
        {"device.txt", {}, u"Not a regular file"_s, false},
        {"socket.txt", {}, u"Not a regular file"_s, false},
        {"folder.txt", {}, u"Is a directory"_s, false},
        {"folder-link.txt", {}, u"Is a directory"_s, false},
        {"dangling.txt", {}, u"No such file or directory"_s, false},
        {"leased.txt", {}, u"Resource temporarily unavailable"_s},
    };
    for (const Case &c : cases) {
        if (!leased && qstrcmp(c.name, "leased.txt") == 0)
            continue;
        const QString shown = u"shown/"_s + QString::fromLatin1(c.name);
        const Result<FileContents> contents = readRegularFile(at(c.name), shown, bound);
        const QString error = u"Cannot open file \"%1\". %2"_s.arg(shown, c.reason);
        if (c.reason.isEmpty()) {
            ASSERT_TRUE(contents.ok()) << c.name << ": " << contents.error().message;
            EXPECT_EQ(contents.value().bytes, c.read) << c.name;
        } else {
            EXPECT_EQ(contents ? QString() : contents.error().message, error) << c.name;
        }

        // The stamp looks at the same file and opens nothing either.
        const Result<FileStamp> stamp = stampOfRegularFile(at(c.name), shown);
        if (!c.regular) {
            EXPECT_EQ(stamp ? QString() : stamp.error().message, error) << c.name;
            continue;
        }
        ASSERT_TRUE(stamp.ok()) << c.name;
        struct stat info = {};
        ASSERT_EQ(stat(at(c.name), &info), 0);
        EXPECT_EQ(stamp.value().inode, info.st_ino) << c.name;
        if (contents) {
            EXPECT_EQ(contents.value().stamp, stamp.value()) << c.name;
        }
    }
    EXPECT_FALSE(writer.released()) << "the FIFO was opened";
    EXPECT_TRUE(leased) << "no lease to test with";

    close(leaseHolder);
    std::signal(SIGIO, previousSigio);
    close(listener);
}
