#include "platform/net/FileBodySink.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Zovt::Platform;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;

// A file system as the sink sees it: what was free when the body began, less what the file holds
// and what another writer takes.
struct SharedDisk
{
    std::uint64_t freeAtStart = 0;
    std::uint64_t reserve = 8 * MiB;
    std::uint64_t takenByOthers = 0;

    Result<DiskSpace> read(int fd) const
    {
        struct stat info = {};
        if (fstat(fd, &info) != 0)
            return Error{QStringLiteral("fstat failed")};
        const std::uint64_t used = std::uint64_t(info.st_size) + takenByOthers;
        DiskSpace space;
        space.bytes = freeAtStart > used ? freeAtStart - used : 0;
        space.reserve = reserve;
        return space;
    }
};

// The free space is read again as the body grows: a body that fits arrives whole however often it
// is read, and room another writer takes meanwhile stops the body before its end.
TEST(FileBodySink, ReadsTheFreeSpaceAgainAsTheBodyGrows)
{
    struct Case
    {
        const char *name;
        std::uint64_t room;           // free beyond the reserve when the body begins
        std::uint64_t takenAfterOpen; // by another writer, once the body began
        std::uint64_t body;
        bool fits;
    };
    const Case cases[] = {
        {"fits with little to spare", 40 * MiB, 0, 39 * MiB, true},
        {"room taken while it grows", 1024 * MiB, 1020 * MiB, 40 * MiB, false},
    };
    const QByteArray piece(qsizetype(MiB), 'z');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("zovt.zip"));
        SharedDisk disk;
        disk.freeAtStart = disk.reserve + c.room;
        FileBodySink sink(target, [&disk](int fd) { return disk.read(fd); });

        ASSERT_TRUE(sink.open(-1).ok());
        disk.takenByOthers = c.takenAfterOpen;
        Result<void> written;
        std::uint64_t sent = 0;
        for (; sent < c.body && written.ok(); sent += MiB)
            written = sink.write(piece);
        if (!c.fits) {
            EXPECT_FALSE(written.ok()) << "the whole body was written";
            EXPECT_LT(sent, c.body);
            EXPECT_FALSE(QFileInfo::exists(target));
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        const Result<qint64> committed = sink.commit();
        ASSERT_TRUE(committed.ok()) << committed.error().message.toStdString();
        EXPECT_EQ(std::uint64_t(committed.value()), c.body);
        EXPECT_EQ(std::uint64_t(QFileInfo(target).size()), c.body);
    }
}

} // namespace
