#include "RegularFile.h"

#include "OpenPath.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

Error cannotOpen(const QString &shownPath, const QString &reason)
{
    return Error{
        QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(shownPath), reason)};
}

// The file's kind and stamp through a descriptor that opens nothing: a FIFO or a device is
// looked at without being opened.
Result<struct stat> statWithoutOpening(const QByteArray &path, const QString &shownPath)
{
    const Result<int> fd = openPath(path, O_PATH);
    if (!fd)
        return cannotOpen(shownPath, fd.error().message);
    struct stat info = {};
    const int failed = fstat(fd.value(), &info);
    const int code = errno;
    close(fd.value());
    if (failed != 0)
        return cannotOpen(shownPath, systemError(code).message);
    if (S_ISDIR(info.st_mode))
        return cannotOpen(shownPath, systemError(EISDIR).message);
    if (!S_ISREG(info.st_mode))
        return cannotOpen(shownPath, QStringLiteral("Not a regular file"));
    return info;
}

FileStamp stampOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace

Result<FileStamp> stampOfRegularFile(const QByteArray &path, const QString &shownPath)
{
    const Result<struct stat> info = statWithoutOpening(path, shownPath);
    if (!info)
        return info.error();
    return stampOf(info.value());
}

Result<FileContents> readRegularFile(const QByteArray &path, const QString &shownPath)
{
    const Result<struct stat> before = statWithoutOpening(path, shownPath);
    if (!before)
        return before.error();
    const Result<int> opened = openPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened)
        return cannotOpen(shownPath, opened.error().message);
    const int fd = opened.value();
    struct stat info = {};
    // Looked at again once open, in case the entry was swapped in between.
    if (fstat(fd, &info) != 0 || info.st_dev != before.value().st_dev ||
        info.st_ino != before.value().st_ino || !S_ISREG(info.st_mode)) {
        close(fd);
        return cannotOpen(shownPath, QStringLiteral("Not a regular file"));
    }

    FileContents contents{{}, stampOf(info)};
    // The size is a hint: the file may grow or shrink while it is read.
    QByteArray &bytes = contents.bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + std::max<qsizetype>(bytes.size() / 2, 64 * 1024));
        const ssize_t got = read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            close(fd);
            return Error{QStringLiteral("Cannot read file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(shownPath), systemError(code).message)};
        }
        if (got == 0)
            break;
        filled += got;
    }
    close(fd);
    bytes.resize(filled);
    bytes.squeeze();
    return contents;
}

} // namespace Zovt::Platform
