#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Zovt::Platform {

// Tells whether a file is still the one that was read: same file, same size, same modification.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 modifiedNs = 0;

    bool operator==(const FileStamp &) const = default;
};

struct FileContents
{
    QByteArray bytes;
    FileStamp stamp;
};

// Reads a whole regular file by its path's bytes. Anything else (a FIFO, a device, a socket, a
// folder, also behind a link) is refused before it is opened, and opening never blocks; so is a
// file of more than maxBytes. Fails with the platform's text: Cannot open file "<path>". <reason>
Result<FileContents> readRegularFile(const QByteArray &path, const QString &shownPath, qint64 maxBytes);

// The stamp of the regular file at path, without reading it.
Result<FileStamp> stampOfRegularFile(const QByteArray &path, const QString &shownPath);

} // namespace Zovt::Platform
