#include "RegularFile.h"

#include <QDir>

#include <cerrno>
#include <cstring>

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

Error cannotOpen(const QString &shownPath, int code)
{
    return cannotOpen(shownPath, QString::fromLocal8Bit(std::strerror(code)));
}

FileStamp stampOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Result<FileStamp> checkedStamp(const struct stat &info, const QString &shownPath)
{
    if (S_ISDIR(info.st_mode))
        return cannotOpen(shownPath, EISDIR);
    if (!S_ISREG(info.st_mode))
        return cannotOpen(shownPath, QStringLiteral("Not a regular file"));
    return stampOf(info);
}

} // namespace

Result<FileStamp> stampOfRegularFile(const QByteArray &path, const QString &shownPath)
{
    struct stat info;
    if (stat(path.constData(), &info) != 0)
        return cannotOpen(shownPath, errno);
    return checkedStamp(info, shownPath);
}

Result<FileContents> readRegularFile(const QByteArray &path, const QString &shownPath)
{
    // Looked at before it is opened, so no device is ever opened; looked at again once open, in
    // case the entry was swapped in between.
    if (Result<FileStamp> before = stampOfRegularFile(path, shownPath); !before)
        return before.error();
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return cannotOpen(shownPath, errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int code = errno;
        close(fd);
        return cannotOpen(shownPath, code);
    }
    Result<FileStamp> stamp = checkedStamp(info, shownPath);
    if (!stamp) {
        close(fd);
        return stamp.error();
    }

    FileContents contents{{}, stamp.value()};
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
            return Error{
                QStringLiteral("Cannot read file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(shownPath), QString::fromLocal8Bit(std::strerror(code)))};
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
