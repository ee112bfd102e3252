#include "FileBodySink.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>

namespace Zovt::Platform {

namespace {

constexpr qint64 WritebackStep = 8 * 1024 * 1024;

} // namespace

FileBodySink::FileBodySink(const QString &filePath) : m_file(filePath) {}

Error FileBodySink::failure(const char *what) const
{
    return Error{QStringLiteral("%1 \"%2\". %3")
                     .arg(QLatin1String(what),
                          QDir::toNativeSeparators(QFileInfo(m_file.fileName()).absoluteFilePath()),
                          m_file.errorString())};
}

Result<void> FileBodySink::open()
{
    // Unbuffered: the client already hands over large blocks.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure("Cannot create file");
    m_written = 0;
    m_writtenBack = 0;
    return {};
}

Result<void> FileBodySink::write(QByteArrayView bytes)
{
    // A short write is followed by one more, which fails with the system's reason (a full disk).
    for (QByteArrayView rest = bytes; !rest.isEmpty();) {
        const qint64 n = m_file.write(rest.data(), rest.size());
        if (n <= 0)
            return failure("Cannot write file");
        rest = rest.sliced(n);
    }
    m_written += bytes.size();
    // The commit waits for the data to reach the disk; starting that as the body arrives overlaps
    // the disk with the network instead of adding one to the other.
    if (m_written - m_writtenBack >= WritebackStep) {
        sync_file_range(m_file.handle(), m_writtenBack, m_written - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
    return {};
}

Result<qint64> FileBodySink::commit()
{
    if (!m_file.commit())
        return failure("Cannot create file");
    return m_written;
}

} // namespace Zovt::Platform
