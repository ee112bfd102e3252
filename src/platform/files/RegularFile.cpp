#include "RegularFile.h"

#include "OpenPath.h"

#include <QDir>

#include <algorithm>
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

// The file's kind through a descriptor that opens nothing: a FIFO or a device is looked at
// without being opened. Gives that descriptor, the caller's to close.
Result<int> regularFileWithoutOpening(const QByteArray &path, const QString &shownPath, struct stat &info)
{
    const Result<int> fd = openPath(path, O_PATH);
    if (!fd)
        return cannotOpen(shownPath, fd.error().message);
    int problem = 0;
    if (fstat(fd.value(), &info) != 0)
        problem = errno;
    else if (S_ISDIR(info.st_mode))
        problem = EISDIR;
    if (problem != 0 || !S_ISREG(info.st_mode)) {
        close(fd.value());
        return cannotOpen(shownPath,
                          problem != 0 ? systemError(problem).message : QStringLiteral("Not a regular file"));
    }
    return fd;
}

FileStamp stampOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace

Result<FileStamp> stampOfRegularFile(const QByteArray &path, const QString &shownPath)
{
    struct stat info = {};
    const Result<int> fd = regularFileWithoutOpening(path, shownPath, info);
    if (!fd)
        return fd.error();
    close(fd.value());
    return stampOf(info);
}

Result<FileContents> readRegularFile(const QByteArray &path, const QString &shownPath, qint64 maxBytes)
{
    struct stat info = {};
    const Result<int> looked = regularFileWithoutOpening(path, shownPath, info);
    if (!looked)
        return looked.error();
    if (info.st_size > maxBytes) {
        close(looked.value());
        return cannotOpen(shownPath, systemError(EFBIG).message);
    }
    // Opened again through the descriptor, so what is read is the file just looked at, even if the
    // name has been swapped since. Not blocking: a lease another program holds makes this fail
    // rather than wait for it.
    const int fd = open(QByteArray("/proc/self/fd/" + QByteArray::number(looked.value())).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    close(looked.value());
    if (fd < 0)
        return cannotOpen(shownPath, systemError(openError).message);

    FileContents contents{{}, stampOf(info)};
    // The size is a hint: the file may grow or shrink while it is read.
    QByteArray &bytes = contents.bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes) {
                close(fd);
                return cannotOpen(shownPath, systemError(EFBIG).message);
            }
            bytes.resize(std::min<qint64>(bytes.size() + std::max<qsizetype>(bytes.size() / 2, 64 * 1024),
                                          maxBytes + 1));
        }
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
